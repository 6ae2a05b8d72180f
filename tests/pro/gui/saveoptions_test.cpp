// The save-options dialog and the format pages with real windows under Xvfb.
// Modal loops are driven from queued calls that press the dialog's buttons;
// the Shift key comes from an injected query.
#include "pro/saveoptions.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <functional>

#include "base/pixelformat.h"
#include "formats/codec.h"
#include "formats/imageinfo.h"
#include "libs/wxkr/language.h"
#include "tests/libs/wxkr/settings_fixture.h"
#include "tests/support/gui_support.h"

namespace {

bool s_shiftDown = false;
bool ShiftQuery() { return s_shiftDown; }

// Fails the test when any modal dialog is shown, answering it with Cancel.
class NoDialogHook : public wxModalDialogHook {
public:
    NoDialogHook() { Register(); }
    ~NoDialogHook() override { Unregister(); }
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override {
        ++shown;
        ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

hlSavePrefsDialog* FindShownDialog() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<hlSavePrefsDialog*>(window); dialog && dialog->IsModal()) return dialog;
    return nullptr;
}

// Runs act on the dialog once it runs modally and the page's queued events
// are delivered; act ends the dialog (Press).
void WhenShown(std::function<void(hlSavePrefsDialog*)> act) {
    wxTheApp->CallAfter([act] {
        wxTheApp->CallAfter([act] {
            if (hlSavePrefsDialog* dialog = FindShownDialog()) act(dialog);
        });
    });
}

void Press(wxWindow* dialog, int id) {
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void Click(wxCheckBox* box, bool value) { box->SetValue(value); }

// Moves the slider as a user would: the position, then the event.
void Move(wxSlider* slider, int value) {
    slider->SetValue(value);
    wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
    event.SetInt(value);
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
}

void Choose(wxRadioButton* button) {
    wxCommandEvent event(wxEVT_RADIOBUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

template <typename T>
T* FindChild(wxWindow* parent, const wxString& name) {
    return dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent));
}

class SaveOptionsTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        m_savedJpeg = s_jpegQuality;
        m_savedPng = s_pngCompressionLevel;
        m_savedTiff = s_tiffCompression;
        m_savedTiffJpeg = s_tiffJpegQuality;
        m_savedOrder = s_tiffByteOrder;
        s_jpegQuality = 100;
        s_pngCompressionLevel = 1;
        s_tiffCompression = -1;
        s_tiffJpegQuality = 100;
        s_tiffByteOrder = 'l';
        s_hideSaveOptions = -1;
        s_shiftDown = false;
        m_previousQuery = SetShiftKeyQuery(ShiftQuery);
    }
    void TearDown() override {
        SetShiftKeyQuery(m_previousQuery);
        SetLanguage(0);
        s_hideSaveOptions = -1;
        s_jpegQuality = m_savedJpeg;
        s_pngCompressionLevel = m_savedPng;
        s_tiffCompression = m_savedTiff;
        s_tiffJpegQuality = m_savedTiffJpeg;
        s_tiffByteOrder = m_savedOrder;
        testsupport::PumpEvents(20);
        SettingsTest::TearDown();
    }

    static bool Stored(const char* key, wxString& value) { return ReadCommonString(key, value); }
    static bool StoredInt(const char* key, int& value) { return ReadCommonInt(key, value); }

private:
    int m_savedJpeg = 0, m_savedPng = 0, m_savedTiff = 0, m_savedTiffJpeg = 0;
    char m_savedOrder = 'l';
    ShiftKeyQuery m_previousQuery = nullptr;
};

TEST_F(SaveOptionsTest, OnlyJpgPngAndTifAskAnything) {
    NoDialogHook hook;
    for (const char* extension : {"jpeg", "tiff", "bmp", "gif", ""})
        EXPECT_TRUE(hlSavePrefsDialog::AskSaveOptions(nullptr, extension, false, nullptr)) << extension;
    EXPECT_EQ(hook.shown, 0);
    EXPECT_EQ(s_hideSaveOptions, -1);  // not even read
}

TEST_F(SaveOptionsTest, UpperCaseJpgShowsTheJpegPageAndCancelStoresNothing) {
    wxString title, checkText;
    bool checked = true, hasLine = false;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        title = dialog->GetTitle();
        checkText = dialog->GetCheckBox()->GetLabel();
        checked = dialog->GetCheckBox()->GetValue();
        hasLine = FindChild<wxStaticLine>(dialog, "staticLine") != nullptr;
        EXPECT_EQ(dialog->FindWindow(wxID_OK)->GetLabel(), "OK");
        EXPECT_EQ(dialog->FindWindow(wxID_CANCEL)->GetLabel(), "Cancel");
        Move(static_cast<hlSliderImpl*>(static_cast<hlJpegPrefsPanel*>(dialog->GetPage())->GetSlider())->GetSlider(),
             40);
        Press(dialog, wxID_CANCEL);
    });
    EXPECT_FALSE(hlSavePrefsDialog::AskSaveOptions(nullptr, "JPG", false, nullptr));
    EXPECT_EQ(title, "JPEG Options");
    EXPECT_EQ(checkText, "Only show this dialog when the shift key is down");
    EXPECT_FALSE(checked);
    EXPECT_TRUE(hasLine);
    EXPECT_EQ(s_jpegQuality, 100);
    int value = 0;
    EXPECT_FALSE(StoredInt("/Image Formats/JPEG/Quality", value));
}

TEST_F(SaveOptionsTest, GermanTextsOnTheDialog) {
    SetLanguage(FindLanguageIndex("de_DE", false));
    wxString title, checkText, cancel;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        title = dialog->GetTitle();
        checkText = dialog->GetCheckBox()->GetLabel();
        cancel = dialog->FindWindow(wxID_CANCEL)->GetLabel();
        Press(dialog, wxID_CANCEL);
    });
    EXPECT_FALSE(hlSavePrefsDialog::AskSaveOptions(nullptr, "png", false, nullptr));
    EXPECT_EQ(title, "PNG-Optionen");
    EXPECT_EQ(checkText, wxString::FromUTF8("Diesen Dialog nur bei gedrückter Umschalttaste anzeigen"));
    EXPECT_EQ(cancel, "Abbrechen");

    // Only "None" of the compression names is translated; the byte orders never are.
    wxString none, lzw, byteOrderTitle, intel;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        auto* page = static_cast<hlTiffPrefsPanel*>(dialog->GetPage());
        none = page->GetCompressionButton(0)->GetLabel();
        lzw = page->GetCompressionButton(1)->GetLabel();
        byteOrderTitle = page->GetByteOrderBox()->GetLabel();
        intel = page->GetByteOrderBox()->GetString(0);
        Press(dialog, wxID_CANCEL);
    });
    EXPECT_FALSE(hlSavePrefsDialog::AskSaveOptions(nullptr, "tif", false, nullptr));
    EXPECT_EQ(none, "Keine");
    EXPECT_EQ(lzw, "LZW");
    EXPECT_EQ(byteOrderTitle, "Byte-Reihenfolge");
    EXPECT_EQ(intel, "IBM PC (Intel)");
}

TEST_F(SaveOptionsTest, HiddenDialogShowsOnlyWithShift) {
    WriteCommonInt("/HiddenDialogs/SaveOptions", 1);
    {
        NoDialogHook hook;
        EXPECT_TRUE(hlSavePrefsDialog::AskSaveOptions(nullptr, "png", false, nullptr));
    }
    EXPECT_EQ(s_hideSaveOptions, 1);

    // Shift down: shown with the box still checked; unchecking and Cancel stores nothing.
    s_shiftDown = true;
    bool checked = false;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        checked = dialog->GetCheckBox()->GetValue();
        Click(dialog->GetCheckBox(), false);
        Press(dialog, wxID_CANCEL);
    });
    EXPECT_FALSE(hlSavePrefsDialog::AskSaveOptions(nullptr, "png", false, nullptr));
    EXPECT_TRUE(checked);
    int stored = -1;
    EXPECT_TRUE(StoredInt("/HiddenDialogs/SaveOptions", stored));
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(s_hideSaveOptions, 1);

    // Unchecking and OK writes 0; the unchanged PNG level writes nothing.
    WhenShown([&](hlSavePrefsDialog* dialog) {
        Click(dialog->GetCheckBox(), false);
        Press(dialog, wxID_OK);
    });
    EXPECT_TRUE(hlSavePrefsDialog::AskSaveOptions(nullptr, "png", false, nullptr));
    EXPECT_TRUE(StoredInt("/HiddenDialogs/SaveOptions", stored));
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(s_hideSaveOptions, 0);
    EXPECT_FALSE(StoredInt("/Image Formats/PNG/Compression", stored));
}

TEST_F(SaveOptionsTest, SlidersShowTheirValueAndStoreOnlyChanges) {
    wxString before, after;
    int qualityTicks = 0;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        auto* slider = static_cast<hlSliderImpl*>(static_cast<hlJpegPrefsPanel*>(dialog->GetPage())->GetSlider());
        qualityTicks = slider->GetSlider()->GetTickFreq();
        before = slider->GetValueText()->GetLabel();
        Move(slider->GetSlider(), 42);
        after = slider->GetValueText()->GetLabel();
        Press(dialog, wxID_OK);
    });
    EXPECT_TRUE(hlSavePrefsDialog::AskSaveOptions(nullptr, "jpg", false, nullptr));
    EXPECT_EQ(before, "100");
    EXPECT_EQ(after, "42");
    EXPECT_EQ(qualityTicks, 5);
    int stored = 0;
    EXPECT_TRUE(StoredInt("/Image Formats/JPEG/Quality", stored));
    EXPECT_EQ(stored, 42);
    EXPECT_EQ(s_jpegQuality, 42);
    // The hide setting did not change, so it is not written.
    EXPECT_FALSE(StoredInt("/HiddenDialogs/SaveOptions", stored));

    // The PNG slider: ticks at every level, boxed under the label without colons.
    wxFrame frame(nullptr, wxID_ANY, "pages");
    hlPngPrefsPanel* png = hlPngPrefsPanel::Create(&frame);
    auto* pngSlider = static_cast<hlSliderImpl*>(png->GetSlider());
    EXPECT_EQ(pngSlider->GetSlider()->GetTickFreq(), 1);
    EXPECT_EQ(pngSlider->GetSlider()->GetMax(), 9);
    auto* box = FindChild<wxStaticBox>(pngSlider, "groupBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetLabel(), "Compression (without data loss) ");
    Move(pngSlider->GetSlider(), 1);
    png->SaveSettings();
    EXPECT_FALSE(StoredInt("/Image Formats/PNG/Compression", stored));
    Move(pngSlider->GetSlider(), 9);
    png->SaveSettings();
    EXPECT_TRUE(StoredInt("/Image Formats/PNG/Compression", stored));
    EXPECT_EQ(stored, 9);
}

struct TiffSeen {
    bool selected[4] = {};
    bool enabled[4] = {};
    bool sliderEnabled = true;
    wxString noneLabel;
    int byteOrder = -1;
};

TiffSeen Look(hlTiffPrefsPanel* page) {
    TiffSeen seen;
    for (int i = 0; i < 4; ++i) {
        seen.selected[i] = page->GetCompressionButton(i)->GetValue();
        seen.enabled[i] = page->GetCompressionButton(i)->IsEnabled();
    }
    seen.sliderEnabled = page->GetQualitySlider()->IsEnabled();
    seen.noneLabel = page->GetCompressionButton(0)->GetLabel();
    seen.byteOrder = page->GetByteOrderBox()->GetSelection();
    return seen;
}

TEST_F(SaveOptionsTest, TiffOnAFreshStoreSelectsNone) {
    TiffSeen seen;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        seen = Look(static_cast<hlTiffPrefsPanel*>(dialog->GetPage()));
        Press(dialog, wxID_OK);
    });
    EXPECT_TRUE(hlSavePrefsDialog::AskSaveOptions(nullptr, "tif", false, nullptr));
    EXPECT_TRUE(seen.selected[0]);
    EXPECT_FALSE(seen.selected[1] || seen.selected[2] || seen.selected[3]);
    EXPECT_TRUE(seen.enabled[3]);
    EXPECT_FALSE(seen.sliderEnabled);
    EXPECT_EQ(seen.byteOrder, 0);
    wxString text;
    EXPECT_TRUE(Stored("/Image Formats/TIFF/Compression", text));
    EXPECT_EQ(text, "none");
    EXPECT_EQ(s_tiffCompression, 0);
    int quality = 0;
    EXPECT_FALSE(StoredInt("/Image Formats/TIFF/JpegQuality", quality));
    EXPECT_FALSE(Stored("/Image Formats/TIFF/ByteOrder", text));
}

TEST_F(SaveOptionsTest, TiffWithAlphaOffersNoJpegAndShowsZip) {
    s_tiffCompression = 3;
    BasicImageInfo image;
    image.Init(4, 4, PixelFormat::FromBitsPerPixel(32, true), 72, 72);
    TiffSeen seen;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        seen = Look(static_cast<hlTiffPrefsPanel*>(dialog->GetPage()));
        Press(dialog, wxID_OK);
    });
    EXPECT_TRUE(hlSavePrefsDialog::AskSaveOptions(nullptr, "TIF", false, &image));
    EXPECT_FALSE(seen.enabled[3]);
    EXPECT_TRUE(seen.selected[2]);
    EXPECT_FALSE(seen.selected[3]);
    EXPECT_FALSE(seen.sliderEnabled);
    wxString text;
    EXPECT_TRUE(Stored("/Image Formats/TIFF/Compression", text));
    EXPECT_EQ(text, "zip");
    EXPECT_EQ(s_tiffCompression, 2);
}

TEST_F(SaveOptionsTest, TiffJpegQualityAndByteOrder) {
    TiffSeen seen;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        auto* page = static_cast<hlTiffPrefsPanel*>(dialog->GetPage());
        Choose(page->GetCompressionButton(3));
        seen = Look(page);
        Move(page->GetQualitySlider()->GetSlider(), 80);
        page->GetByteOrderBox()->SetSelection(1);
        Press(dialog, wxID_OK);
    });
    EXPECT_TRUE(hlSavePrefsDialog::AskSaveOptions(nullptr, "tif", true, nullptr));
    EXPECT_TRUE(seen.selected[3]);
    EXPECT_FALSE(seen.selected[0]);
    EXPECT_TRUE(seen.sliderEnabled);
    wxString text;
    int quality = 0;
    EXPECT_TRUE(Stored("/Image Formats/TIFF/Compression", text));
    EXPECT_EQ(text, "jpeg");
    EXPECT_TRUE(StoredInt("/Image Formats/TIFF/JpegQuality", quality));
    EXPECT_EQ(quality, 80);
    EXPECT_TRUE(Stored("/Image Formats/TIFF/ByteOrder", text));
    EXPECT_EQ(text, "BE");
    EXPECT_EQ(s_tiffByteOrder, 'b');
    EXPECT_EQ(s_tiffJpegQuality, 80);
}

TEST_F(SaveOptionsTest, WithoutCheckBoxTheDialogAlwaysShows) {
    s_hideSaveOptions = 1;
    bool hasCheck = true, hasLine = true;
    WhenShown([&](hlSavePrefsDialog* dialog) {
        hasCheck = dialog->GetCheckBox() != nullptr;
        hasLine = FindChild<wxStaticLine>(dialog, "staticLine") != nullptr;
        Press(dialog, wxID_OK);
    });
    EXPECT_TRUE(hlSavePrefsDialog::AskSaveOptions(nullptr, "jpg", true, nullptr));
    EXPECT_FALSE(hasCheck);
    EXPECT_FALSE(hasLine);
    int stored = 0;
    EXPECT_FALSE(StoredInt("/HiddenDialogs/SaveOptions", stored));
}

}  // namespace
