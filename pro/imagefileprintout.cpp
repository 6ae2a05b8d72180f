/*
 * Reads an image file through the disk file system when the printout is made, keeping both its
 * description and its pixels, and later sends the requested rectangle to the printer row by row.
 * Create keeps the printout only when the info's width is nonzero, and the constructor resets the
 * info whenever the pixels could not be loaded.
 */
#include "pro/imagefileprintout.h"

#include <algorithm>
#include <memory>

#include "base/filesys.h"
#include "base/ixaimage.h"
#include "formats/codec.h"
#include "formats/ixaimagecodec.h"

apImageFilePrintout::apImageFilePrintout(const wxString& fileName) : m_fileName(fileName) {
    std::unique_ptr<Win32DiskFileSys> fileSys(NewWin32DiskFileSys());
    if (!fileSys) return;
    IxaFile* file = fileSys->Open(String(fileName.utf8_str().data()));
    if (!file) return;
    bool loaded = false;
    if (ReadImageFileInfo(file, m_info, kOpenDescription, String("tif"))) {
        m_image = LoadIxaImage(file, PixelFormat::FromCode(0));
        loaded = m_image != nullptr;
    }
    CloseFile(file);
    // Resetting the info when loading fails is what makes Create reject the printout through its
    // width test.
    if (!loaded) m_info = ImageInfo();
}

apImageFilePrintout::~apImageFilePrintout() { DeleteIxaImage(&m_image); }

apImageFilePrintout* apImageFilePrintout::Create(const wxString& fileName) {
    auto* printout = new apImageFilePrintout(fileName);
    if (printout->m_info.GetWidth() != 0) return printout;
    delete printout;
    return nullptr;
}

wxSize apImageFilePrintout::GetImageSize(hlPrintJob*, const wxSize&) {
    return wxSize(static_cast<int>(m_info.GetWidth()), static_cast<int>(m_info.GetHeight()));
}

bool apImageFilePrintout::PrintTo(hlPrintJob* job, const IntRect& source) {
    if (!job || !job->m_printer) return false;
    hlPrinter* printer = job->m_printer;
    if (!printer->BeginImage(job, source)) return false;
    if (m_image) {
        // Never past the image, whatever the rectangle says.
        const int32_t top = std::max(source.y, 0);
        const int32_t bottom = std::min(source.Bottom(), m_image->GetHeight());
        // A rectangle that reaches past the left or right edge prints no rows at all, for example
        // when source.x is -1, but BeginImage and EndImage are still called; rows above or below
        // the image are clipped instead.
        const bool inside = source.x >= 0 && source.Right() <= m_image->GetWidth();
        for (int32_t y = top; inside && y < bottom; ++y)
            if (!printer->DrawImageRow(job, source.x, y, source.width, m_image->GetFormat(),
                                       m_image->GetPixelAddress(source.x, y)))
                return false;
    }
    return printer->EndImage(job);
}
