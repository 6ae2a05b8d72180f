// The "New size" box of the main window: shows and edits the output size of
// the documents in the document selection (pixel and print size, resolution,
// their units, the aspect switch, the common-size menus and the uncompressed
// size of the result).
#pragma once

#include <wx/docview.h>
#include <wx/panel.h>

#include <map>

class apDestSizeView;
class apFilterDocSelection;
class hlEditDimension;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxMenu;
class wxStaticBoxSizer;
class wxStaticText;

class apDestSizePanel : public wxPanel {
public:
    apDestSizePanel(apDestSizeView* view, wxWindow* parent);
    ~apDestSizePanel() override;

    // Shows the documents' sizes; origin is the control whose edit caused the
    // update (never rewritten), or null.
    void UpdateFromDocuments(wxObject* origin);
    // Writes the change of one control into every document of the selection
    // and updates all views.
    void ApplyEdit(wxObject* changed);
    // The ">" button of a unit kind (0 pixel sizes, 1 print sizes) with its
    // menu of common sizes.
    wxButton* AddCommonSizeButton(wxWindow* parent, int kind);

    // The controls of the six size values (value 5 shares the resolution's).
    hlEditDimension* GetSizeEdit(int field) const;
    wxChoice* GetUnitChoiceOf(int field) const;
    wxCheckBox* GetAspectBox() const { return m_aspectBox; }
    wxStaticText* GetSizeCaption() const { return m_sizeCaption; }
    wxStaticText* GetSizeText() const { return m_sizeText; }
    wxButton* GetSizesButton(int kind) const { return kind == 0 ? m_pixelSizesButton : m_printSizesButton; }
    wxMenu* GetSizesMenu(int kind) const { return kind == 0 ? m_pixelSizesMenu : m_printSizesMenu; }

    void DetachView() { m_view = nullptr; }

private:
    void OnValueChanged(wxCommandEvent& event);
    void OnSizesButton(wxCommandEvent& event);
    void OnUnitChoice(wxCommandEvent& event);
    void OnAspectCheck(wxCommandEvent& event);
    void OnCommonSize(wxCommandEvent& event);

    apFilterDocSelection* GetSelection() const;
    void ApplyAspectBox(apFilterDocSelection& selection);
    void ApplyValueOrUnit(apFilterDocSelection& selection, wxObject* changed);
    void UpdateAll(wxObject* subject);

    apDestSizeView* m_view;
    std::map<int, int> m_menuRows;
    wxStaticText* m_sizeCaption = nullptr;
    wxStaticText* m_sizeText = nullptr;
    hlEditDimension* m_pixelWidthEdit = nullptr;
    hlEditDimension* m_pixelHeightEdit = nullptr;
    wxChoice* m_pixelUnitChoice = nullptr;
    wxButton* m_pixelSizesButton = nullptr;
    wxMenu* m_pixelSizesMenu = nullptr;
    hlEditDimension* m_printWidthEdit = nullptr;
    hlEditDimension* m_printHeightEdit = nullptr;
    wxChoice* m_printUnitChoice = nullptr;
    wxButton* m_printSizesButton = nullptr;
    wxMenu* m_printSizesMenu = nullptr;
    hlEditDimension* m_resolutionEdit = nullptr;
    wxChoice* m_densityUnitChoice = nullptr;
    wxCheckBox* m_aspectBox = nullptr;
    wxStaticBoxSizer* m_outerSizer = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// Connects the panel to the document selection: document changes reach the
// panel through OnUpdate.
class apDestSizeView : public wxView {
public:
    explicit apDestSizeView(wxWindow* parent);
    ~apDestSizeView() override;

    wxWindow* GetPanel() const;
    apDestSizePanel* GetSizePanel() const { return m_panel; }

    void SetPixelUnit(int unit);
    void SetPrintUnit(int unit);
    void SetDensityUnit(int unit);

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;

    void PanelDestroyed() { m_panel = nullptr; }

private:
    apDestSizePanel* m_panel;
};
