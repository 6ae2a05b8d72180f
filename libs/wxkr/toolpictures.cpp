#include "libs/wxkr/toolpictures.h"

#include <wx/settings.h>

extern const EmbeddedBlock embedded_windowicon_16;
extern const EmbeddedBlock embedded_windowicon_32;
extern const EmbeddedBlock embedded_windowicon_48;
extern const EmbeddedBlock embedded_windowicon_64;

wxIconBundle GetWindowIcons() {
    wxIconBundle icons;
    for (const EmbeddedBlock* block :
         {&embedded_windowicon_16, &embedded_windowicon_32, &embedded_windowicon_48, &embedded_windowicon_64}) {
        const wxImage image = LoadEmbeddedImage(*block, wxBITMAP_TYPE_PNG);
        if (!image.IsOk()) continue;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        icons.AddIcon(icon);
    }
    return icons;
}
