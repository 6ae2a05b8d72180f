// The original-image panel's view (placeholder until the panel exists).
#pragma once

#include <wx/docview.h>

class wxPanel;

class apOriginalView : public wxView {
public:
    explicit apOriginalView(wxWindow* parent);

    wxWindow* GetPanel() const;
    void SetLengthUnit(int unit) { (void)unit; }
    void SetDensityUnit(int unit) { (void)unit; }

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override { (void)sender, (void)hint; }

private:
    wxPanel* m_panel;
};
