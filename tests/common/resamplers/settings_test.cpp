// Setting values, sets of values, their checksum and their command-line text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "base/checksum.h"
#include "common/resamplers/filtersettings.h"
#include "tests/common/resamplers/engine_fixture.h"

namespace {

// Index of each row in the classic and Tessel tables.
enum { kUsm = 0, kIntensity = 1, kRadius = 2, kHeading = 3, kDetail = 4, kAntiAlias = 7 };

std::unique_ptr<RowSettings> Classic(bool usmOn, float intensity, float radius) {
    auto s = std::make_unique<RowSettings>(kClassicSettings, kClassicSettingCount);
    s->GetSettingValue(kUsm)->Set(usmOn ? kSettingOn : kSettingOff, usmOn ? 1.0f : 0.0f);
    s->GetSettingValue(kIntensity)->SetValue(intensity);
    s->GetSettingValue(kRadius)->SetValue(radius);
    return s;
}

// Counts notifications.
class CountingValue : public apMethodSettingValue {
public:
    CountingValue(const FilterSettingInfo* info, float value, int32_t state)
        : apMethodSettingValue(info, value, state) {}
    void OnValueChanged(int32_t, float) override { ++notified; }
    int notified = 0;
};

}  // namespace

TEST(SettingValueTest, IsEqualComparesStatesThenNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t stateA;
        float valueA;
        int32_t stateB;
        float valueB;
        bool equal;
    } cases[] = {
        {0, 3, 0, 5, true},   // both off: numbers do not matter
        {1, 3, 2, 3, false},  // states differ
        {1, 3, 1, 3, true},  {1, 3, 1, 4, false},     {2, 7, 2, 7, true},
        {0, 3, 1, 3, false}, {1, nan, 1, nan, false}, {0, nan, 0, nan, true},
    };
    for (const Case& c : cases) {
        const apMethodSettingValue a(nullptr, c.valueA, c.stateA), b(nullptr, c.valueB, c.stateB);
        EXPECT_EQ(a.IsEqual(b), c.equal)
            << c.stateA << "/" << c.valueA << " vs " << c.stateB << "/" << c.valueB;
    }
}

TEST(SettingValueTest, SetNotifiesAndSingleFieldSettersDoNot) {
    CountingValue v(&kClassicSettings[kRadius], 1, kSettingOn);
    v.SetValue(2);
    v.SetState(kSettingOff);
    EXPECT_EQ(v.notified, 0);
    v.Set(kSettingOn, 3);
    EXPECT_EQ(v.notified, 1);
    EXPECT_EQ(v.GetState(), kSettingOn);
    EXPECT_EQ(v.GetValue(), 3);
    const apMethodSettingValue copy(v);
    EXPECT_EQ(copy.GetInfo(), &kClassicSettings[kRadius]);
    EXPECT_TRUE(copy.IsEqual(v));
}

TEST(MethodSettingsTest, AccessorsOutOfRangeAndLookupByKey) {
    std::unique_ptr<RowSettings> owner = Classic(true, 1.5f, 2.5f);
    RowSettings& s = *owner;
    EXPECT_EQ(s.GetValueAt(3), 0.0f);
    EXPECT_EQ(s.GetValueState(3), 0);
    EXPECT_EQ(s.GetValueAt(-1), 0.0f);
    EXPECT_EQ(s.GetSettingValue(3), nullptr);

    // Keys are compared ignoring ASCII case.
    EXPECT_EQ(s.GetFloatValue("RA"), 2.5f);
    EXPECT_EQ(s.GetFloatValue("radius"), 0.0f);  // a long key is no short key
    EXPECT_TRUE(s.GetBoolValue("NoUsm"));
    EXPECT_FALSE(s.GetBoolValue("xx"));
    // On with a number other than 1 is not true; off is never true.
    s.GetSettingValue(kUsm)->SetValue(0.5f);
    EXPECT_FALSE(s.GetBoolValue("nousm"));
    s.GetSettingValue(kUsm)->Set(kSettingOff, 1.0f);
    EXPECT_FALSE(s.GetBoolValue("nousm"));

    // Only ASCII letters fold: a dotless or dotted Turkish i matches nothing.
    EXPECT_EQ(s.GetFloatValue(wxString::FromUTF8("\xC4\xB0N")), 0.0f);
    EXPECT_TRUE(EqualsIgnoringAsciiCase("Photo - SOFT", "photo - soft"));
    EXPECT_FALSE(
        EqualsIgnoringAsciiCase(wxString::FromUTF8("\xC3\x84"), wxString::FromUTF8("\xC3\xA4")));

    std::unique_ptr<RowSettings> sameOwner = Classic(true, 1.5f, 2.5f);
    RowSettings& same = *sameOwner;
    same.GetSettingValue(kUsm)->Set(kSettingOff, 7.0f);
    EXPECT_TRUE(s.HasSameValues(same));
    same.GetSettingValue(kRadius)->SetValue(3.0f);
    EXPECT_FALSE(s.HasSameValues(same));
    RowSettings shorter(kClassicSettings, 2);
    EXPECT_FALSE(shorter.HasSameValues(s));
}

TEST(MethodSettingsTest, ChecksumCoversOnlyValuesThatAreOn) {
    RowSettings none(kClassicSettings, kClassicSettingCount);
    for (int i = 0; i < 3; ++i) none.GetSettingValue(i)->SetState(kSettingOff);
    EXPECT_EQ(none.GetChecksum(), 0u);
    EXPECT_EQ(RowSettings(kClassicSettings, 0).GetChecksum(), 0u);

    std::unique_ptr<RowSettings> owner = Classic(true, 1, 2.5f);
    RowSettings& s = *owner;
    const uint32_t before = s.GetChecksum();
    // A value in state 0 may change freely.
    s.GetSettingValue(kIntensity)->SetState(kSettingOff);
    const uint32_t withOff = s.GetChecksum();
    s.GetSettingValue(kIntensity)->SetValue(4);
    EXPECT_EQ(s.GetChecksum(), withOff);
    // A value in state 1 changes it; so does the undetermined state leaving it out.
    s.GetSettingValue(kRadius)->SetValue(3);
    EXPECT_NE(s.GetChecksum(), withOff);
    EXPECT_NE(before, withOff);
    s.GetSettingValue(kRadius)->SetState(kSettingUndetermined);
    EXPECT_NE(s.GetChecksum(), withOff);

    // The accumulation: start 0, then the 4 bytes of each float that is on.
    RowSettings one(kClassicSettings, 1);
    one.GetSettingValue(0)->Set(kSettingOn, 1.0f);
    ChecksumAccumulator expected(0);
    const float v = 1.0f;
    expected.Add(&v, 4);
    EXPECT_EQ(one.GetChecksum(), expected.Value());
}

TEST(CommandLineTest, WritesShortAndLongForms) {
    EXPECT_EQ(Classic(true, 1, 2.5f)->ToCommandLine(false), "-in 1 -ra 2.5");
    EXPECT_EQ(Classic(true, 1, 2.5f)->ToCommandLine(true), "--intensity=1 --radius=2.5");
    EXPECT_EQ(Classic(false, 1, 2.5f)->ToCommandLine(false), "-nousm -in 1 -ra 2.5");
    EXPECT_EQ(Classic(false, 0.12345f, 10)->ToCommandLine(true),
              "--disable-unsharpmasking --intensity=0.1235 --radius=10");

    // A switch that is on with a number other than 1 is written as off.
    std::unique_ptr<RowSettings> half = Classic(true, 0, 0.5f);
    half->GetSettingValue(kUsm)->SetValue(0.5f);
    EXPECT_EQ(half->ToCommandLine(false), "-nousm -in 0 -ra 0.5");

    // Numbers whatever their state; the boolean number as 0 or 1; no heading.
    RowSettings tessel(kTesselSettings, kTesselSettingCount, 1.0f);
    tessel.GetSettingValue(kIntensity)->SetState(kSettingOff);
    tessel.GetSettingValue(kDetail)->SetValue(33.3f);
    EXPECT_EQ(tessel.ToCommandLine(false), "-in 1 -ra 1 -de 33.3 -st 1 -se 1 -aa 1");
    tessel.GetSettingValue(kAntiAlias)->SetState(kSettingOff);
    EXPECT_EQ(
        tessel.ToCommandLine(true),
        "--intensity=1 --radius=1 --detail=33.3 --strength=1 --sensitivity=1 --anti-aliasing=0");
}

TEST(CommandLineTest, ReadsTheTextsOfTheExamples) {
    struct Case {
        const char* text;
        bool usmOn;
        float intensity, radius;
    } cases[] = {
        {"-in 1 -ra 2.5", true, 1, 2.5f},
        {"-ra 12", true, 3, 10},      // clamped to the maximum
        {"--radius=-3", true, 3, 0},  // and to the minimum
        {"-ra -3", true, 3, 0},
        {"-ra=4", true, 3, 4},
        {"-ra4", true, 3, 4},
        {"--intensity=0.25 -ra 2", true, 0.25f, 2},
        {"-in 2,5", true, 3, 7},        // not a number: that value stays
        {"-ra nan -in 1", true, 1, 7},  // non-finite numbers are refused
        {"-ra inf", true, 3, 7},
        {"-ra -inf", true, 3, 7},
        {"-ra 1e999", true, 3, 7},
        {"-ra 0x10", true, 3, 7},
        {"", true, 3, 7},  // every switch on, no number changed
    };
    for (const Case& c : cases) {
        std::unique_ptr<RowSettings> owner = Classic(false, 3, 7);
        RowSettings& s = *owner;
        EXPECT_TRUE(s.FromCommandLine(c.text)) << c.text;
        EXPECT_EQ(s.GetBoolValue("nousm"), c.usmOn) << c.text;
        EXPECT_EQ(s.GetValueAt(kUsm), 1.0f) << c.text;
        EXPECT_EQ(s.GetValueAt(kIntensity), c.intensity) << c.text;
        EXPECT_EQ(s.GetValueAt(kRadius), c.radius) << c.text;
    }

    // The boolean number of the Tessel set.
    struct BoolCase {
        const char* text;
        float expected;
    } boolCases[] = {
        {"-aa 0.7", 0}, {"-aa 1.2", 1}, {"-aa 1", 1}, {"--anti-aliasing=0", 0}, {"-aa -5", 0}};
    for (const BoolCase& c : boolCases) {
        RowSettings s(kTesselSettings, kTesselSettingCount, 0.5f);
        ASSERT_TRUE(s.FromCommandLine(c.text)) << c.text;
        EXPECT_EQ(s.GetValueAt(kAntiAlias), c.expected) << c.text;
        EXPECT_EQ(s.GetValueState(kAntiAlias), kSettingOn) << c.text;
        EXPECT_EQ(s.GetValueAt(kHeading), 0.5f) << c.text;
    }
}

TEST(CommandLineTest, SwitchOffTurnsItsValuesOffAndNotifies) {
    RowSettings s(kTesselSettings, 0);
    CountingValue* values[kTesselSettingCount];
    for (int i = 0; i < kTesselSettingCount; ++i) {
        values[i] = new CountingValue(&kTesselSettings[i], 2.0f, kSettingOn);
        s.AppendValue(values[i]);
    }
    ASSERT_TRUE(s.FromCommandLine("-nousm -in 4"));
    // The switch: state 0 with notification, then value 0.
    EXPECT_EQ(values[kUsm]->GetState(), kSettingOff);
    EXPECT_EQ(values[kUsm]->GetValue(), 0.0f);
    EXPECT_EQ(values[kUsm]->notified, 1);
    // The values it governs keep their numbers (a given number still applies).
    EXPECT_EQ(values[kIntensity]->GetState(), kSettingOff);
    EXPECT_EQ(values[kIntensity]->GetValue(), 4.0f);
    EXPECT_EQ(values[kRadius]->GetState(), kSettingOff);
    EXPECT_EQ(values[kRadius]->GetValue(), 2.0f);
    EXPECT_EQ(values[kRadius]->notified, 1);
    // Beyond the heading nothing changes.
    for (int i = kHeading; i < kTesselSettingCount; ++i) {
        EXPECT_EQ(values[i]->GetState(), kSettingOn) << i;
        EXPECT_EQ(values[i]->notified, 0) << i;
    }

    // Absent, the switch comes back on (with notification) and gets 1.
    ASSERT_TRUE(s.FromCommandLine(""));
    EXPECT_EQ(values[kUsm]->GetState(), kSettingOn);
    EXPECT_EQ(values[kUsm]->GetValue(), 1.0f);
    EXPECT_EQ(values[kUsm]->notified, 2);
    // So do the values it governs, numbers kept; beyond the heading nothing.
    for (int i : {kIntensity, kRadius}) {
        EXPECT_EQ(values[i]->GetState(), kSettingOn) << i;
        EXPECT_EQ(values[i]->notified, 2) << i;
    }
    EXPECT_EQ(values[kIntensity]->GetValue(), 4.0f);
    for (int i = kHeading; i < kTesselSettingCount; ++i) EXPECT_EQ(values[i]->notified, 0) << i;
}

TEST(CommandLineTest, ValuesTheSwitchTurnsBackOnCountInTheChecksum) {
    // Two documents that start without unsharp masking and then take texts
    // differing only in the radius must not share a preview key.
    std::unique_ptr<RowSettings> a = Classic(false, 1, 2.5f), b = Classic(false, 1, 2.5f);
    for (RowSettings* s : {a.get(), b.get()})
        for (int i : {kIntensity, kRadius}) s->GetSettingValue(i)->SetState(kSettingOff);
    ASSERT_TRUE(a->FromCommandLine("-in 1 -ra 2"));
    ASSERT_TRUE(b->FromCommandLine("-in 1 -ra 3"));
    EXPECT_TRUE(a->GetBoolValue("nousm"));
    EXPECT_NE(a->GetChecksum(), b->GetChecksum());
    EXPECT_FALSE(a->HasSameValues(*b));
    // The stored text is unchanged by the round trip.
    EXPECT_EQ(a->ToCommandLine(false), "-in 1 -ra 2");
}

TEST(CommandLineTest, RejectedTextChangesNothing) {
    CapturedMessages captured;
    for (const char* text : {"-xx 1", "-in 1 --bogus", "/in 1", "-ra", "-in 1 stray", "--radius"}) {
        std::unique_ptr<RowSettings> owner = Classic(false, 3, 7), before = Classic(false, 3, 7);
        RowSettings& s = *owner;
        captured.messages.clear();
        EXPECT_FALSE(s.FromCommandLine(text)) << text;
        EXPECT_TRUE(s.HasSameValues(*before)) << text;
        EXPECT_EQ(s.GetValueAt(kUsm), 0.0f) << text;
        EXPECT_FALSE(captured.messages.empty()) << text;
    }
}

TEST(CommandLineTest, RoundTripKeepsValuesWithFourDecimals) {
    // Values from the whole range of each row, in steps that need up to four
    // decimals.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 200; ++round) {
        for (bool longForm : {false, true}) {
            const FilterSettingInfo* rows = round % 2 ? kTesselXLSettings : kTesselSettings;
            const int count = round % 2 ? kTesselXLSettingCount : kTesselSettingCount;
            RowSettings s(rows, count);
            for (int i = 0; i < count; ++i) {
                apMethodSettingValue* v = s.GetSettingValue(i);
                if (rows[i].type == kSettingSwitch) {
                    const bool on = next(2) == 1;
                    v->Set(on ? kSettingOn : kSettingOff, on ? 1.0f : 0.0f);
                } else if (rows[i].type == kSettingNumber) {
                    const uint32_t steps = static_cast<uint32_t>(rows[i].maximum) * 10000u;
                    v->SetValue(static_cast<float>(next(steps + 1) / 10000.0));
                } else if (rows[i].type == kSettingBoolNumber) {
                    v->SetValue(static_cast<float>(next(2)));
                }
            }
            RowSettings back(rows, count, 99.0f);
            ASSERT_TRUE(back.FromCommandLine(s.ToCommandLine(longForm)));
            for (int i = 0; i < count; ++i) {
                if (rows[i].type == kSettingHeading) continue;
                EXPECT_EQ(back.GetValueAt(i), s.GetValueAt(i))
                    << s.ToCommandLine(longForm) << " row " << i;
            }
        }
    }
}
