// The destination-size panel's view (placeholder until the panel exists).
#pragma once

#include <wx/docview.h>

class wxPanel;

class apDestSizeView : public wxView {
public:
    explicit apDestSizeView(wxWindow* parent);

    wxWindow* GetPanel() const;
    void SetPixelUnit(int unit) { (void)unit; }
    void SetPrintUnit(int unit) { (void)unit; }
    void SetDensityUnit(int unit) { (void)unit; }

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override { (void)sender, (void)hint; }

private:
    wxPanel* m_panel;
};
