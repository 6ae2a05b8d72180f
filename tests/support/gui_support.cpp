/*
 * Test helpers for windowed tests: one drains the toolkit's queues for a set time, one walks a
 * window tree depth first and compares each shown child's outer screen rectangle with the area its
 * parent shows children in, and one copies a window's screen pixels into a PNG file. The clipping
 * check works only in screen coordinates, so a parent's and a child's rectangles compare directly
 * however deeply they are nested; the helpers in the anonymous namespace compute those rectangles
 * and the text that describes them.
 */
#include "tests/support/gui_support.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <filesystem>

namespace testsupport {

void PumpEvents(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The loop runs at least once even for zero or negative times, and the final yield delivers
    // whatever arrived during the last sleep.
    do {
        wxYield();
        if (wxTheApp) wxTheApp->ProcessPendingEvents();
        // The short sleep keeps the loop from spinning while the display server or other threads
        // produce more events.
        wxMilliSleep(2);
    } while (std::chrono::steady_clock::now() < end);
    wxYield();
}

namespace {

// A child's rectangle on screen, frame included (a group box's own screen
// position is that of its inner area under GTK).
wxRect OuterScreenRect(const wxWindow* window) {
    return wxRect(window->GetParent()->ClientToScreen(window->GetPosition()), window->GetSize());
}

// Scrolled windows, plain windows (or a group box without a parent) and group boxes with a parent
// each get their own rule.
wxRect InnerScreenRect(const wxWindow* window) {
    // A scrolled window shows its children anywhere in its scrolled area.
    if (const auto* scrolled = dynamic_cast<const wxScrollHelperBase*>(window)) {
        // The virtual origin in client coordinates moves as the window scrolls, for example to
        // (0,-50) after scrolling 50 pixels down, so the area starts above the visible part.
        const wxPoint origin = scrolled->CalcScrolledPosition(wxPoint(0, 0));
        wxSize size = window->GetVirtualSize();
        // A virtual size smaller than the client area still counts the whole client area.
        size.IncTo(window->GetClientSize());
        return wxRect(window->ClientToScreen(origin), size);
    }
    if (!dynamic_cast<const wxStaticBox*>(window) || !window->GetParent())
        return wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize());
    const wxRect frame = OuterScreenRect(window);
    const wxPoint inner = window->GetScreenPosition();
    // The border is the left gap and is taken as equal at the right and bottom: with a frame at x
    // 100, width 200, and the inner area at x 105, side is 5 and the width is 190.
    const int side = inner.x - frame.x;
    return wxRect(inner.x, inner.y, frame.width - 2 * side, frame.GetBottom() + 1 - side - inner.y);
}

std::string Describe(const wxRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

}  // namespace

// Hidden children and top-level windows are skipped along with their subtrees, and a child is
// descended into only once it fits, so the reported window is the first misfit in depth-first
// order.
std::string FindClippedChild(wxWindow* window) {
    const wxRect area = InnerScreenRect(window);
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel()) continue;
        const wxRect rect = OuterScreenRect(child);
        if (!area.Contains(rect))
            return wxString(child->GetClassInfo()->GetClassName()).ToStdString() + " '" +
                   child->GetLabel().ToStdString() + "' at " + Describe(rect) + " outside " + Describe(area);
        std::string inner = FindClippedChild(child);
        if (!inner.empty()) return inner;
    }
    return {};
}

std::string SaveScreenshot(wxWindow* window, const std::string& name) {
    if (!window) return {};
    const wxRect rect = window->GetScreenRect();
    if (rect.IsEmpty()) return {};
    // The device contexts are scoped so the memory DC lets go of the bitmap before it is
    // converted.
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    std::error_code ec;
    // A creation failure goes into ec and then shows as SaveFile failing and an empty result.
    std::filesystem::create_directories(AMPLORA_SCREENSHOT_DIR, ec);
    const std::string path = std::string(AMPLORA_SCREENSHOT_DIR) + "/" + name + ".png";
    // The handler is added only when absent, so repeated calls register it once.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    return bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG) ? path : std::string();
}

}  // namespace testsupport
