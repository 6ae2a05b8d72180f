// What the application prints: an image with its description, and the
// printout of an image file, read whole into memory when it is made.
#pragma once

#include <wx/string.h>

#include "formats/imageinfo.h"
#include "libs/wxkr/printing.h"

class IxaImage;

class apPrintout : public hlPrintout {
public:
    virtual const ImageInfo& GetImageInfo() const = 0;
};

class apImageFilePrintout : public apPrintout {
public:
    // The printout of the file, or null when it cannot be read.
    static apImageFilePrintout* Create(const wxString& fileName);
    ~apImageFilePrintout() override;
    apImageFilePrintout(const apImageFilePrintout&) = delete;
    apImageFilePrintout& operator=(const apImageFilePrintout&) = delete;

    const ImageInfo& GetImageInfo() const override { return m_info; }
    // The image's size, whatever the target.
    wxSize GetImageSize(hlPrintJob* job, const wxSize& target) override;
    bool PrintTo(hlPrintJob* job, const IntRect& source) override;

    const IxaImage* GetImage() const { return m_image; }

private:
    explicit apImageFilePrintout(const wxString& fileName);

    wxString m_fileName;
    ImageInfo m_info;
    IxaImage* m_image = nullptr;
};
