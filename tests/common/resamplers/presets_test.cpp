// Presets of a method: lists, lookup, the default preset, custom presets and
// their storage in the product's settings.
#include <gtest/gtest.h>
#include <wx/arrstr.h>

#include <memory>
#include <vector>

#include "common/resamplers/filter.h"
#include "tests/common/resamplers/engine_fixture.h"

using testdoubles::MethodSpec;
using testdoubles::TestMethod;

namespace {

std::vector<wxString> Names(const PresetList& list) {
    std::vector<wxString> names;
    for (const apMethodPreset* p : list) names.push_back(p->GetName());
    return names;
}

// The list returned by GetAllPresets is a temporary that lives to the end of the full expression,
// so Names reads it before it is freed.
std::vector<wxString> AllNames(const Filter* method) { return Names(*method->GetAllPresets()); }

// A method with the Tessel rows and four built-in presets given as command-line text; "Hidden"
// carries only the built-in flag and, as the tests show, is listed but not enabled.
MethodSpec TesselLike() {
    MethodSpec spec;
    spec.id = FourCharCode("tess");
    spec.key = "tessel";
    spec.rows = kTesselSettings;
    spec.rowCount = kTesselSettingCount;
    spec.presets = {{L"Photo - Soft", L"-in 1 -ra 2 -de 10"},
                    {L"Photo - Sharp", L"-in 3 -ra 1 -de 20"},
                    {L"Text", L"-nousm -de 0 -aa 1"},
                    {L"Hidden", L"-in 5", kPresetBuiltIn}};
    return spec;
}

}  // namespace

using PresetTest = EngineTest;

// A preset built straight from a method is flagged enabled and built in, and holds one value per
// row definition, all on with 0.
TEST_F(PresetTest, NewPresetHasOneValueOnPerDefinition) {
    TestMethod* method = Register(TesselLike());
    apMethodPreset preset(method, "Mine");
    EXPECT_EQ(preset.GetFlags(), kPresetEnabled | kPresetBuiltIn);
    EXPECT_EQ(preset.GetIndex(), method->GetIndex());
    ASSERT_EQ(preset.GetValueCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(preset.GetValueState(i), kSettingOn);
        EXPECT_EQ(preset.GetValueAt(i), 0.0f);
        EXPECT_EQ(preset.GetSettingValue(i)->GetInfo(), &kTesselSettings[i]);
    }
}

// All presets list the built-in ones in definition order, then custom ones, then "Custom-made"
// last. Lookup by name ignores case.
TEST_F(PresetTest, ListsLookupAndCustomMade) {
    TestMethod* method = Register(TesselLike());
    method->AddCustomPreset(new apMethodPreset(method, "Mine"));
    EXPECT_EQ(AllNames(method), (std::vector<wxString>{"Photo - Soft", "Photo - Sharp", "Text",
                                                       "Hidden", "Mine", "Custom-made"}));
    EXPECT_EQ(Names(*method->GetBuiltInPresets()),
              (std::vector<wxString>{"Photo - Soft", "Photo - Sharp", "Text", "Hidden"}));
    EXPECT_EQ(
        Names(*method->GetEnabledPresets()),
        (std::vector<wxString>{"Photo - Soft", "Photo - Sharp", "Text", "Mine", "Custom-made"}));

    apMethodPreset* customMade = method->FindPreset("CUSTOM-MADE", false);
    ASSERT_NE(customMade, nullptr);
    EXPECT_EQ(customMade->GetFlags(), kPresetCustom | kPresetEnabled | kPresetBuiltIn);
    // "Custom-made" starts with the values of the first enabled preset.
    EXPECT_TRUE(customMade->HasSameValues(*method->FindPreset("photo - soft", false)));

    apMethodPreset* mine = method->FindPreset("mine", true);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->GetFlags(), kPresetCustom | kPresetEnabled);
    EXPECT_EQ(method->FindPreset("Hidden", false)->GetName(), "Hidden");
    EXPECT_EQ(method->FindEnabledPreset("Hidden", false), nullptr);
    EXPECT_EQ(method->FindPreset("Nothing", false), nullptr);
    // Asking for the custom flag under a mask of custom and built-in leaves out "Custom-made",
    // which carries both flags.
    EXPECT_EQ(Names(*method->GetPresets(kPresetCustom, kPresetCustom | kPresetBuiltIn)),
              (std::vector<wxString>{"Mine"}));

    // A clone shares the prototype's presets through its index.
    std::unique_ptr<Filter> clone(method->CloneWithSettings());
    EXPECT_EQ(clone->FindPreset("Mine", false), mine);
}

// The disabled list is split at "|" and matched ignoring case; unmatched and empty names are
// ignored. Disabled presets stay in the full list of five but leave the enabled list, so the
// default falls to the first preset still enabled.
TEST_F(PresetTest, DisabledPresetsStayListedButAreNotOffered) {
    TestMethod* method = Register(TesselLike());
    // Names matching no preset, an empty name and a name that matches only
    // ignoring case.
    method->ApplyDisabledPresets("Photo - Soft|No such preset||TEXT");
    EXPECT_EQ(AllNames(method).size(), 5u);
    EXPECT_EQ(Names(*method->GetEnabledPresets()),
              (std::vector<wxString>{"Photo - Sharp", "Custom-made"}));
    EXPECT_EQ(method->FindEnabledPreset("text", false), nullptr);
    EXPECT_EQ(method->GetDefaultPreset()->GetName(), "Photo - Sharp");

    // An empty value disables nothing more; a name with a "|" of its own
    // cannot be stored this way and is split like any other.
    method->ApplyDisabledPresets("");
    // Split into "Photo" and "Sharp", neither of which names a preset, so the enabled list stays
    // the same.
    method->ApplyDisabledPresets("Photo|Sharp");
    EXPECT_EQ(Names(*method->GetEnabledPresets()),
              (std::vector<wxString>{"Photo - Sharp", "Custom-made"}));
}

// An empty, unknown or disabled default name falls back to the first enabled preset; a known name
// matches ignoring case.
TEST_F(PresetTest, DefaultPresetFallsBackToAnEnabledOne) {
    TestMethod* method = Register(TesselLike());
    EXPECT_EQ(method->GetDefaultPresetName(), "");
    EXPECT_EQ(method->GetDefaultPreset()->GetName(), "Photo - Soft");
    // The prototype carries the default preset's values.
    EXPECT_TRUE(method->HasSameValues(*method->GetDefaultPreset()));

    method->SetDefaultPresetName("TEXT");
    EXPECT_EQ(method->GetDefaultPreset()->GetName(), "Text");
    method->SetDefaultPresetName("Hidden");  // disabled
    EXPECT_EQ(method->GetDefaultPreset()->GetName(), "Photo - Soft");
    method->SetDefaultPresetName("Gone");
    EXPECT_EQ(method->GetDefaultPreset()->GetName(), "Photo - Soft");

    // With every preset disabled the first preset serves.
    std::unique_ptr<PresetList> all = method->GetAllPresets();
    // The list holds the method's own presets, so clearing their enabled flag here changes the
    // method.
    for (apMethodPreset* p : *all) p->SetFlags(p->GetFlags() & ~kPresetEnabled);
    ASSERT_NE(method->GetDefaultPreset(), nullptr);
    EXPECT_EQ(method->GetDefaultPreset()->GetName(), "Photo - Soft");
    // A new instance takes its values from that fallback preset.
    std::unique_ptr<Filter> instance(CreateFilterInstance(method->GetIndex()));
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->HasSameValues(*method->FindPreset("Photo - Soft", false)));
}

// RemovePreset indexes the full list (here six entries, 0 to 5) and returns the preset only when
// it is custom and not built in; the caller then owns it.
TEST_F(PresetTest, RemovePresetHandsOverCustomPresetsOnly) {
    TestMethod* method = Register(TesselLike());
    auto* mine = new apMethodPreset(method, "Mine");
    method->AddCustomPreset(mine);
    EXPECT_EQ(method->RemovePreset(0), nullptr);  // built-in
    EXPECT_EQ(method->RemovePreset(6), nullptr);  // out of range
    EXPECT_EQ(method->RemovePreset(-1), nullptr);
    EXPECT_EQ(AllNames(method).size(), 6u);

    std::unique_ptr<apMethodPreset> removed(method->RemovePreset(4));
    EXPECT_EQ(removed.get(), mine);
    EXPECT_EQ(AllNames(method), (std::vector<wxString>{"Photo - Soft", "Photo - Sharp", "Text",
                                                       "Hidden", "Custom-made"}));
    // "Custom-made" is custom too, but built in: it stays.
    EXPECT_EQ(method->RemovePreset(4), nullptr);
    EXPECT_EQ(AllNames(method).back(), "Custom-made");
}

// Stores three custom presets and a default name, empties the registry and registers again, so
// everything seen afterwards comes from the configuration.
TEST_F(PresetTest, CustomPresetsAreStoredAndLoadedBeforeCustomMade) {
    TestMethod* method = Register(TesselLike());
    for (const char* name : {"Zeta", "alpha", "Mid"}) {
        auto* preset = new apMethodPreset(method, name);
        preset->FromCommandLine("-in 2.5 -ra 0.5 -de 42");
        method->AddCustomPreset(preset);
        method->SaveCustomPreset(preset);
    }
    method->SetDefaultPresetName("Mid");
    SaveDefaultPresetNames();
    DestroyFilters();

    // A group without "Settings" is skipped.
    {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        // A group with only an "Other" entry and no "Settings" entry, which the reload must skip.
        config->Write("/Custom presets/tessel/Empty/Other", "x");
    }

    TestMethod* again = Register(TesselLike());
    // Stored presets come in the order the configuration enumerates them:
    // sorted, ignoring case.
    EXPECT_EQ(AllNames(again),
              (std::vector<wxString>{"Photo - Soft", "Photo - Sharp", "Text", "Hidden", "alpha",
                                     "Mid", "Zeta", "Custom-made"}));
    apMethodPreset* mid = again->FindPreset("Mid", false);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->GetFlags(), kPresetCustom | kPresetEnabled);
    EXPECT_EQ(mid->GetFloatValue("in"), 2.5f);
    EXPECT_EQ(mid->GetFloatValue("ra"), 0.5f);
    EXPECT_EQ(mid->GetFloatValue("de"), 42.0f);
    EXPECT_EQ(again->GetDefaultPresetName(), "Mid");
    // The stored default name was read back, and the prototype took that preset's values.
    EXPECT_TRUE(again->HasSameValues(*mid));

    // Removing deletes the stored group.
    std::unique_ptr<apMethodPreset> removed(again->RemovePreset(5));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->GetName(), "Mid");
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    EXPECT_FALSE(config->HasGroup("/Custom presets/tessel/Mid"));
    EXPECT_TRUE(config->HasGroup("/Custom presets/tessel/alpha"));
}

// Each name holding a path separator, dots, percent signs, control characters, non-ASCII letters
// or outer spaces must be stored as exactly one group under the method's custom presets and be
// read back unchanged.
TEST_F(PresetTest, PresetNamesCannotLeaveTheirGroup) {
    const wxString hostile[] = {"a/b",
                                "../../Resize Methods",
                                "..",
                                ".",
                                ".hidden",
                                "100%",
                                "%2F",
                                "back\\slash",
                                "x/../..",
                                "Custom-made/..",
                                "[x] a=b #c ;",
                                "a..b",
                                "line\nbreak]\nX=1",
                                wxString::FromUTF8("\xC3\x9Cn\xC3\xAF \xE2\x9C\x93"),
                                " lead",
                                "trail ",
                                "tab\there"};
    TestMethod* method = Register(TesselLike());
    method->SetDefaultPresetName("Text");
    SaveDefaultPresetNames();
    {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        config->Write("/Resize Methods/tessel/DisabledPresets", "Hidden");
    }
    for (const wxString& name : hostile) {
        auto* preset = new apMethodPreset(method, name);
        preset->FromCommandLine("-ra 3");
        method->AddCustomPreset(preset);
        method->SaveCustomPreset(preset);
    }
    // Nothing was written outside the method's custom presets.
    {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        config->SetPath("/Custom presets/tessel");
        // One group per name and no loose entry, so no name was split into a path or stored as a
        // value.
        EXPECT_EQ(config->GetNumberOfGroups(), std::size(hostile));
        EXPECT_EQ(config->GetNumberOfEntries(), 0u);
        config->SetPath("/");
        // Only the two top-level groups exist, so no name climbed out with "..".
        EXPECT_EQ(config->GetNumberOfGroups(), 2u);  // "Custom presets" and "Resize Methods"
        EXPECT_EQ(config->Read("/Resize Methods/tessel/DefaultPreset", ""), "Text");
    }
    DestroyFilters();

    TestMethod* again = Register(TesselLike());
    for (const wxString& name : hostile) {
        apMethodPreset* preset = again->FindPreset(name, false);
        ASSERT_NE(preset, nullptr) << name;
        EXPECT_EQ(preset->GetName(), name);
        EXPECT_EQ(preset->GetFloatValue("ra"), 3.0f) << name;
    }
    // Removing each takes only its own group.
    while (again->GetAllPresets()->Count() > 5) {
        std::unique_ptr<apMethodPreset> removed(again->RemovePreset(4));
        ASSERT_NE(removed, nullptr);
    }
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    EXPECT_EQ(config->Read("/Resize Methods/tessel/DefaultPreset", ""), "Text");
    EXPECT_EQ(config->Read("/Resize Methods/tessel/DisabledPresets", ""), "Hidden");
    config->SetPath("/Custom presets/tessel");
    EXPECT_EQ(config->GetNumberOfGroups(), 0u);
}

// An empty name must write no "Settings" entry directly into the method's group, and removing it
// must leave "Keep" stored.
TEST_F(PresetTest, EmptyPresetNameStoresNothingAndRemovesNothingElse) {
    TestMethod* method = Register(TesselLike());
    auto* keep = new apMethodPreset(method, "Keep");
    method->AddCustomPreset(keep);
    method->SaveCustomPreset(keep);
    auto* empty = new apMethodPreset(method, "");
    method->AddCustomPreset(empty);
    method->SaveCustomPreset(empty);
    // "Keep" sits at index 4 and the empty-named preset at index 5.
    std::unique_ptr<apMethodPreset> removed(method->RemovePreset(5));
    EXPECT_EQ(removed.get(), empty);
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    EXPECT_TRUE(config->HasEntry("/Custom presets/tessel/Keep/Settings"));
    EXPECT_FALSE(config->HasEntry("/Custom presets/tessel/Settings"));
}

// The encoder escapes "/", "\", "%", control characters and a leading dot as percent codes, and
// keeps later and trailing dots. The decoder reverses each case exactly.
TEST(PresetNameTest, EncodingRoundTripsAndLeavesMalformedCodes) {
    struct Case {
        const char* name;
        const char* group;
    } cases[] = {
        {"plain", "plain"},       {"a/b", "a%2Fb"},
        {"..", "%2E."},           {".hidden", "%2Ehidden"},
        {"a.b.", "a.b."},         {"100%", "100%25"},
        {"%2F", "%252F"},         {"back\\slash", "back%5Cslash"},
        {"a\nb\x7F", "a%0Ab%7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodePresetGroupName(c.name), c.group) << c.name;
        EXPECT_EQ(DecodePresetGroupName(c.group), c.name) << c.group;
    }
    // Percent sequences that are incomplete, not hexadecimal or not ones the encoder writes are
    // left exactly as written.
    for (const char* malformed : {"50%", "%", "%2", "%zz", "%41", "a%2"})
        EXPECT_EQ(DecodePresetGroupName(malformed), malformed);
    // Lowercase hexadecimal digits decode too.
    EXPECT_EQ(DecodePresetGroupName("%2f%5c%2e"), "/\\.");
}

// Saving writes each method's default name or, when empty, deletes only that value; other values
// such as the disabled list stay.
TEST_F(PresetTest, SaveDefaultPresetNamesWritesOrDeletesOnlyThatValue) {
    TestMethod* method = Register(TesselLike());
    MethodSpec classic;
    classic.key = "classic";
    TestMethod* other = Register(classic);
    method->SetDefaultPresetName("Text");
    other->SetDefaultPresetName("Soft");
    SaveDefaultPresetNames();
    {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        EXPECT_EQ(config->Read("/Resize Methods/tessel/DefaultPreset", ""), "Text");
        EXPECT_EQ(config->Read("/Resize Methods/classic/DefaultPreset", ""), "Soft");
        config->Write("/Resize Methods/tessel/DisabledPresets", "Hidden");
    }
    method->SetDefaultPresetName("");
    other->SetDefaultPresetName("");
    SaveDefaultPresetNames();
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    EXPECT_FALSE(config->HasEntry("/Resize Methods/tessel/DefaultPreset"));
    EXPECT_EQ(config->Read("/Resize Methods/tessel/DisabledPresets", ""), "Hidden");
    // A group left empty goes with its last value.
    EXPECT_FALSE(config->HasGroup("/Resize Methods/classic"));
}
