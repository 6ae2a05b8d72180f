// The source image's information panel and the document view that keeps it
// current: uncompressed and file size, pixel size and format, and the print
// size and resolution in units the user picks.
#pragma once

#include <wx/choice.h>
#include <wx/docview.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cstdint>

class BasicImageInfo;
class hlOriginalView;

class hlOriginalPanel : public wxPanel {
public:
    hlOriginalPanel(wxWindow* parent, hlOriginalView* view);

    // Null info: no image (dashes, and the panel disabled).
    void Update(const BasicImageInfo* info, int64_t fileSize);
    void SetLengthUnit(int unit);
    void SetDensityUnit(int unit);

    wxChoice* GetLengthChoice() const { return m_lengthChoice; }
    wxChoice* GetDensityChoice() const { return m_densityChoice; }
    wxString GetSizeText() const { return m_sizeText->GetLabel(); }
    wxString GetPixelText() const { return m_pixelText->GetLabel(); }
    wxString GetPhysicalText() const { return m_physicalText->GetLabel(); }
    wxString GetResolutionText() const { return m_resolutionText->GetLabel(); }

private:
    void OnUnitChoice(wxCommandEvent& event);

    hlOriginalView* m_view;
    wxStaticBox* m_box;
    wxStaticText* m_sizeText;
    wxStaticText* m_pixelText;
    wxStaticText* m_physicalText;
    wxChoice* m_lengthChoice;
    wxStaticText* m_resolutionText;
    wxChoice* m_densityChoice;
};

class hlOriginalView : public wxView {
public:
    explicit hlOriginalView(wxWindow* parent);

    // Null parent: no panel (a view made by class name).
    hlOriginalPanel* GetPanel() const { return m_panel; }
    void SetLengthUnit(int unit) {
        if (m_panel) m_panel->SetLengthUnit(unit);
    }
    void SetDensityUnit(int unit) {
        if (m_panel) m_panel->SetDensityUnit(unit);
    }
    // Stores the chosen unit in the application and rewrites the panel.
    void OnUnitChanged(wxChoice* choice);

    void OnDraw(wxDC*) override {}

protected:
    hlOriginalPanel* m_panel;
};

class apOriginalView : public hlOriginalView {
    wxDECLARE_DYNAMIC_CLASS(apOriginalView);

public:
    // For creation by class name.
    apOriginalView() : apOriginalView(nullptr) {}
    explicit apOriginalView(wxWindow* parent) : hlOriginalView(parent) {}

    // Reads the one job document of the view's document selection; hints
    // without the image bit are ignored.
    void OnUpdate(wxView* sender, wxObject* hint) override;
};
