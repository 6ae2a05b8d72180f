// The method panel's view (placeholder until the panel exists).
#pragma once

#include <wx/docview.h>

class Filter;
class wxPanel;

class apMethodView : public wxView {
public:
    explicit apMethodView(wxWindow* parent);

    wxWindow* GetPanel() const;
    int GetSelectedMethod() const;
    // A new method of the current choice; the caller owns it.
    Filter* CreateFilter();
    void ReloadPresets() {}

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override { (void)sender, (void)hint; }

private:
    wxPanel* m_panel;
};
