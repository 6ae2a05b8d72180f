#include "pro/mainpanel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/settings.h>
#include <wx/statline.h>

#include <algorithm>

#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/translate.h"
#include "pro/apimagenavigator.h"
#include "pro/destsizeview.h"
#include "pro/mainframe.h"
#include "pro/methodview.h"
#include "pro/originalview.h"
#include "pro/pluginentry.h"

namespace {

// The column's own room at its right edge.
constexpr int kColumnBorder = 4;

}  // namespace

MainPanel::MainPanel(wxWindow* parent, MainFrame* frame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
    m_column = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxTAB_TRAVERSAL | wxNO_BORDER | wxHSCROLL | wxVSCROLL, "panel");
    m_column->SetScrollRate(0, 16);

    frame->m_originalView = new apOriginalView(m_column);
    frame->m_navigator = CreateImageNavigator(this, 149, 100, m_column);
    frame->m_previewProgress.begin = [frame] { frame->BeginProgress(); };
    frame->m_previewProgress.set = [frame](float fraction) { frame->SetProgress(fraction); };
    frame->m_previewProgress.end = [frame] { frame->EndProgress(); };
    if (auto* navigator = dynamic_cast<apImageNavigator*>(frame->m_navigator))
        navigator->SetProgressDisplay(&frame->m_previewProgress);
    if (frame->m_navigator) frame->m_navigator->CreateToolWindow(!IsStandaloneMode());
    frame->m_destSizeView = new apDestSizeView(m_column);
    frame->m_methodView = new apMethodView(m_column);

    frame->m_okButton = new wxButton(this, wxID_OK, Translate(L"OK"), wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "button");
    frame->m_aboutButton = new wxButton(this, wxID_ANY, Translate(L"About"), wxDefaultPosition, wxDefaultSize, 0,
                                        wxDefaultValidator, "button");
    frame->m_cancelButton = new wxButton(this, wxID_CANCEL, Translate(L"Cancel"), wxDefaultPosition,
                                         wxDefaultSize, 0, wxDefaultValidator, "button");

    wxImageNavigator* navigator = frame->m_navigator;

    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(frame->m_originalView->GetPanel(), 1, wxEXPAND | wxRIGHT, 2);
    if (navigator && navigator->GetNavigationWindow())
        top->Add(navigator->GetNavigationWindow(), 0, wxALIGN_CENTER_VERTICAL | wxTOP, 7);
    content->Add(top, 0, wxEXPAND);
    content->Add(frame->m_destSizeView->GetPanel(), 0, wxEXPAND);
    content->Add(frame->m_methodView->GetPanel(), 1, wxEXPAND);
    auto* columnSizer = new wxBoxSizer(wxVERTICAL);
    columnSizer->Add(content, 1, wxEXPAND | wxRIGHT, kColumnBorder);
    m_column->SetSizer(columnSizer);

    auto* buttons = new wxFlexGridSizer(1, 3, 0, 0);
    for (int i = 0; i < 3; ++i) buttons->AddGrowableCol(i, 1);
    buttons->Add(frame->m_okButton, 0, wxALIGN_LEFT);
    buttons->Add(frame->m_aboutButton, 0, wxALIGN_CENTER_HORIZONTAL);
    buttons->Add(frame->m_cancelButton, 0, wxALIGN_RIGHT);

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(m_column, 1);
    left->AddSpacer(4);
    left->Add(buttons, 0, wxEXPAND);

    auto* mainRow = new wxBoxSizer(wxHORIZONTAL);
    mainRow->Add(left, 0, wxEXPAND | wxRIGHT, 4);
    if (navigator && navigator->GetSizer()) {
        auto* previewColumn = new wxBoxSizer(wxVERTICAL);
        previewColumn->Add(navigator->GetSizer(), 1, wxEXPAND);
        auto* previewRow = new wxBoxSizer(wxHORIZONTAL);
        previewRow->Add(previewColumn, 1, wxEXPAND);
        mainRow->Add(previewRow, 1, wxEXPAND);
    }

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"),
                    0, wxEXPAND);
    panelSizer->Add(mainRow, 3, wxEXPAND | wxLEFT | wxRIGHT, 4);
    panelSizer->AddSpacer(2);
    SetSizer(panelSizer);
}

bool MainPanel::Layout() {
    if (!wxPanel::Layout()) return false;
    // Whether the column scrolls, and with which bar, is known once it has
    // its height; the margin then widens it, which a further pass gives room
    // for (bounded: the margin changes no height).
    for (int pass = 0; pass < 2 && UpdateColumnBarMargin(); ++pass) wxPanel::Layout();
    return true;
}

bool MainPanel::UpdateColumnBarMargin() {
    wxSizer* sizer = m_column->GetSizer();
    wxSizerItem* item = sizer ? sizer->GetItem(size_t{0}) : nullptr;
    if (!item) return false;
    const wxSize client = m_column->GetClientSize();
    const wxSize least = sizer->GetMinSize();
    const int bar = least.y > client.y ? std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_column)) : 0;
    // The column is as wide as its contents ask, so room for the bar is
    // added to its width. A classic bar takes that room from the client
    // area; an overlay bar (GTK's) lies over the contents, which the border
    // then keeps clear of it. The toolkit counts a part of an overlay bar
    // out of the client area only while the bar shows, so that part is no
    // sign of a classic bar.
    const bool classic = bar > 0 && m_column->GetSize().x - client.x >= bar;
    const int border = kColumnBorder + (classic ? 0 : bar);
    const int width = bar ? least.x - item->GetBorder() + kColumnBorder + bar : wxDefaultCoord;
    if (bar == m_columnBarMargin && border == item->GetBorder() && width == m_column->GetMinWidth()) return false;
    m_columnBarMargin = bar;
    item->SetBorder(border);
    m_column->SetMinSize(wxSize(width, wxDefaultCoord));
    m_column->InvalidateBestSize();
    return true;
}
