/*
 * Shows, before a JPEG, PNG or TIFF save, a dialog whose single page edits that writer's options,
 * and builds those same pages with their labelled sliders. Each page starts from the current
 * option variables, and its SaveSettings writes only the values that changed (TIFF compression
 * always) to the common settings and copies them back into the variables. AskSaveOptions decides
 * whether the dialog appears at all, using a hide flag read lazily from the settings and a
 * replaceable Shift-key query. When the user confirms, TransferDataFromWindow stores the checkbox
 * state first and then lets the page save.
 */
#include "pro/saveoptions.h"

#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdint>

#include "formats/codec.h"
#include "formats/imageinfo.h"
#include "formats/tifcodec.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/translate.h"

// Stays -1 until AskSaveOptions first reads the stored flag, so the settings are read at most once
// per run.
int s_hideSaveOptions = -1;

namespace {

// Wraps the translation in a wxString so it can go straight into controls and Format calls.
wxString T(const wchar_t* english) { return wxString(Translate(english)); }

const char* const kJpegQualityKey = "/Image Formats/JPEG/Quality";
const char* const kPngCompressionKey = "/Image Formats/PNG/Compression";
const char* const kTiffCompressionKey = "/Image Formats/TIFF/Compression";
const char* const kTiffJpegQualityKey = "/Image Formats/TIFF/JpegQuality";
const char* const kTiffByteOrderKey = "/Image Formats/TIFF/ByteOrder";
const char* const kHideSaveOptionsKey = "/HiddenDialogs/SaveOptions";

// Index = compression code; only "None" is translated when shown.
const char* const kCompressionNames[4] = {"None", "LZW", "ZIP", "JPEG"};
// Index of "JPEG" in kCompressionNames; only this choice enables the TIFF quality slider and may
// be disabled for the image's pixel format.
constexpr int kJpegCompression = 3;

bool ToolkitShiftDown() { return wxGetKeyState(WXK_SHIFT); }
// The query AskSaveOptions calls; tests can swap it through SetShiftKeyQuery.
ShiftKeyQuery s_shiftKeyQuery = ToolkitShiftDown;

}  // namespace

// Passing null restores the toolkit query. The previous query is returned so a caller can put it
// back afterwards.
ShiftKeyQuery SetShiftKeyQuery(ShiftKeyQuery query) {
    const ShiftKeyQuery previous = s_shiftKeyQuery;
    s_shiftKeyQuery = query ? query : ToolkitShiftDown;
    return previous;
}

// ---- slider

hlSliderImpl::hlSliderImpl(wxWindow* parent, const wxString& label, const wxString& minText,
                           const wxString& maxText, int value, int minimum, int maximum, bool boxed)
    : hlSlider(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
    wxSizer* outer = nullptr;
    if (boxed) {
        wxString title = label;
        // Drops the colons for the box title, so "Quality:" becomes "Quality".
        title.Replace(":", "");
        auto* box = new wxStaticBox(this, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, 0, "groupBox");
        outer = new wxStaticBoxSizer(box, wxVERTICAL);
    } else {
        outer = new wxBoxSizer(wxHORIZONTAL);
        // Unboxed, the label stands left of the slider column with a 16-pixel gap.
        outer->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
    }

    m_rowSizer = new wxBoxSizer(wxHORIZONTAL);
    // Starts with the initial value; the stretch spacers on both sides keep it centred between the
    // end texts.
    m_valueText = new wxStaticText(this, wxID_ANY, wxString::Format("%d", value), wxDefaultPosition,
                                   wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    m_rowSizer->Add(new wxStaticText(this, wxID_ANY, minText), 0, wxALIGN_CENTER_VERTICAL);
    m_rowSizer->AddStretchSpacer();
    m_rowSizer->Add(m_valueText, 0, wxALIGN_CENTER_VERTICAL);
    m_rowSizer->AddStretchSpacer();
    m_rowSizer->Add(new wxStaticText(this, wxID_ANY, maxText), 0, wxALIGN_CENTER_VERTICAL);

    m_slider = new wxSlider(this, wxID_ANY, value, minimum, maximum, wxDefaultPosition, wxSize(160, -1),
                            wxSL_HORIZONTAL | wxSL_AUTOTICKS, wxDefaultValidator, "slider");
    // A tick per step for small ranges, e.g. 0-9 compression gives 10 ticks; otherwise every 5,
    // e.g. 0-100 quality gives 21.
    m_slider->SetTickFreq(maximum - minimum < 11 ? 1 : 5);
    // Keeps the value text in step with the slider while it is dragged.
    Bind(wxEVT_SLIDER, &hlSliderImpl::OnSliderUpdated, this);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_rowSizer, 0, wxEXPAND | wxBOTTOM, 8);
    column->Add(m_slider, 0);
    outer->Add(column, 1, wxALIGN_CENTER);
    SetSizer(outer);
}

int hlSliderImpl::GetValue() const { return m_slider->GetValue(); }

void hlSliderImpl::OnSliderUpdated(wxCommandEvent& event) {
    m_valueText->SetLabel(wxString::Format("%d", event.GetInt()));
    // Re-lays out the row because the text's width changes, e.g. from "9" to "10", and the spacers
    // must re-centre it.
    m_rowSizer->Layout();
}

hlSliderImpl* CreateQualitySlider(wxWindow* parent, int value, bool boxed) {
    return new hlSliderImpl(parent, T(L"Quality:"), T(L"Worse"), T(L"Better"), value, 0, 100, boxed);
}

hlSliderImpl* CreateCompressionSlider(wxWindow* parent, int value) {
    return new hlSliderImpl(parent, T(L"Compression (without data loss) :"), T(L"None"), T(L"Best"), value, 0, 9,
                            true);
}

// ---- JPEG and PNG pages

hlJpegPrefsPanel* hlJpegPrefsPanel::Create(wxWindow* parent) {
    auto* page = new hlJpegPrefsPanel(parent);
    page->Init();
    return page;
}

void hlJpegPrefsPanel::CreateControls() {
    m_contentSizer = new wxBoxSizer(wxVERTICAL);
    m_slider = CreateQualitySlider(this, s_jpegQuality, true);
    m_contentSizer->Add(m_slider, 0, wxEXPAND);
}

void hlJpegPrefsPanel::SaveSettings() {
    const int value = m_slider->GetValue();
    // An unchanged value is not written, so the settings keep their stored entry untouched.
    if (value == s_jpegQuality) return;
    WriteCommonInt(kJpegQualityKey, value);
    s_jpegQuality = value;
}

hlPngPrefsPanel* hlPngPrefsPanel::Create(wxWindow* parent) {
    auto* page = new hlPngPrefsPanel(parent);
    page->Init();
    return page;
}

void hlPngPrefsPanel::CreateControls() {
    m_contentSizer = new wxBoxSizer(wxVERTICAL);
    m_slider = CreateCompressionSlider(this, s_pngCompressionLevel);
    m_contentSizer->Add(m_slider, 0, wxEXPAND);
}

void hlPngPrefsPanel::SaveSettings() {
    const int value = m_slider->GetValue();
    if (value == s_pngCompressionLevel) return;
    WriteCommonInt(kPngCompressionKey, value);
    s_pngCompressionLevel = value;
}

// ---- TIFF page

hlTiffPrefsPanel::hlTiffPrefsPanel(wxWindow* parent, const BasicImageInfo* image)
    : hlPrefsPanel(parent), m_image(image) {
    // Bound on the panel, so it receives the four buttons' events and the pending event posted by
    // CreateControls.
    Bind(wxEVT_RADIOBUTTON, &hlTiffPrefsPanel::OnCompressionRadio, this);
}

hlTiffPrefsPanel* hlTiffPrefsPanel::Create(wxWindow* parent, const BasicImageInfo* image) {
    auto* page = new hlTiffPrefsPanel(parent, image);
    page->Init();
    return page;
}

void hlTiffPrefsPanel::CreateControls() {
    m_contentSizer = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxStaticBox(this, wxID_ANY, T(L"Compression"), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);

    for (int i = 0; i < 4; ++i) {
        const wxString name = i == 0 ? T(L"None") : wxString(kCompressionNames[i]);
        // One group: GTK cannot clear a button standing alone, so the group
        // keeps exactly one selected and SelectCompression picks it.
        const long style = i == 0 ? wxRB_GROUP : 0;
        m_buttons[i] = new wxRadioButton(this, wxID_ANY, name, wxDefaultPosition, wxDefaultSize, style,
                                         wxDefaultValidator, "radioButton");
        // No button starts selected; the pending event selects one after creation.
        m_buttons[i]->SetValue(false);
        // The client data carries the compression code so OnCompressionRadio can map a button back
        // to its index.
        m_buttons[i]->SetClientData(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        boxSizer->Add(m_buttons[i], 0, wxALL, 5);
    }
    // Without an image description, JPEG is always offered.
    const bool jpegAllowed = !m_image || TifJpegCompressionAllowed(m_image->GetPixelFormat());
    if (!jpegAllowed) m_buttons[kJpegCompression]->Disable();

    m_qualitySlider = CreateQualitySlider(this, s_tiffJpegQuality, false);
    boxSizer->Add(m_qualitySlider, 0, wxALIGN_CENTER_HORIZONTAL);
    m_contentSizer->Add(boxSizer, 0, wxEXPAND);

    // Applied by OnCompressionRadio once the dialog runs.
    int initial = s_tiffCompression;
    // A stored JPEG choice that this pixel format cannot use falls back to ZIP (2). Any code
    // outside 0-3 falls back to None.
    if (initial == kJpegCompression && !jpegAllowed)
        initial = 2;
    else if (initial < 0 || initial > kJpegCompression)
        initial = 0;
    // Posted rather than applied now, so the selection and slider state go through
    // OnCompressionRadio and SelectCompression once the event loop runs.
    wxCommandEvent select(wxEVT_RADIOBUTTON, 0);
    select.SetEventObject(m_buttons[initial]);
    GetEventHandler()->AddPendingEvent(select);

    const wxString orders[2] = {"IBM PC (Intel)", "Macintosh (PowerPC)"};
    m_byteOrder = new wxRadioBox(this, wxID_ANY, T(L"Byte Order"), wxDefaultPosition, wxDefaultSize, 2, orders, 1,
                                 wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    // Only 'b' selects the Macintosh entry (index 1); every other value shows Intel.
    m_byteOrder->SetSelection(s_tiffByteOrder == 'b' ? 1 : 0);
    m_contentSizer->Add(m_byteOrder, 0, wxEXPAND);
}

void hlTiffPrefsPanel::OnCompressionRadio(wxCommandEvent& event) {
    auto* button = dynamic_cast<wxRadioButton*>(event.GetEventObject());
    // Ignores events whose object is not a radio button.
    if (!button) return;
    SelectCompression(static_cast<int>(reinterpret_cast<intptr_t>(button->GetClientData())));
}

void hlTiffPrefsPanel::SelectCompression(int index) {
    // Sets every button explicitly, so exactly one ends up selected whatever the toolkit did.
    for (int i = 0; i < 4; ++i) m_buttons[i]->SetValue(i == index);
    m_qualitySlider->Enable(index == kJpegCompression);
}

void hlTiffPrefsPanel::SaveSettings() {
    int index = -1;
    for (int i = 0; i < 4 && index < 0; ++i)
        if (m_buttons[i]->GetValue()) index = i;
    // With no button selected, e.g. before the pending event has run, nothing is saved, not even
    // the byte order.
    if (index < 0) return;

    s_tiffCompression = index;
    // Written on every save, lower-cased, e.g. "zip".
    WriteCommonString(kTiffCompressionKey, wxString(kCompressionNames[index]).Lower());
    // The quality is kept only when JPEG is the chosen compression; otherwise the slider's value
    // is discarded.
    if (index == kJpegCompression) {
        const int quality = m_qualitySlider->GetValue();
        if (quality != s_tiffJpegQuality) {
            WriteCommonInt(kTiffJpegQualityKey, quality);
            s_tiffJpegQuality = quality;
        }
    }
    const bool bigEndian = m_byteOrder->GetSelection() == 1;
    // Writes "BE" or "LE" only when the choice differs from the current byte order.
    if (bigEndian != (s_tiffByteOrder == 'b')) {
        WriteCommonString(kTiffByteOrderKey, bigEndian ? "BE" : "LE");
        s_tiffByteOrder = bigEndian ? 'b' : 'l';
    }
}

// ---- the dialog

bool hlSavePrefsDialog::AskSaveOptions(wxWindow* parent, const wxString& extension, bool withoutCheckBox,
                                       const BasicImageInfo* image) {
    const wxString lower = extension.Lower();
    // Only these exact spellings ask anything; "jpeg", "tiff" and every other extension let the
    // save go on at once.
    if (lower != "jpg" && lower != "png" && lower != "tif") return true;
    if (!withoutCheckBox) {
        if (s_hideSaveOptions == -1) {
            int stored = 0;
            // A missing or unreadable key counts as 0, so the dialog always shows.
            if (!ReadCommonInt(kHideSaveOptionsKey, stored)) stored = 0;
            s_hideSaveOptions = stored != 0 ? 1 : 0;
        }
        // A hidden dialog still appears while Shift is held.
        if (s_hideSaveOptions == 1 && !s_shiftKeyQuery()) return true;
    }
    hlSavePrefsDialog dialog(parent, lower, withoutCheckBox, image);
    dialog.Centre(wxBOTH);
    // Only OK lets the save continue; Cancel or closing returns false.
    return dialog.ShowModal() == wxID_OK;
}

hlSavePrefsDialog::hlSavePrefsDialog(wxWindow* parent, const wxString& extension, bool withoutCheckBox,
                                     const BasicImageInfo* image)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      m_withoutCheckBox(withoutCheckBox) {
    const wxString lower = extension.Lower();
    wxString formatName;
    if (lower == "jpg") {
        m_page = hlJpegPrefsPanel::Create(this);
        formatName = "JPEG";
    } else if (lower == "png") {
        m_page = hlPngPrefsPanel::Create(this);
        formatName = "PNG";
    } else {
        m_page = hlTiffPrefsPanel::Create(this, image);
        formatName = "TIFF";
    }
    SetTitle(wxString::Format(T(L"%s Options"), formatName));

    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(m_page, 1, wxEXPAND);
    // The checkbox and its separator line are appended below what this returns.
    wxSizer* sizer = AddDialogButtons(this, pageSizer, withoutCheckBox);
    if (!withoutCheckBox) {
        const int border = DialogBorder();
        sizer->AddSpacer(10);
        sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"),
                   0, wxEXPAND | wxLEFT | wxRIGHT, border);
        sizer->AddSpacer(10);
        m_checkBox = new wxCheckBox(this, wxID_ANY, T(L"Only show this dialog when the shift key is down"),
                                    wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
        // Any nonzero flag ticks the box, including -1 when the dialog is built without
        // AskSaveOptions having read the settings.
        m_checkBox->SetValue(s_hideSaveOptions != 0);
        sizer->Add(m_checkBox, 0, wxEXPAND | wxLEFT | wxRIGHT, border);
        sizer->AddSpacer(6);
    }
    SetSizerAndFit(sizer);
}

bool hlSavePrefsDialog::TransferDataFromWindow() {
    // The checkbox is null when the dialog was built without it, and then the hide flag is left
    // alone.
    if (m_checkBox) {
        const bool hide = m_checkBox->GetValue();
        if (hide != (s_hideSaveOptions != 0)) {
            s_hideSaveOptions = hide ? 1 : 0;
            // Written only when the user changed it, with the same 0/1 encoding AskSaveOptions
            // reads.
            WriteCommonInt(kHideSaveOptionsKey, s_hideSaveOptions);
        }
    }
    // Runs after the flag is stored, and the dialog accepts the values in every case.
    m_page->SaveSettings();
    return true;
}
