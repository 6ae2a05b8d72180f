// The options of the JPEG, PNG and TIFF writers: the pages that edit them (in
// the save-options dialog and on the preferences' "Image Formats" page), the
// labelled slider two of them use, and the save-options dialog itself.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include "libs/wxkr/prefspanel.h"

class BasicImageInfo;
class wxCheckBox;
class wxRadioBox;
class wxRadioButton;
class wxSlider;
class wxStaticText;
class wxSizer;
class wxCommandEvent;

// A slider with its label, its end texts and its value written above it.
class hlSlider : public wxPanel {
public:
    using wxPanel::wxPanel;
    virtual int GetValue() const = 0;
};

class hlSliderImpl : public hlSlider {
public:
    // Boxed: the label (without its colons) titles a box around the slider;
    // otherwise it stands to the slider's left.
    hlSliderImpl(wxWindow* parent, const wxString& label, const wxString& minText, const wxString& maxText,
                 int value, int minimum, int maximum, bool boxed);

    int GetValue() const override;
    wxSlider* GetSlider() const { return m_slider; }
    wxStaticText* GetValueText() const { return m_valueText; }

    void OnSliderUpdated(wxCommandEvent& event);

private:
    wxSlider* m_slider = nullptr;
    wxStaticText* m_valueText = nullptr;
    wxSizer* m_rowSizer = nullptr;
};

// "Quality:" from "Worse" to "Better", 0-100.
hlSliderImpl* CreateQualitySlider(wxWindow* parent, int value, bool boxed);
// "Compression (without data loss) :" from "None" to "Best", 0-9, boxed.
hlSliderImpl* CreateCompressionSlider(wxWindow* parent, int value);

class hlJpegPrefsPanel : public hlPrefsPanel {
public:
    static hlJpegPrefsPanel* Create(wxWindow* parent);
    void SaveSettings() override;
    void CreateControls() override;
    hlSlider* GetSlider() const { return m_slider; }

private:
    using hlPrefsPanel::hlPrefsPanel;
    hlSlider* m_slider = nullptr;
};

class hlPngPrefsPanel : public hlPrefsPanel {
public:
    static hlPngPrefsPanel* Create(wxWindow* parent);
    void SaveSettings() override;
    void CreateControls() override;
    hlSlider* GetSlider() const { return m_slider; }

private:
    using hlPrefsPanel::hlPrefsPanel;
    hlSlider* m_slider = nullptr;
};

class hlTiffPrefsPanel : public hlPrefsPanel {
public:
    // image: the description of the image to save (not owned), or null.
    static hlTiffPrefsPanel* Create(wxWindow* parent, const BasicImageInfo* image);
    void SaveSettings() override;
    void CreateControls() override;

    void OnCompressionRadio(wxCommandEvent& event);
    // Selects exactly the button of index; the quality slider serves JPEG only.
    void SelectCompression(int index);

    wxRadioButton* GetCompressionButton(int index) const { return m_buttons[index]; }
    hlSliderImpl* GetQualitySlider() const { return m_qualitySlider; }
    wxRadioBox* GetByteOrderBox() const { return m_byteOrder; }

private:
    hlTiffPrefsPanel(wxWindow* parent, const BasicImageInfo* image);

    const BasicImageInfo* m_image;
    wxRadioButton* m_buttons[4] = {};
    hlSliderImpl* m_qualitySlider = nullptr;
    wxRadioBox* m_byteOrder = nullptr;
};

// 1 when the save-options dialog shows only while Shift is held, 0 when it
// always shows, -1 until read from the settings.
extern int s_hideSaveOptions;

// Whether the Shift key is held at this moment.
using ShiftKeyQuery = bool (*)();
// Replaces the query (null: the toolkit's keyboard state); returns the previous one.
ShiftKeyQuery SetShiftKeyQuery(ShiftKeyQuery query);

class hlSavePrefsDialog : public wxDialog {
public:
    // Asks for the options of the format of extension before a save. True when
    // the save may go on, false when the user cancelled. Formats without
    // options (and the spellings "jpeg" and "tiff") ask nothing.
    static bool AskSaveOptions(wxWindow* parent, const wxString& extension, bool withoutCheckBox,
                               const BasicImageInfo* image);

    // extension: "jpg", "png" or "tif" in any case.
    hlSavePrefsDialog(wxWindow* parent, const wxString& extension, bool withoutCheckBox,
                      const BasicImageInfo* image);

    bool TransferDataFromWindow() override;

    hlPrefsPanel* GetPage() const { return m_page; }
    wxCheckBox* GetCheckBox() const { return m_checkBox; }

private:
    hlPrefsPanel* m_page = nullptr;
    wxCheckBox* m_checkBox = nullptr;
    bool m_withoutCheckBox;
};
