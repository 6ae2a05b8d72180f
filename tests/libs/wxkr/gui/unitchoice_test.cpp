#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <memory>

#include "libs/wxkr/units.h"

namespace {

class UnitChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { m_frame = new wxFrame(nullptr, wxID_ANY, "units"); }
    void TearDown() override { delete m_frame; }

    static std::vector<wxString> Items(wxChoice* choice) {
        std::vector<wxString> items;
        for (unsigned i = 0; i < choice->GetCount(); ++i) items.push_back(choice->GetString(i));
        return items;
    }

    wxFrame* m_frame = nullptr;
};

TEST_F(UnitChoiceTest, CreatedControlsListTheKindsUnits) {
    wxChoice* pixels = CreatePixelUnitChoice(m_frame, wxID_ANY, true);
    EXPECT_EQ(pixels->GetName(), "choice");
    EXPECT_EQ(Items(pixels), (std::vector<wxString>{"pixels", "percent"}));
    EXPECT_EQ(GetPixelUnitChoice(pixels), kUnitPixels);

    wxChoice* lengths = CreateLengthUnitChoice(m_frame, wxID_ANY, false);
    EXPECT_EQ(Items(lengths), (std::vector<wxString>{"mm", "cm", "inch", "pica", "point"}));
    EXPECT_EQ(GetLengthUnitChoice(lengths), kUnitInch);

    wxChoice* densities = CreateDensityUnitChoice(m_frame, 123, true);
    EXPECT_EQ(densities->GetId(), 123);
    EXPECT_EQ(Items(densities), (std::vector<wxString>{"dots per inch", "dots per cm", "percent"}));
    EXPECT_EQ(GetDensityUnitChoice(densities), kUnitDotsPerInch);

    // A kind outside 0..2 lists the pixel units.
    EXPECT_EQ(Items(CreateUnitChoice(m_frame, wxID_ANY, false, 7)), std::vector<wxString>{"pixels"});
}

TEST_F(UnitChoiceTest, SettingAndGettingUnits) {
    wxChoice* lengths = CreateLengthUnitChoice(m_frame, wxID_ANY, true);
    SetLengthUnitChoice(lengths, kUnitCentimetre);
    EXPECT_EQ(lengths->GetSelection(), 1);
    EXPECT_EQ(GetLengthUnitChoice(lengths), kUnitCentimetre);
    SetLengthUnitChoice(lengths, kUnitPrintPercent);
    EXPECT_EQ(GetLengthUnitChoice(lengths), kUnitPrintPercent);
    SetUnitChoice(lengths, kUnitDotsPerInch, kLengthKind);  // another kind: the default
    EXPECT_EQ(GetLengthUnitChoice(lengths), kUnitInch);
    SetUnitChoice(lengths, kUnitNone, kLengthKind);
    EXPECT_EQ(lengths->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(GetLengthUnitChoice(lengths), kUnitNone);
    EXPECT_EQ(GetUnitChoice(nullptr, kLengthKind), kUnitNone);

    // A percent unit on a control without a percent item changes nothing.
    wxChoice* pixels = CreatePixelUnitChoice(m_frame, wxID_ANY, false);
    SetUnitChoice(pixels, kUnitPercent, kPixelKind);
    EXPECT_EQ(GetPixelUnitChoice(pixels), kUnitPixels);

    wxChoice* densities = CreateDensityUnitChoice(m_frame, wxID_ANY, true);
    SetDensityUnitChoice(densities, kUnitDensityPercent);
    EXPECT_EQ(GetDensityUnitChoice(densities), kUnitDensityPercent);
    EXPECT_EQ(GetUnitChoice(densities, kResolutionKind), kUnitDensityPercent);
    SetDensityUnitChoice(densities, kUnitInch);  // no resolution: dots per inch
    EXPECT_EQ(GetDensityUnitChoice(densities), kUnitDotsPerInch);
    SetUnitChoice(densities, kUnitDotsPerCentimetre, kResolutionKind);
    EXPECT_EQ(densities->GetSelection(), 1);
    densities->SetSelection(wxNOT_FOUND);
    EXPECT_EQ(GetDensityUnitChoice(densities), kUnitNone);

    // Items past the last unit code give the kind's default.
    wxChoice* extra = CreateDensityUnitChoice(m_frame, wxID_ANY, true);
    extra->Append("other");
    extra->SetSelection(3);
    EXPECT_EQ(GetUnitChoice(extra, kResolutionKind), kUnitDotsPerInch);
    EXPECT_EQ(GetDensityUnitChoice(extra), kUnitDotsPerInch);
}

}  // namespace
