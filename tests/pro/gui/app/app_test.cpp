// The application started by the stand-in host in-process: every start runs
// the toolkit's own entry, as the host's call does, so this program has its
// own main and no toolkit start of its own.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/filterdoc.h"
#include "common/jobcommandline.h"
#include "common/resamplers/filterregistry.h"
#include "formats/codec.h"
#include "formats/imageinfo.h"
#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/settings.h"
#include "pro/app.h"
#include "pro/mainframe.h"
#include "pro/pluginapp.h"
#include "pro/pluginentry.h"
#include "tests/common/test_doubles.h"
#include "tests/formats/fake_codecs.h"
#include "tests/pro/host_fixture.h"
#include "update/revisor.h"
#include "update/updatedialogs.h"

namespace {

// Forwards every selector and the host's block, data and result pointers unchanged to
// HandlePluginCall, so each host.Call in these tests takes the same dispatch path as a real host
// call.
void Entry(int16_t selector, void* block, intptr_t* data, int16_t* result) {
    HandlePluginCall(selector, block, data, result);
}

// What a start saw once its document had opened.
struct Seen {
    // Set only inside the check that OnInitApp queues, so it stays false when the start fails or
    // when a selector never runs the main loop, as the about box does.
    bool checked = false;
    wxString title;
    // -1 means never read; only a real read can set it to zero.
    int docCount = -1;
    IntSize size{0, 0};
    bool profile = false;
    bool metadata = false;
    wxString suggestedName;
    wxString methodHelp;
    int codecs = 0;
    int64_t methods = 0;
    // Stays -1 until ~TestApp stores GetExitCallCount(). A 0 therefore shows the application
    // object was destroyed without any exit call, and -1 shows no TestApp was destroyed since the
    // reset.
    int exitCalls = -1;
    bool destroyed = false;
    int restartHints = 0;
    // The preview's hold on the image: inside the suspension, after it.
    bool heldInside = false, heldAfter = true;
    // These defaults, like heldInside, heldAfter and the two Save As flags, are the opposite of
    // what the tests expect, so a check that never ran fails instead of passing on defaults.
    bool renderingInside = true, renderingAfter = false;
    int runMode = -1;
    wxString aboutText;
    bool saveAsAfterMethodHint = true;
    bool saveAsAfterPlainUpdate = false;
    wxString undoAfterMethodHint;
    wxString titleAfterModify;
};

// Counts the hints that restart the preview.
class HintCounter : public wxView {
public:
    void OnDraw(wxDC*) override {}
    // Counts only hints whose flags equal kRestartPreview exactly. Null hints and other hint types
    // fail the dynamic_cast and are ignored.
    void OnUpdate(wxView*, wxObject* hint) override {
        auto* h = dynamic_cast<apUpdateViewHint*>(hint);
        if (h && h->m_flags == apUpdateViewHint::kRestartPreview) ++s_restartHints;
    }
    // Static because the counting view is a local in CheckSuspenderAndFrameView. It is zeroed
    // there before the view is attached.
    static int s_restartHints;
};
int HintCounter::s_restartHints = 0;
// Written by the application's queued check and its destructor, and read by the test body after
// host.End. SetUp resets it, and so does each run of the repeated test.
Seen s_seen;

// Runs inside the application before its start-up, where the settings
// store answers for the product. By default no update reminder or upgrade
// information is due (asked a minute ago: the reminder waits a day).
void NoReminderDue() {
    // The stored time is in seconds, hence the division of the millisecond clock.
    SetLastAskedCheckForUpdate(UpdateNowMs() / 1000 - 60);
    SetUpgradeData(0);
}
// Tests swap in captureless lambdas, which convert to this pointer type. SetUp and TearDown put
// the default back so an override cannot leak into the next test.
void (*s_beforeStart)() = NoReminderDue;

// Codecs and methods that record their destruction, registered after the
// start-up's own when asked.
bool s_registerRecorders = false;
// Fake codecs log through spec.log and RecordingMethod logs in its destructor, so the entries
// record the order of destruction.
formatstest::FakeLog s_destroyed;

// The extension doubles as the signature. Each call returns a newly allocated codec.
FormatCodec* RecordingCodec(const char* name, const char* extension) {
    formatstest::FakeSpec spec;
    spec.description = name;
    spec.extensions = extension;
    spec.signature = extension;
    spec.log = &s_destroyed;
    return new formatstest::FakeCodec(spec);
}
// Plain functions, because RegisterFormatCodec is given a function rather than a codec instance.
FormatCodec* FirstRecordingCodec() { return RecordingCodec("codec first", "rca"); }
FormatCodec* SecondRecordingCodec() { return RecordingCodec("codec second", "rcb"); }

class RecordingMethod : public testdoubles::TestMethod {
public:
    RecordingMethod(uint32_t id, const char* key) : TestMethod(Spec(id, key)) {}
    // Logs "method " plus the key, for example "method first", matching the names the shutdown
    // test expects.
    ~RecordingMethod() override { s_destroyed.deleted.push_back("method " + GetKey().utf8_string()); }

private:
    // Static so the base constructor can receive a filled spec from the member initializer list.
    static testdoubles::MethodSpec Spec(uint32_t id, const char* key) {
        testdoubles::MethodSpec spec;
        spec.id = id;
        spec.key = key;
        return spec;
    }
};

// Update checks reach no network: the query is recorded and fails.
class RecordingTransport : public UpdateTransport {
public:
    // Leaves the output string untouched and reports failure. Only the URL is kept, so the test
    // can inspect the query that would have gone out.
    bool Fetch(const std::string& url, std::string&) override {
        urls.push_back(url);
        return false;
    }
    std::vector<std::string> urls;
};

class TestApp : public Apx2App {
public:
    // Runs before Apx2App's destructor, so the count is read while the base object is still
    // intact.
    ~TestApp() override { s_seen.exitCalls = GetExitCallCount(); }

    // The order matters. The settings hook runs before the base start-up reads the settings. The
    // recorders are registered after the start-up's own registrations, so with last-first
    // destruction the log reads second, then first.
    bool OnInitApp() override {
        if (s_beforeStart) s_beforeStart();
        if (!Apx2App::OnInitApp()) return false;
        if (s_registerRecorders) {
            RegisterFormatCodec(FirstRecordingCodec);
            RegisterFormatCodec(SecondRecordingCodec);
            RegisterFilter(new RecordingMethod(FourCharCode("rma "), "first"), nullptr);
            RegisterFilter(new RecordingMethod(FourCharCode("rmb "), "second"), nullptr);
        }
        // Queued after the opening of the host image.
        CallAfter([this] {
            s_seen.checked = true;
            s_seen.title = GetMainFrame()->GetTitle();
            s_seen.docCount = GetDocumentCount();
            // With no current document, size, profile, metadata and suggested name keep their
            // reset values.
            if (FilterDoc* doc = GetCurrentDocument()) {
                s_seen.size = doc->GetImage().GetSize();
                s_seen.profile = doc->GetImage().GetSourceInfo().HasIccProfile();
                // The opening reads the description; the metadata comes with the full read.
                s_seen.metadata = doc->GetImage().ReadInfo(false) &&
                                  doc->GetImage().GetSourceInfo().GetMetadata() != nullptr;
                s_seen.suggestedName = doc->GetSuggestedOutputName().GetFullName();
            }
            s_seen.methodHelp = GetMethodOptionHelp();
            s_seen.codecs = static_cast<int>(GetFormatCodecs().Count());
            s_seen.methods = GetFilterCount();
            s_seen.runMode = GetRunMode();
            s_seen.aboutText = GetAboutText();
            CheckSuspenderAndFrameView();
            // Closing the main window ends the main loop, which lets the host's start call return.
            GetMainFrame()->Close();
        });
        return true;
    }

    // The inner suspender ends while the outer one still holds. The readings taken inside the
    // outer scope therefore show that ending an inner guard neither restarts rendering nor
    // releases the source.
    void CheckSuspenderAndFrameView() {
        // Lives on the stack, so it must be removed from the batch document before this function
        // returns.
        HintCounter counter;
        HintCounter::s_restartHints = 0;
        GetBatchDoc()->AddView(&counter);
        {
            PreviewSuspender outer;
            {
                PreviewSuspender inner;
            }
            s_seen.heldInside = GetMainFrame()->GetNavigator()->IsSourceHeld();
            s_seen.renderingInside = GetMainFrame()->GetNavigator()->IsRendering();
        }
        s_seen.heldAfter = GetMainFrame()->GetNavigator()->IsSourceHeld();
        s_seen.renderingAfter = GetMainFrame()->GetNavigator()->IsRendering();
        GetBatchDoc()->RemoveView(&counter);
        s_seen.restartHints = HintCounter::s_restartHints;

        // An Edit menu and Save As, as the main window has them.
        auto* menuBar = new wxMenuBar;
        auto* edit = new wxMenu;
        // Undo starts labelled "x", so any other label afterwards shows the frame view rewrote it.
        edit->Append(wxID_UNDO, "x");
        edit->Append(wxID_REDO, "y");
        auto* file = new wxMenu;
        file->Append(wxID_SAVEAS, "Save As");
        menuBar->Append(file, "File");
        menuBar->Append(edit, "Edit");
        GetMainFrame()->SetMenuBar(menuBar);
        // Disabled first, so a later enabled state shows the frame view refreshed the commands.
        menuBar->Enable(wxID_SAVEAS, false);
        apUpdateViewHint methodHint(apUpdateViewHint::kMethodChanged);
        // Called directly with a method hint, then with no hint at all, to compare what each kind
        // of update refreshes.
        GetMainFrame()->GetFrameView()->OnUpdate(nullptr, &methodHint);
        s_seen.saveAsAfterMethodHint = menuBar->IsEnabled(wxID_SAVEAS);
        s_seen.undoAfterMethodHint = menuBar->GetLabel(wxID_UNDO);
        GetMainFrame()->GetFrameView()->OnUpdate(nullptr, nullptr);
        s_seen.saveAsAfterPlainUpdate = menuBar->IsEnabled(wxID_SAVEAS);

        // The batch document's modified flag refreshes the title.
        GetMainFrame()->SetTitle("stale");
        GetBatchDoc()->Modify(true);
        s_seen.titleAfterModify = GetMainFrame()->GetTitle();
        // Clears the flag again before the queued check closes the window.
        GetBatchDoc()->Modify(false);
    }
};

// Factory handed to SetPluginAppFactory. It performs the toolkit's build-options check itself,
// since this program starts the toolkit through the host's call.
wxAppConsole* CreateTestApp() {
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Amplora Pro tests");
    return new TestApp;
}

// Ends every modal dialog at once (the about box).
class CloseModals : public wxModalDialogHook {
public:
    // Returning a value other than wxID_NONE keeps the dialog from showing and makes ShowModal
    // return that value.
    int Enter(wxDialog*) override {
        ++shown;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
    int shown = 0;
};

// Uses the two-pass pattern of lcms: the first save with a null buffer only reports the size, and
// the second fills a buffer of that size.
std::vector<uint8_t> SrgbProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Modes other than RGB get one channel instead of three. The image is always 8-bit at 40 by 24.
HostDocument Document(int16_t mode = plugInModeRGBColor) {
    HostDocument document = protest::MakeDocument(mode, 8, mode == plugInModeRGBColor ? 3 : 1, 40, 24);
    document.name = "Harbour.tif";
    document.iccProfile = SrgbProfile();
    // Gives the document XMP metadata, so the full read in the queued check finds some.
    const std::string xmp =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>image/tiff</dc:format></rdf:Description>"
        "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    document.xmp.assign(xmp.begin(), xmp.end());
    return document;
}

// Answers every modal dialog at once and keeps what each one said.
class AnswerModals : public wxModalDialogHook {
public:
    // The update reminder gets a fixed label so tests can find it. Every dialog returns the chosen
    // answer at once and is never shown.
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            texts.push_back(box->GetMessage());
        else if (dynamic_cast<hlAskUpdateDialog*>(dialog))
            texts.push_back("update reminder");
        else
            texts.push_back(dialog->GetTitle());
        return answer;
    }
    void Exit(wxDialog*) override {}
    int answer = wxID_NO;
    std::vector<wxString> texts;
};

class AppTest : public ::testing::Test {
protected:
    // Remembers the previous factory and resets every global the application writes. Only then
    // does it register the hook, so no leftover state reaches this test.
    void SetUp() override {
        m_previous = SetPluginAppFactory(CreateTestApp);
        s_seen = Seen();
        s_beforeStart = NoReminderDue;
        s_registerRecorders = false;
        s_destroyed = formatstest::FakeLog();
        m_modals.Register();
    }
    // Undoes SetUp in reverse order and restores the default settings hook.
    void TearDown() override {
        m_modals.Unregister();
        s_beforeStart = NoReminderDue;
        SetPluginAppFactory(m_previous);
    }

    PluginAppFactory m_previous = nullptr;
    AnswerModals m_modals;
};

TEST_F(AppTest, ExportOpensTheHostImageAndShutsDownInOrderTwice) {
    // Two full starts in one process show that shutdown leaves nothing behind that would break the
    // second start.
    for (int run = 0; run < 2; ++run) {
        s_seen = Seen();
        StandInHost host(Document(), HostOptions());
        for (int16_t selector : {exportSelectorPrepare, exportSelectorStart})
            EXPECT_EQ(host.Call(Entry, selector), noErr) << run;
        EXPECT_EQ(host.Call(Entry, exportSelectorContinue), noErr);
        EXPECT_EQ(host.Call(Entry, exportSelectorFinish), noErr);
        host.End();
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();

        ASSERT_TRUE(s_seen.checked) << run;
        EXPECT_EQ(s_seen.title, "Halvaro Amplora Pro 3.5 Exporter");
        EXPECT_EQ(s_seen.docCount, 1);
        EXPECT_EQ(s_seen.size.width, 40);
        EXPECT_EQ(s_seen.size.height, 24);
        EXPECT_TRUE(s_seen.profile);
        EXPECT_TRUE(s_seen.metadata);
        EXPECT_EQ(s_seen.suggestedName, "Harbour.tif");
        // The host image, six file formats and the in-memory one.
        EXPECT_EQ(s_seen.codecs, 8);
        // Eleven resizing methods; the help test counts the same eleven.
        EXPECT_EQ(s_seen.methods, 11);
        EXPECT_EQ(s_seen.exitCalls, 1);
        EXPECT_EQ(s_seen.runMode, 1);  // no arguments
        EXPECT_EQ(s_seen.aboutText, "Amplora Pro 3 3.5\nBuild date: Feb 26 2014");
        // Nested guards: the preview restarts once, when the outer one ends,
        // through the navigator alone; other views are not told.
        EXPECT_EQ(s_seen.restartHints, 0);
        EXPECT_FALSE(s_seen.renderingInside);
        EXPECT_TRUE(s_seen.renderingAfter);
        EXPECT_TRUE(s_seen.heldInside) << "a save's image is drawn from meanwhile";
        EXPECT_FALSE(s_seen.heldAfter);
        // A method hint refreshes the Undo label only; no hint refreshes the commands too.
        EXPECT_NE(s_seen.undoAfterMethodHint, "x");
        EXPECT_FALSE(s_seen.saveAsAfterMethodHint);
        EXPECT_TRUE(s_seen.saveAsAfterPlainUpdate);
        EXPECT_EQ(s_seen.titleAfterModify, "Halvaro Amplora Pro 3.5 Exporter");
        // Everything registered at start is gone again.
        EXPECT_EQ(GetFormatCodecs().Count(), 0);
        EXPECT_EQ(GetFilterCount(), 0);
        EXPECT_EQ(GetPluginContext(), nullptr);
    }
}

TEST_F(AppTest, ShutdownDestroysCodecsThenMethodsLastFirst) {
    s_registerRecorders = true;
    StandInHost host(Document(), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorStart), noErr);
    host.End();
    ASSERT_TRUE(s_seen.checked);
    EXPECT_EQ(s_seen.exitCalls, 1);
    const std::vector<std::string> expected = {"codec second", "codec first", "method second", "method first"};
    EXPECT_EQ(s_destroyed.deleted, expected);
    // gtest builds the failure message only when the check fails, so texts[0] is read only when at
    // least one text exists.
    EXPECT_TRUE(m_modals.texts.empty()) << m_modals.texts[0];
}

TEST_F(AppTest, DueReminderAnsweredYesRunsTheCheckOnceTheLoopRuns) {
    RecordingTransport transport;
    UpdateTransport* previous = SetUpdateTransport(&transport);
    // Both times are zero, so the reminder is due and a check counts as never having run.
    s_beforeStart = [] {
        SetLastAskedCheckForUpdate(0);
        SetLastCheckForUpdate(0);
    };
    m_modals.answer = wxID_YES;
    StandInHost host(Document(), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorStart), noErr);
    host.End();
    // Restored before the ASSERTs, so an early return cannot leave the local transport installed
    // after it is destroyed.
    SetUpdateTransport(previous);

    ASSERT_TRUE(s_seen.checked);
    ASSERT_FALSE(m_modals.texts.empty());
    EXPECT_EQ(m_modals.texts[0], "update reminder");
    // The running application's name and version go with the query.
    ASSERT_EQ(transport.urls.size(), 1u);
    EXPECT_NE(transport.urls[0].find("Amplora"), std::string::npos) << transport.urls[0];
    EXPECT_NE(transport.urls[0].find("3.5.0"), std::string::npos) << transport.urls[0];
}

TEST_F(AppTest, UpgradeInformationFallsBackToTheSuccessorNote) {
    s_beforeStart = [] {
        SetLastAskedCheckForUpdate(UpdateNowMs() / 1000 - 60);  // no reminder
        SetUpgradeData(1);             // upgrade information due
        // Empty upgrade information, so the shown note must come from the successor fallback text.
        SetUpgradeInfo(wxString());
    };
    StandInHost host(Document(), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorStart), noErr);
    host.End();
    ASSERT_EQ(m_modals.texts.size(), 1u);
    EXPECT_TRUE(m_modals.texts[0].StartsWith("Note: Amplora Pro 4 is now available! This is the successor to Amplora Pro 3"))
        << m_modals.texts[0];
}

TEST_F(AppTest, MethodHelpListsElevenMethodsWithOneDefault) {
    StandInHost host(Document(), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorStart), noErr);
    host.End();
    ASSERT_TRUE(s_seen.checked);
    const wxString& help = s_seen.methodHelp;
    EXPECT_TRUE(help.StartsWith("Resizing method that will be used. Can be:\n"));
    // Twelve newlines: the header line plus one line for each of the eleven methods, each ending
    // in a newline.
    EXPECT_EQ(help.Freq('\n'), 12u);
    size_t defaults = 0;
    // Searching again from at + 1 counts every occurrence, not just the first one.
    for (size_t at = help.find(" [Default]"); at != wxString::npos; at = help.find(" [Default]", at + 1)) ++defaults;
    EXPECT_EQ(defaults, 1u);
    // The last method line ends either with a closing parenthesis or with the default marker.
    EXPECT_TRUE(help.EndsWith(")\n") || help.EndsWith("[Default]\n")) << help;
}

TEST_F(AppTest, UnsupportedModeShowsNoWindow) {
    // Indexed colour is rejected with exportBadMode before any window is created, so nothing is
    // queued, exit is never called and no codec stays registered.
    StandInHost host(protest::MakeDocument(plugInModeIndexedColor, 8, 1), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorStart), exportBadMode);
    host.End();
    EXPECT_FALSE(s_seen.checked);
    EXPECT_EQ(s_seen.exitCalls, 0);
    EXPECT_EQ(GetFormatCodecs().Count(), 0);
}

TEST_F(AppTest, AboutShowsTheBoxWithoutMainLoopOrExit) {
    CloseModals hook;
    hook.Register();
    StandInHost host(Document(), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorAbout), noErr);
    host.End();
    hook.Unregister();
    // The hook cancels the about box, so it counts exactly one modal without blocking. Neither the
    // queued check nor an exit call runs.
    EXPECT_EQ(hook.shown, 1);
    EXPECT_FALSE(s_seen.checked);
    EXPECT_EQ(s_seen.exitCalls, 0);
    EXPECT_TRUE(host.Faults().empty()) << host.Summary();
}

}  // namespace
