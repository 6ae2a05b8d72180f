// The application's temporary save and its own printing road.
#include <wx/filename.h>
#include <wx/log.h>

#include "pro/app.h"
#include "pro/imagefileprintout.h"
#include "pro/mainframe.h"

bool TesselApp::SaveTempImage(wxString& fileName, wxWindow*& window) {
    if (GetDocumentCount() != 1 || !m_mainFrame) return false;
    // Made securely in the temporary folder; the save overwrites it.
    const wxString name = wxFileName::CreateTempFileName("ap");
    if (name.empty()) return false;
    if (!m_mainFrame->SaveImagePausePreview(name, "tif", true)) {
        wxLogNull quiet;
        wxRemoveFile(name);
        return false;
    }
    fileName = name;
    window = GetTopFrame();
    return true;
}

bool TesselApp::PrintCurrentImage() {
    if (GetDocumentCount() != 1) return false;
    wxString name;
    wxWindow* window = nullptr;
    if (!SaveTempImage(name, window)) return false;
    apImageFilePrintout* printout = apImageFilePrintout::Create(name);
    {
        wxLogNull quiet;
        wxRemoveFile(name);
    }
    if (!printout) return false;
    // An image without a resolution has no printed size.
    const ImageInfo& info = printout->GetImageInfo();
    if (!(info.GetXResolution() > 0.0) || !(info.GetYResolution() > 0.0)) {
        delete printout;
        return false;
    }
    const FloatPoint size(info.GetWidth() / info.GetXResolution(), info.GetHeight() / info.GetYResolution());
    hlWXPrinter* printer = GetPrinter();
    hlPrintJob* job = printer ? printer->CreateJob(name.utf8_str(), size, printout) : nullptr;
    if (!job) {
        delete printout;
        return false;
    }
    // The preview window keeps the job and the printout from here on.
    printer->Preview(job);
    return true;
}

hlWXPrinter* TesselApp::GetPrinter() {
    if (!m_printer) m_printer = std::make_unique<hlWXPrinter>(GetTopFrame());
    return m_printer.get();
}
