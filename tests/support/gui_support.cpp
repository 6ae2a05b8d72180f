#include "tests/support/gui_support.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <filesystem>

namespace testsupport {

void PumpEvents(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        wxYield();
        if (wxTheApp) wxTheApp->ProcessPendingEvents();
        wxMilliSleep(2);
    } while (std::chrono::steady_clock::now() < end);
    wxYield();
}

std::string SaveScreenshot(wxWindow* window, const std::string& name) {
    if (!window) return {};
    const wxRect rect = window->GetScreenRect();
    if (rect.IsEmpty()) return {};
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    std::error_code ec;
    std::filesystem::create_directories(AMPLORA_SCREENSHOT_DIR, ec);
    const std::string path = std::string(AMPLORA_SCREENSHOT_DIR) + "/" + name + ".png";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    return bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG) ? path : std::string();
}

}  // namespace testsupport
