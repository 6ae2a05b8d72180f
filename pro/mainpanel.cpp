#include "pro/mainpanel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/translate.h"
#include "pro/apimagenavigator.h"
#include "pro/destsizeview.h"
#include "pro/mainframe.h"
#include "pro/methodview.h"
#include "pro/originalview.h"
#include "pro/pluginentry.h"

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
    columnSizer->Add(content, 1, wxEXPAND | wxRIGHT, 4);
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
