// The main window's tool table in its modes, and showing and hiding the bar.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <string>

#include "pro/mainframe.h"
#include "pro/toolbar.h"
#include "tests/support/gui_support.h"

namespace {

TEST(MainToolBarTest, ToolTableFollowsTheModes) {
    struct Case {
        ToolBarModes modes;
        bool hasOpen;
        const char* saveLabel;
    };
    const Case cases[] = {
        {{false, true, false}, true, ""},       // on its own
        {{true, false, false}, false, "Save"},  // inside the host
        {{true, true, true}, true, "Save"},     // host record, normal mode, Auto Preview on
    };
    for (const Case& c : cases) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Tools", wxPoint(0, 0), wxSize(700, 300));
        krToolBar* toolbar = CreateMainToolBar(frame, 32, c.modes);
        EXPECT_EQ(frame->GetToolBar(), toolbar);
        EXPECT_EQ(toolbar->FindById(kToolOpen) != nullptr, c.hasOpen);
        ASSERT_NE(toolbar->FindById(kToolSave), nullptr);
        EXPECT_EQ(toolbar->FindById(kToolSave)->GetLabel(), c.saveLabel);
        EXPECT_EQ(toolbar->GetToolShortHelp(kToolSave), "Resizes and saves the image");
        EXPECT_EQ(toolbar->GetToolEnabled(kToolPreview), !c.modes.autoPreview);
        EXPECT_EQ(toolbar->GetToolPos(kToolPreview), toolbar->GetToolPos(kToolSave) + 2);  // after a separator
        EXPECT_NE(toolbar->FindById(krToolBar::kLinksToolId), nullptr);
        for (int id : {kToolPreferences, kToolHelp, kToolAbout}) EXPECT_NE(toolbar->FindById(id), nullptr) << id;
        frame->Destroy();
    }
    testsupport::PumpEvents(20);
}

TEST(MainToolBarTest, ShownAtTheThreeSizesAndHidden) {
    for (int size : {16, 32, 64}) {
        auto* frame = new MainFrame(nullptr);
        frame->SetSize(wxRect(0, 0, 700, 160));
        frame->ShowToolBar(true, size);
        auto* toolbar = dynamic_cast<krToolBar*>(frame->GetToolBar());
        ASSERT_NE(toolbar, nullptr);
        EXPECT_EQ(toolbar->GetToolBitmapSize(), wxSize(size, size));
        EXPECT_EQ(toolbar->ShowsLabels(), size > 16);
        EXPECT_EQ(toolbar->FindById(kToolAbout)->GetNormalBitmap().GetHeight(), size);
        frame->ShowToolBar(true, 8);  // already there: kept
        EXPECT_EQ(frame->GetToolBar(), toolbar);
        frame->Show();
        testsupport::PumpEvents(200);
        frame->Refresh();
        frame->Update();
        testsupport::SaveScreenshot(frame, "toolbar-" + std::to_string(size));
        frame->ShowToolBar(false, 0);
        EXPECT_EQ(frame->GetToolBar(), nullptr);
        frame->Destroy();
        testsupport::PumpEvents(20);
    }
}

}  // namespace
