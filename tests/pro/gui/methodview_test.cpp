// The method box with real pages over registered methods, hosted in a plain
// frame, editing real documents through a document selection.
#include "pro/methodview.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <deque>
#include <memory>
#include <vector>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/generalinterpolation.h"
#include "libs/wxkr/language.h"
#include "tests/common/recording_view.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/support/gui_support.h"

using testdoubles::MethodSpec;
using testdoubles::RecordingView;
using testdoubles::TestMethod;

namespace {

// Rows: switch, two numbers, heading, three numbers, boolean number.
MethodSpec DetailMethod() {
    // Both presets are command-line texts over the rows named below: "Photo" sets intensity 1,
    // radius 2, detail 10, strength 20 and sensitivity 30, while "Text" keeps the first two,
    // zeroes the last three and adds "-aa 1". Several tests later type exactly these numbers to
    // land on a preset.
    MethodSpec spec;
    spec.id = FourCharCode("dtl ");
    spec.key = "detail";
    spec.rows = kTesselSettings;
    spec.rowCount = kTesselSettingCount;
    spec.presets = {{L"Photo", L"-in 1 -ra 2 -de 10 -st 20 -se 30"},
                    {L"Text", L"-in 1 -ra 2 -de 0 -st 0 -se 0 -aa 1"}};
    return spec;
}
// Row indices in the order of the rows in kTesselSettings; they index both the page's controls and
// a method's values and states.
enum DetailRow { kSwitch, kIntensity, kRadius, kHeading, kDetail, kStrength, kSensitivity, kAntiAlias };

// No rows and no presets of its own; SetUp also removes the one preset the registry adds, so the
// method ends with none at all.
MethodSpec BareMethod() {
    MethodSpec spec;
    spec.id = FourCharCode("bare");
    spec.key = "bare";
    spec.presets = {};
    return spec;
}

// Documents in a list the test fills; the documents go with it.
class TestSelection : public apFilterDocSelection {
public:
    // The selection owns the list, and the destructor's DeleteAll frees every document that Add
    // appended, so tests keep only raw pointers to them.
    TestSelection() { m_docs = new DynList<FilterDoc>; }
    ~TestSelection() override { m_docs->DeleteAll(); }
    // Losing its views does not end the selection.
    void OnChangedViewList() override {}
    // Each call adds one document whose method is set from the given registry instance; the
    // returned pointer stays valid until the selection is deleted.
    FilterDoc* Add(const Filter* method) {
        auto* doc = new FilterDoc;
        doc->SetFilter(method);
        m_docs->Append(doc);
        return doc;
    }
};

// Answers the preset boxes from a script and records what was asked.
class ScriptedAsker : public apPresetAsker {
public:
    // Records the proposed name and the prompt, then hands out the next scripted name; once the
    // script is used up it returns an empty string.
    wxString AskText(const wxString& message, const wxString& caption, const wxString& proposed) override {
        asked.push_back(proposed);
        prompt = message;
        EXPECT_EQ(caption, "Amplora Pro 3");
        if (names.empty()) return wxString();
        const wxString name = names.front();
        names.pop_front();
        return name;
    }
    // Only yes/no questions use up a scripted answer, and an empty script answers wxCANCEL; every
    // message is recorded, and plain messages answer wxOK.
    int ShowMessage(const wxString& message, const wxString&, long style) override {
        messages.push_back(message);
        if (style & wxYES_NO) {
            const int answer = answers.empty() ? wxCANCEL : answers.front();
            if (!answers.empty()) answers.pop_front();
            return answer;
        }
        return wxOK;
    }
    std::deque<wxString> names;
    std::deque<int> answers;
    std::vector<wxString> asked, messages;
    wxString prompt;
};

class MethodViewTest : public EngineTest {
protected:
    // Registers the two test methods first, then the classic methods, so the bilinear method used
    // later comes from the classic set.
    void SetUp() override {
        EngineTest::SetUp();
        m_detail = Register(DetailMethod());
        m_bare = Register(BareMethod());
        // Without "Custom-made", which only a plain custom preset can be
        // taken out as: a method without any preset.
        apMethodPreset* customMade = m_bare->GetAllPresets()->Get(0);
        customMade->SetFlags(customMade->GetFlags() & ~kPresetBuiltIn);
        // RemovePreset hands the preset back to the caller, which deletes it here.
        delete m_bare->RemovePreset(0);
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        RegisterClassicFilters(config.get());
        // The previous asker is kept so TearDown can put it back after this test's scripted
        // answers.
        m_previousAsker = SetPresetAsker(&m_asker);
    }
    // The view goes before its frame; Destroy is deferred, so pumping events lets the frame really
    // go before the recorder and then the selection, which frees its documents, are deleted.
    void TearDown() override {
        delete m_view;
        if (m_frame) m_frame->Destroy();
        testsupport::PumpEvents(20);
        delete m_recorder;
        delete m_selection;
        SetPresetAsker(m_previousAsker);
        // One test switches to German, so the language is reset for the next test.
        SetLanguage(0);
        EngineTest::TearDown();
    }

    // The box in a column of a frame, attached to a selection of documents
    // with these methods, after the first update.
    void Open(const std::vector<const Filter*>& methods) {
        // The frame is shown before any document arrives; the view and the recorder then attach to
        // the same selection, and one kDocumentOpened hint with no sender drives the first update
        // of both.
        m_frame = new wxFrame(nullptr, wxID_ANY, "Method box", wxDefaultPosition, wxSize(520, 640));
        auto* column = new wxPanel(m_frame);
        m_view = new apMethodView(column);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        // Proportion 0 keeps the method panel at its own height within the column.
        sizer->Add(m_view->GetPanel(), 0, wxEXPAND);
        column->SetSizer(sizer);
        m_frame->Show();
        m_selection = new TestSelection;
        for (const Filter* method : methods) m_docs.push_back(m_selection->Add(method));
        m_view->SetDocument(m_selection);
        m_recorder = new RecordingView;
        m_recorder->SetDocument(m_selection);
        apUpdateViewHint opened(apUpdateViewHint::kDocumentOpened);
        m_selection->UpdateAllViews(nullptr, &opened);
        m_frame->Layout();
        testsupport::PumpEvents(20);
        // Hints from opening are dropped, so each test sees only what its own actions send.
        m_recorder->received.clear();
    }

    // A method of the registry with its values from a command-line text.
    std::unique_ptr<Filter> Instance(const Filter* method, const wchar_t* settings = L"") {
        // Instance by registry index, then values from the text; a text the method rejects fails
        // the test without stopping it.
        std::unique_ptr<Filter> f(CreateFilterInstance(method->GetIndex()));
        EXPECT_TRUE(f->FromCommandLine(settings));
        return f;
    }

    apResizeMethodPanel* Page() { return m_view->GetSelectedPage(); }
    // The static_cast depends on the view's panel being a FullPanel.
    apChoicebook* Book() { return static_cast<FullPanel*>(m_view->GetPanel())->GetChoicebook(); }
    // Null for rows that are not numbers, such as the switch or the heading.
    CommonValue* Number(int row) { return dynamic_cast<CommonValue*>(Page()->GetControl(row)); }
    // The number's edit wraps an inner text control, which holds the shown text.
    wxString EditText(int row) { return Number(row)->GetEdit()->GetEdit()->GetValue(); }
    Filter* DocMethod(size_t i) { return m_docs[i]->GetFilter(); }

    void Type(int row, const wxString& text) {
        // SetValue raises a text event, and pumping lets the view handle it as it would for
        // typing.
        Number(row)->GetEdit()->GetEdit()->SetValue(text);
        testsupport::PumpEvents(20);
    }
    // Setting a check box's state in code raises no event, so the event a user click would raise
    // is built and processed at once.
    void Click(wxCheckBox* box, wxCheckBoxState state) {
        box->Set3StateValue(state);
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetInt(state);
        event.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(event);
    }
    // Sent to the button's own handler synchronously, as a click would be.
    void Press(wxButton* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    // Entries count from 0 in the combo's order, with "Custom-made" last.
    void ChoosePreset(int entry) {
        apPresetCombo* choice = Page()->GetPresetChoice();
        choice->SetSelection(entry);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetInt(entry);
        event.SetEventObject(choice);
        choice->GetEventHandler()->ProcessEvent(event);
    }
    // Tests pass registry indices here, so the choice's entries follow the registry's order.
    void ChooseMethod(int index) {
        wxChoice* choice = Book()->GetChoiceCtrl();
        choice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetInt(index);
        event.SetEventObject(choice);
        choice->GetEventHandler()->ProcessEvent(event);
    }
    std::vector<wxString> Entries() {
        std::vector<wxString> entries;
        for (const wxString& s : Page()->GetPresetChoice()->GetStrings()) entries.push_back(s);
        return entries;
    }

    TestMethod* m_detail = nullptr;
    TestMethod* m_bare = nullptr;
    wxFrame* m_frame = nullptr;
    apMethodView* m_view = nullptr;
    TestSelection* m_selection = nullptr;
    RecordingView* m_recorder = nullptr;
    // Owned by m_selection; these are only for reaching each document's method.
    std::vector<FilterDoc*> m_docs;
    ScriptedAsker m_asker;
    apPresetAsker* m_previousAsker = nullptr;
};

}  // namespace

// Two documents agree on intensity but not on radius (1 and 2).
TEST_F(MethodViewTest, MixedNumberTakesOneTypedValueForEveryDocument) {
    auto a = Instance(m_detail, L"-ra 1");
    auto b = Instance(m_detail, L"-ra 2");
    Open({a.get(), b.get()});
    ASSERT_EQ(m_view->GetSelectedMethod(), m_detail->GetIndex());
    // A mixed value shows as empty text with the edit still open for typing, while the slider,
    // having no single place to stand, is disabled.
    EXPECT_EQ(EditText(kRadius), "");
    EXPECT_TRUE(Number(kRadius)->GetEdit()->IsEnabled());
    EXPECT_FALSE(Number(kRadius)->GetSlider()->IsEnabled());
    EXPECT_EQ(EditText(kIntensity), "1.00");  // agreed values show
    // "Custom-made": no preset has mixed values.
    EXPECT_EQ(Page()->GetPresetChoice()->GetSelection(), 2);

    // One typed value goes into every document and turns the row on there.
    Type(kRadius, "3.5");
    for (size_t d = 0; d < 2; ++d) {
        EXPECT_EQ(DocMethod(d)->GetValueAt(kRadius), 3.5f);
        EXPECT_EQ(DocMethod(d)->GetValueState(kRadius), kSettingOn);
    }
    EXPECT_TRUE(Number(kRadius)->GetSlider()->IsEnabled());
    // The slider's position is the value times 100 over the row's maximum; 3.5 at 35 shows the
    // radius row has a maximum of 10.
    EXPECT_EQ(Number(kRadius)->GetSlider()->GetValue(), 35);
    ASSERT_FALSE(m_recorder->received.empty());
    // The view reports its own edit with itself as sender, so other views can tell where the
    // change came from.
    EXPECT_EQ(m_recorder->received.back().sender, m_view);
    EXPECT_EQ(m_recorder->received.back().flags, apUpdateViewHint::kMethodChanged);
    EXPECT_TRUE(m_selection->IsModified());
}

TEST_F(MethodViewTest, DifferentMethodsShowNoPageUntilOneIsChosen) {
    auto a = Instance(m_detail);
    // The last registered method is a classic one, as those are registered after the test methods,
    // so the two documents differ in method.
    auto b = Instance(GetFilter(GetFilterCount() - 1));
    Open({a.get(), b.get()});
    // With differing methods the view selects none: index -1, no choice entry and no page.
    EXPECT_EQ(m_view->GetSelectedMethod(), -1);
    EXPECT_EQ(Book()->GetChoiceCtrl()->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(m_view->GetSelectedPage(), nullptr);

    const int bilinear = FindFilterIndex(FourCharCode("bili"));
    ASSERT_GE(bilinear, 0);
    ChooseMethod(bilinear);
    EXPECT_EQ(m_view->GetSelectedMethod(), bilinear);
    ASSERT_TRUE(Page()->IsShown());
    // Choosing a method gives each document a separate method object, both of the chosen kind.
    EXPECT_NE(DocMethod(0), DocMethod(1));
    for (size_t d = 0; d < 2; ++d) {
        EXPECT_EQ(DocMethod(d)->GetId(), FourCharCode("bili"));
        // Each document takes the values and states the page's controls show.
        for (const TriStateContainer* control : Page()->GetValueControls()) {
            EXPECT_EQ(DocMethod(d)->GetValueState(control->GetRow()), control->GetState());
            EXPECT_EQ(DocMethod(d)->GetValueAt(control->GetRow()), control->GetValue());
        }
    }
    // The others learn of the change with the choicebook as the subject.
    ASSERT_FALSE(m_recorder->received.empty());
    EXPECT_EQ(m_recorder->received.back().flags, 0x20008);
    EXPECT_EQ(m_recorder->received.back().subject, Book());
}

TEST_F(MethodViewTest, SwitchGovernsTheRowsUpToTheHeading) {
    auto a = Instance(m_detail, L"-in 1.5 -ra 2.5 -de 7");
    Open({a.get()});
    // The switch row is a check box over the number rows that come before the heading.
    auto* usm = static_cast<CheckedDelimiterContainer*>(Page()->GetControl(kSwitch));
    // Unchecking blanks and disables intensity and radius and sets their states off in the
    // document.
    Click(usm->GetCheckBox(), wxCHK_UNCHECKED);
    for (int row : {kIntensity, kRadius}) {
        EXPECT_EQ(EditText(row), "") << row;
        EXPECT_FALSE(Number(row)->GetEdit()->IsEnabled()) << row;
        EXPECT_FALSE(Number(row)->GetSlider()->IsEnabled()) << row;
        EXPECT_EQ(DocMethod(0)->GetValueState(row), kSettingOff) << row;
    }
    // The disabled slider still stands at the value.
    EXPECT_EQ(Number(kRadius)->GetSlider()->GetValue(), 25);
    // Detail lies below the heading, so the switch leaves it alone.
    EXPECT_EQ(EditText(kDetail), "7.00");
    EXPECT_TRUE(Number(kDetail)->GetEdit()->IsEnabled());
    EXPECT_EQ(DocMethod(0)->GetValueState(kDetail), kSettingOn);

    // Checking again brings back the values the document kept while they were off.
    Click(usm->GetCheckBox(), wxCHK_CHECKED);
    EXPECT_EQ(EditText(kIntensity), "1.50");
    EXPECT_EQ(EditText(kRadius), "2.50");
    EXPECT_TRUE(Number(kRadius)->GetSlider()->IsEnabled());
    EXPECT_EQ(DocMethod(0)->GetValueState(kRadius), kSettingOn);
    EXPECT_EQ(DocMethod(0)->GetValueAt(kRadius), 2.5f);
}

TEST_F(MethodViewTest, EditsSelectMatchingPresetOrCustomMade) {
    // These values are exactly Photo's, so the page starts on Photo.
    auto a = Instance(m_detail, L"-in 1 -ra 2 -de 10 -st 20 -se 30");
    Open({a.get()});
    apPresetCombo* choice = Page()->GetPresetChoice();
    // Photo carries a star mark, and "Custom-made" is the last entry.
    EXPECT_EQ(Entries(), (std::vector<wxString>{"Photo *", "Text", "Custom-made"}));
    EXPECT_EQ(choice->GetSelection(), 0);

    // Detail 11 matches no preset, so the choice falls to "Custom-made" (2); typing 10 makes the
    // values Photo's again.
    Type(kDetail, "11");
    EXPECT_EQ(choice->GetSelection(), 2);
    Type(kDetail, "10");
    EXPECT_EQ(choice->GetSelection(), 0);
    // 12 becomes the custom edit; choosing "Text" loads its values and makes it the method's
    // default preset name, and choosing "Custom-made" afterwards brings the 12 back.
    Type(kDetail, "12");
    ChoosePreset(1);  // "Text"
    EXPECT_EQ(DocMethod(0)->GetValueAt(kDetail), 0.0f);
    EXPECT_EQ(EditText(kDetail), "0.00");
    EXPECT_EQ(m_detail->GetDefaultPresetName(), "Text");
    ChoosePreset(2);  // the edit comes back
    EXPECT_EQ(DocMethod(0)->GetValueAt(kDetail), 12.0f);
    EXPECT_EQ(EditText(kDetail), "12.00");
    EXPECT_EQ(choice->GetSelection(), 2);
}

TEST_F(MethodViewTest, WithBuiltInPresetsDisabledOnlyCustomMadeChanges) {
    // A disabled built-in preset is not offered in the page's list.
    m_detail->ApplyDisabledPresets("Photo");
    // The instance starts with Text's values.
    auto a = Instance(m_detail, L"-in 1 -ra 2 -de 0 -st 0 -se 0 -aa 1");
    Open({a.get()});
    // No entry carries the mark of the first preset.
    EXPECT_EQ(Entries(), (std::vector<wxString>{"Text", "Custom-made"}));
    const apMethodPreset* photo = m_detail->FindPreset("Photo", false);
    const apMethodPreset* text = m_detail->FindPreset("Text", false);
    const std::vector<float> photoBefore{photo->GetValueAt(kDetail), photo->GetValueAt(kStrength)};
    // These edits turn the values into Photo's.
    Type(kDetail, "10");
    Type(kStrength, "20");
    Type(kSensitivity, "30");
    Click(static_cast<TriStateCheckBoxContainer*>(Page()->GetControl(kAntiAlias))->GetCheckBox(), wxCHK_UNCHECKED);
    // The values are Photo's, which is not offered.
    EXPECT_EQ(Page()->GetPresetChoice()->GetSelection(), 1);
    // The edits go into "Custom-made" and leave both built-in presets as they were.
    EXPECT_EQ(photo->GetValueAt(kDetail), photoBefore[0]);
    EXPECT_EQ(photo->GetValueAt(kStrength), photoBefore[1]);
    EXPECT_EQ(text->GetValueAt(kDetail), 0.0f);
    const apMethodPreset* customMade = m_detail->FindPreset("Custom-made", false);
    EXPECT_EQ(customMade->GetValueAt(kSensitivity), 30.0f);
    // The unchecked anti-alias box is stored as 0.
    EXPECT_EQ(customMade->GetValueAt(kAntiAlias), 0.0f);
}

TEST_F(MethodViewTest, DetailsToggleButtonsAndStoredChoice) {
    auto a = Instance(m_detail);
    Open({a.get()});
    // Details start hidden: the button reads ">>" and the details sizer is not shown.
    EXPECT_FALSE(m_view->IsDetailsShown());
    EXPECT_EQ(Page()->GetDetailsButton()->GetLabel(), ">>");
    EXPECT_FALSE(Page()->GetSizer()->IsShown(Page()->GetDetailsSizer()));

    // Pressing shows the details, relabels the button and stores the choice under "ViewDetails".
    Press(Page()->GetDetailsButton());
    EXPECT_EQ(Page()->GetDetailsButton()->GetLabel(), "<<");
    EXPECT_TRUE(Page()->GetSizer()->IsShown(Page()->GetDetailsSizer()));
    {
        // The config object is released at the end of this block, before the test goes on.
        std::unique_ptr<wxConfigBase> config(GetProductConfig(true));
        bool stored = false;
        EXPECT_TRUE(config->Read("ViewDetails", &stored));
        EXPECT_TRUE(stored);
    }
    // Save only on "Custom-made", Remove only on a custom preset.
    EXPECT_FALSE(Page()->GetSaveButton()->IsEnabled());
    EXPECT_FALSE(Page()->GetRemoveButton()->IsEnabled());
    // An edit that matches no preset selects "Custom-made", which can be saved; Remove stays off,
    // since "Custom-made" is not a custom preset.
    Type(kDetail, "55");
    EXPECT_TRUE(Page()->GetSaveButton()->IsEnabled());
    EXPECT_FALSE(Page()->GetRemoveButton()->IsEnabled());
    // The longer pump lets the shown details settle before the screenshot.
    testsupport::PumpEvents(200);
    testsupport::SaveScreenshot(m_frame, "method_view_details");

    // A new view reads the stored choice.
    delete m_view;
    m_view = new apMethodView(m_frame);
    EXPECT_TRUE(m_view->IsDetailsShown());
}

TEST_F(MethodViewTest, DetailsButtonWorksBeforeADocumentArrives) {
    m_frame = new wxFrame(nullptr, wxID_ANY, "Method box", wxDefaultPosition, wxSize(520, 640));
    // The view is built without Open, so it has no selection and no document.
    m_view = new apMethodView(new wxPanel(m_frame));
    // A page exists even before any document, so the details button can be pressed.
    ASSERT_NE(Page(), nullptr);
    Press(Page()->GetDetailsButton());
    EXPECT_TRUE(m_view->IsDetailsShown());
    EXPECT_EQ(Page()->GetDetailsButton()->GetLabel(), "<<");
    EXPECT_TRUE(Page()->GetSizer()->IsShown(Page()->GetDetailsSizer()));
}

TEST_F(MethodViewTest, SaveRefusesBuiltInNamesAndAsksAgainOnNo) {
    const int bilinear = FindFilterIndex(FourCharCode("bili"));
    auto a = Instance(GetFilter(bilinear));
    Open({a.get()});
    // The details are shown so that the Save button can be pressed.
    Press(Page()->GetDetailsButton());
    const std::string file = ProductFile();

    // Names of existing built-in presets are refused, whatever their case; each attempt shows
    // exactly one message and asks nothing more.
    for (const wxString& name : {wxString("WITHOUT UNSHARP MASKING"), wxString("custom-made")}) {
        m_asker.names = {name};
        Press(Page()->GetSaveButton());
        EXPECT_EQ(m_asker.prompt, "Specify a preset name:");
        ASSERT_EQ(m_asker.messages.size(), 1u) << name;
        EXPECT_EQ(m_asker.messages[0], "Preset '" + name + "' already exists and can't be overwritten.");
        m_asker.messages.clear();
    }
    // In German the translated built-in names are refused too, with a German message.
    SetLanguage(FindLanguageIndex("de_DE", false));
    m_asker.names = {"ohne unscharf maskieren"};
    Press(Page()->GetSaveButton());
    ASSERT_EQ(m_asker.messages.size(), 1u);
    EXPECT_TRUE(m_asker.messages[0].StartsWith("Die Vorgabe 'ohne unscharf maskieren'"));
    SetLanguage(0);
    // Nothing refused reaches the settings file, and the method still has its three presets.
    EXPECT_EQ(Get(file).find("Custom presets"), std::string::npos);
    EXPECT_EQ(GetFilter(bilinear)->GetAllPresets()->Count(), 3);

    // A new custom preset is stored and selected.
    Type(2, "7");  // radius
    // "Mine" is stored in the file and selected, and "Custom-made" stays last; since the values
    // now match the selection, Save turns off, while Remove turns on for a custom preset.
    m_asker.names = {"Mine"};
    m_asker.messages.clear();
    Press(Page()->GetSaveButton());
    EXPECT_TRUE(m_asker.messages.empty());
    EXPECT_EQ(Entries().back(), "Custom-made");
    EXPECT_EQ(Page()->GetPresetChoice()->GetStringSelection(), "Mine");
    EXPECT_NE(Get(file).find("Mine"), std::string::npos);
    EXPECT_FALSE(Page()->GetSaveButton()->IsEnabled());
    EXPECT_TRUE(Page()->GetRemoveButton()->IsEnabled());

    // Its name again: No asks again with the name just typed, Yes overwrites.
    Type(2, "8");
    m_asker.names = {"MINE", "mine"};
    m_asker.answers = {wxNO, wxYES};
    m_asker.asked.clear();
    Press(Page()->GetSaveButton());
    // The first proposal is the name of the selected preset.
    EXPECT_EQ(m_asker.asked, (std::vector<wxString>{"Mine", "MINE"}));
    ASSERT_EQ(m_asker.messages.size(), 2u);
    EXPECT_EQ(m_asker.messages[0], "Preset 'MINE' already exists.\nDo you want to overwrite it?");
    // The overwrite takes the case just typed, holds the new radius 8 and adds no preset: three
    // built-in presets plus "mine".
    const apMethodPreset* mine = GetFilter(bilinear)->FindPreset("mine", false);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->GetName(), "mine");
    EXPECT_EQ(mine->GetValueAt(2), 8.0f);
    EXPECT_EQ(GetFilter(bilinear)->GetAllPresets()->Count(), 4);

    // Remove takes it out of the list and the settings.
    Press(Page()->GetRemoveButton());
    EXPECT_EQ(GetFilter(bilinear)->FindPreset("mine", false), nullptr);
    EXPECT_EQ(Page()->GetPresetChoice()->GetStringSelection(), "Custom-made");
    EXPECT_EQ(Get(file).find("mine"), std::string::npos);
}

TEST_F(MethodViewTest, MethodWithoutPresetsDisablesItsPage) {
    auto a = Instance(m_bare);
    Open({a.get()});
    ASSERT_EQ(m_view->GetSelectedMethod(), m_bare->GetIndex());
    // A method without presets shows a disabled page with an empty preset choice.
    EXPECT_FALSE(Page()->IsEnabled());
    EXPECT_EQ(Page()->GetPresetChoice()->GetCount(), 0u);

    // Back to a method with presets: enabled again.
    ChooseMethod(static_cast<int>(m_detail->GetIndex()));
    EXPECT_TRUE(Page()->IsEnabled());
    EXPECT_EQ(DocMethod(0)->GetId(), m_detail->GetId());
}

TEST_F(MethodViewTest, NoDocumentDisablesTheBox) {
    Open({});
    // With no document the whole panel is disabled and no method is selected.
    EXPECT_FALSE(m_view->GetPanel()->IsEnabled());
    EXPECT_EQ(m_view->GetSelectedMethod(), -1);
    // The new document's method is then the default one.
    std::unique_ptr<Filter> method(m_view->CreateFilter());
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->GetIndex(), GetDefaultFilterIndex());

    // Documents of two methods then: no page, but a box to choose one in.
    auto a = Instance(m_detail);
    auto b = Instance(m_bare);
    // The selection's list grows directly; OnUpdate with no sender and no hint then refreshes the
    // view.
    m_docs = {m_selection->Add(a.get()), m_selection->Add(b.get())};
    m_view->OnUpdate(nullptr, nullptr);
    EXPECT_TRUE(m_view->GetPanel()->IsEnabled());
    EXPECT_EQ(m_view->GetSelectedMethod(), -1);
    // Choosing the method switches the second document's method to detail's.
    ChooseMethod(static_cast<int>(m_detail->GetIndex()));
    EXPECT_EQ(DocMethod(1)->GetId(), m_detail->GetId());
}

TEST_F(MethodViewTest, SelectedFilterCarriesTheEditedControls) {
    auto a = Instance(m_detail, L"-in 1 -ra 2 -de 10 -st 20 -se 30");
    Open({a.get()});
    Type(kSensitivity, "44");
    Click(static_cast<CheckedDelimiterContainer*>(Page()->GetControl(kSwitch))->GetCheckBox(), wxCHK_UNCHECKED);
    // CreateFilter carries the page's current values and states: the typed 44 and the switch
    // turned off.
    std::unique_ptr<Filter> made(m_view->CreateFilter());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetId(), m_detail->GetId());
    EXPECT_EQ(made->GetValueAt(kSensitivity), 44.0f);
    EXPECT_EQ(made->GetValueState(kSwitch), kSettingOff);
    // Rows under the switch go off but keep their value of 2.
    EXPECT_EQ(made->GetValueState(kRadius), kSettingOff);
    EXPECT_EQ(made->GetValueAt(kRadius), 2.0f);
    EXPECT_TRUE(made->HasSameValues(*DocMethod(0)));
}

TEST_F(MethodViewTest, FindFilterIndexAndSliderScale) {
    // Unknown codes give -1; a registered code gives its registry index.
    EXPECT_EQ(FindFilterIndex(FourCharCode("    ")), -1);
    EXPECT_EQ(FindFilterIndex(FourCharCode("none")), -1);
    EXPECT_EQ(FindFilterIndex(m_bare->GetId()), m_bare->GetIndex());

    struct {
        float maximum;
        int ticks;
    } const kTicks[] = {{10, 10}, {5, 20}, {100, 5}, {1, 100}};
    for (const auto& c : kTicks) EXPECT_EQ(CommonValue::TickFrequency(c.maximum), c.ticks) << c.maximum;
    // SliderValue is position times maximum over 100: 37 × 5 / 100 = 1.85, and at a maximum of 100
    // the position is the value.
    EXPECT_EQ(CommonValue::SliderValue(37, 5), 1.85f);
    EXPECT_EQ(CommonValue::SliderValue(37, 100), 37.0f);
    // SliderPosition is the inverse, 1.85 × 100 / 5 = 37; NaN maps to 0.
    EXPECT_EQ(CommonValue::SliderPosition(1.85f, 5), 37);
    EXPECT_EQ(CommonValue::SliderPosition(std::nanf(""), 5), 0);
}

TEST_F(MethodViewTest, ControlsShowStates) {
    auto a = Instance(m_detail);
    Open({a.get()});
    // The slider's ticks and its moves in steps of maximum / 100.
    EXPECT_EQ(Number(kIntensity)->GetSlider()->GetTickFreq(), 20);
    EXPECT_EQ(Number(kDetail)->GetSlider()->GetTickFreq(), 5);
    CommonValueSlider* slider = Number(kIntensity)->GetSlider();
    slider->SetValue(37);
    // A thumb-track event, as sent while dragging, is enough to write the value through.
    wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), 37);
    scroll.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(scroll);
    testsupport::PumpEvents(20);
    // Position 37 at a maximum of 5 gives 1.85 in the document and in the edit.
    EXPECT_EQ(DocMethod(0)->GetValueAt(kIntensity), 1.85f);
    EXPECT_EQ(EditText(kIntensity), "1.85");

    auto* aa = static_cast<TriStateCheckBoxContainer*>(Page()->GetControl(kAntiAlias));
    // An on value below 1 shows unchecked, and 1.5 shows checked.
    aa->Set(kSettingOn, 0.999f);
    EXPECT_EQ(aa->GetCheckBox()->Get3StateValue(), wxCHK_UNCHECKED);
    aa->Set(kSettingOn, 1.5f);
    EXPECT_EQ(aa->GetCheckBox()->Get3StateValue(), wxCHK_CHECKED);
    // An off row disables the box and shows it undetermined.
    aa->Set(kSettingOff, 1.0f);
    EXPECT_FALSE(aa->GetCheckBox()->IsEnabled());
    EXPECT_EQ(aa->GetCheckBox()->Get3StateValue(), wxCHK_UNDETERMINED);
    // The user cannot choose the third state.
    aa->Set(kSettingUndetermined, 1.0f);
    EXPECT_TRUE(aa->GetCheckBox()->Is3State());
    EXPECT_FALSE(aa->GetCheckBox()->Is3rdStateAllowedForUser());
}

TEST_F(MethodViewTest, UndeterminedSwitchClickedTakesAPlainState) {
    // "-nousm" turns the switch off in the second document, which also has a different intensity.
    auto on = Instance(m_detail, L"-in 2");
    auto off = Instance(m_detail, L"-nousm -in 3");
    Open({on.get(), off.get()});
    wxCheckBox* box = static_cast<CheckedDelimiterContainer*>(Page()->GetControl(kSwitch))->GetCheckBox();
    // The details are shown and events pumped so the box has its final place on screen before the
    // mouse goes there.
    Press(Page()->GetDetailsButton());
    testsupport::PumpEvents(100);
    ASSERT_EQ(box->Get3StateValue(), wxCHK_UNDETERMINED);
    // The rows under a mixed switch show disabled.
    EXPECT_FALSE(Number(kIntensity)->GetEdit()->IsEnabled());

    // A real click, through the toolkit's own handling of the box.
    wxUIActionSimulator mouse;
    const wxRect rect = box->GetScreenRect();
    // Half the box's height in from its left edge puts the pointer on the check square and not on
    // its label.
    mouse.MouseMove(rect.GetLeft() + rect.GetHeight() / 2, rect.GetTop() + rect.GetHeight() / 2);
    testsupport::PumpEvents(50);
    mouse.MouseClick();
    // The toolkit's click handling is asynchronous, so events are pumped until the box leaves the
    // undetermined state.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return box->Get3StateValue() != wxCHK_UNDETERMINED; }));
    testsupport::PumpEvents(50);
    // Which state the click lands on is up to the toolkit; the checks follow whichever it is.
    const int32_t state = box->Get3StateValue() == wxCHK_CHECKED ? kSettingOn : kSettingOff;
    for (size_t d = 0; d < 2; ++d) {
        EXPECT_EQ(DocMethod(d)->GetValueState(kSwitch), state);
        EXPECT_EQ(DocMethod(d)->GetValueState(kIntensity), state);
    }
    // Turned off, each document keeps its own values; turned on, all take
    // the ones shown (the first document's).
    EXPECT_EQ(DocMethod(0)->GetValueAt(kIntensity), 2.0f);
    EXPECT_EQ(DocMethod(1)->GetValueAt(kIntensity), state == kSettingOn ? 2.0f : 3.0f);
}
