/*
 * Checks how LoadProcessingSettings reads the thread counts and priority names written under
 * /Processing/ in the product config, and how PriorityClassOf maps priority names to numbers.
 */
#include <gtest/gtest.h>
#include <wx/config.h>

#include <memory>

#include "common/processingsettings.h"
#include "libs/wxkr/settings.h"
#include "pro/preferences.h"

TEST(ProcessingSettings, PrioritiesCompareCaseSensitivelyAndNegativeCountsAreAutomatic) {
    {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        ASSERT_TRUE(config);
        config->SetPath("/Processing/");
        config->Write("PreviewThreads", -3L);
        config->Write("SaveThreads", 4L);
        config->Write("PreviewPriority", "normal");
        config->Write("SavePriority", "High");
    }
    // Seeded to 7 so the expected 0 shows that the stored -3 was read and turned into 0, not
    // skipped. Likewise "normal" in lower case gives 1, not 3.
    s_previewThreads = 7;
    LoadProcessingSettings();
    EXPECT_EQ(s_previewThreads, 0);
    EXPECT_EQ(s_saveThreads, 4);
    EXPECT_EQ(s_previewPriority, 1);
    EXPECT_EQ(s_savePriority, 5);
    {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        config->DeleteGroup("/Processing");
    }
    s_saveThreads = 2;
    LoadProcessingSettings();
    EXPECT_EQ(s_saveThreads, 2);  // absent: unchanged
    EXPECT_EQ(s_savePriority, 1);
}

TEST(ProcessingSettings, PriorityTexts) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"Low", 1}, {"Normal", 3}, {"High", 5}, {"high", 1}, {"", 1}, {"Normal ", 1}};
    for (const auto& c : cases) EXPECT_EQ(PriorityClassOf(c.text), c.expected) << c.text;
}
