// The method registry, clones and the entry through which a job runs a method.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/filterdoc.h"
#include "common/resamplers/filterregistry.h"
#include "tests/common/resamplers/engine_fixture.h"

using testdoubles::MethodSpec;
using testdoubles::TestJob;
using testdoubles::TestMethod;

namespace {

// The char array of five holds the four id characters plus the terminator.
MethodSpec Spec(const char (&id)[5], const char* key) {
    MethodSpec spec;
    spec.id = FourCharCode(id);
    spec.key = key;
    return spec;
}

}  // namespace

using RegistryTest = EngineTest;

// Methods are numbered in registration order, and the first registration creates the preview
// cache. A second registration of the same method and a null method are both ignored: the count
// stays three, and b defined its rows once.
TEST_F(RegistryTest, KeepsRegistrationOrderAndIgnoresASecondRegistration) {
    EXPECT_EQ(GetFilterCount(), 0);
    EXPECT_EQ(GetPreviewCache(), nullptr);
    TestMethod* a = Register(Spec("lanc", "lanczos"));
    EXPECT_NE(GetPreviewCache(), nullptr);
    TestMethod* b = Register(Spec("bicu", "bicubic"));
    TestMethod* c = Register(Spec("nn  ", "nn"));
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    RegisterFilter(b, config.get());
    RegisterFilter(nullptr, config.get());

    ASSERT_EQ(GetFilterCount(), 3);
    EXPECT_EQ(GetFilter(0), a);
    EXPECT_EQ(GetFilter(1), b);
    EXPECT_EQ(GetFilter(2), c);
    EXPECT_EQ(b->GetIndex(), 1);
    EXPECT_EQ(b->defineCalls, 1);
    EXPECT_EQ(b->GetSettingInfos().size(), static_cast<size_t>(kClassicSettingCount));
    // The four characters of "nn  " packed with the first one in the highest byte.
    EXPECT_EQ(c->GetId(), 0x6E6E2020u);

    // Registered without configuration: built-in presets only, no stored default.
    auto* d = new TestMethod(Spec("bell", "bell"));
    // With no configuration there is no stored default name, so the default preset comes from the
    // built-in ones alone.
    RegisterFilter(d, nullptr);
    EXPECT_EQ(GetFilterCount(), 4);
    EXPECT_EQ(d->GetDefaultPreset()->GetName(), "Sharp");
    EXPECT_EQ(d->GetFloatValue("in"), 2.0f);

    // A registry filled again after destruction starts with a new cache.
    DestroyFilters();
    EXPECT_EQ(GetFilterCount(), 0);
    EXPECT_EQ(GetPreviewCache(), nullptr);
    TestMethod* e = Register(Spec("lanc", "lanczos"));
    EXPECT_NE(GetPreviewCache(), nullptr);
    EXPECT_EQ(e->GetIndex(), 0);
    EXPECT_EQ(e->GetAllPresets()->Count(), 3);
}

// As these cases show, the default is the method with the most preferred id ("tsmx" over "tsxl"
// over "tess"), searching from the last entry, or the last method when none is preferred.
TEST_F(RegistryTest, DefaultMethodIsTheLastPreferredOne) {
    EXPECT_EQ(GetDefaultFilterIndex(), -1);
    EXPECT_EQ(CreateFilterInstance(-1), nullptr);

    Register(Spec("lanc", "lanczos"));
    Register(Spec("bicu", "bicubic"));
    EXPECT_EQ(GetDefaultFilterIndex(), 1);  // no preferred method: the last one
    Register(Spec("tess", "tessel"));
    Register(Spec("nn  ", "nn"));
    EXPECT_EQ(GetDefaultFilterIndex(), 2);
    Register(Spec("tsxl", "tesselxl"));
    Register(Spec("bell", "bell"));
    EXPECT_EQ(GetDefaultFilterIndex(), 4);  // 'tsxl' before 'tess'
    Register(Spec("tsxl", "tesselxl2"));
    EXPECT_EQ(GetDefaultFilterIndex(), 6);  // searched from the last entry
    Register(Spec("tsmx", "tesselmax"));
    Register(Spec("hrmt", "hermite"));
    EXPECT_EQ(GetDefaultFilterIndex(), 7);
}

TEST_F(RegistryTest, InstancesAndClonesCarryValues) {
    Register(Spec("lanc", "lanczos"));
    TestMethod* xl = Register(Spec("tsxl", "tesselxl"));
    xl->SetDefaultPresetName("Soft");

    // Index -1 asks for the default method; each call returns a new object, never the prototype,
    // carrying the default preset's values.
    std::unique_ptr<Filter> first(CreateFilterInstance(-1)), second(CreateFilterInstance(-1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), xl);
    EXPECT_EQ(first->GetId(), FourCharCode("tsxl"));
    EXPECT_EQ(first->GetIndex(), 1);
    EXPECT_TRUE(first->HasSameValues(*xl->FindPreset("Soft", false)));
    EXPECT_FALSE(first->GetBoolValue("nousm"));
    EXPECT_EQ(CreateFilterInstance(2), nullptr);
    EXPECT_EQ(CreateFilterInstance(-2), nullptr);

    // A bare clone has the index and no values.
    std::unique_ptr<Filter> bare(xl->Clone());
    EXPECT_EQ(bare->GetIndex(), 1);
    EXPECT_EQ(bare->GetValueCount(), 0);

    first->GetSettingValue(1)->SetValue(4.5f);
    first->GetSettingValue(2)->SetState(kSettingUndetermined);
    std::unique_ptr<Filter> copy(first->CloneWithSettings());
    EXPECT_TRUE(copy->HasSameValues(*first));
    EXPECT_EQ(copy->GetSettingValue(1)->GetInfo(), first->GetSettingValue(1)->GetInfo());
    // The copied value refers to the same row definition but is a separate object.
    EXPECT_NE(copy->GetSettingValue(1), first->GetSettingValue(1));
}

// Process passes the job through to the method. A save job turns the cache off with key 0, and a
// preview job turns it on with the document's preview key. The static last* fields hold only the
// latest call.
TEST_F(RegistryTest, ProcessAsksTheJobForCacheUseAndKey) {
    TestMethod* method = Register(Spec("tsxl", "tesselxl"));
    FilterDoc doc;
    doc.SetFilter(method);
    doc.SetFilename("/pictures/a.tif");
    const FloatRect source(0.5f, 1.5f, 100, 50);
    const IntRect dest(0, 0, 400, 200);
    // Only the pointers travel; the test method never reads through them.
    int sourceImage = 0, destImage = 0;
    auto* src = reinterpret_cast<ImageAccessor*>(&sourceImage);
    auto* dst = reinterpret_cast<ImageAccessor*>(&destImage);

    TestJob save(false);
    save.SetDocument(&doc);
    doc.GetFilter()->Process(src, source, dst, dest, &save);
    EXPECT_FALSE(TestMethod::lastUse);
    EXPECT_EQ(TestMethod::lastKey, 0);
    EXPECT_EQ(TestMethod::lastJob, &save);
    EXPECT_EQ(TestMethod::lastSource, src);
    EXPECT_EQ(TestMethod::lastDestination, dst);
    EXPECT_EQ(TestMethod::lastSourceRect, source);
    EXPECT_EQ(TestMethod::lastDestRect, dest);

    TestJob preview(true, false);
    preview.SetDocument(&doc);
    doc.GetFilter()->Process(src, source, dst, dest, &preview);
    EXPECT_TRUE(TestMethod::lastUse);
    EXPECT_EQ(TestMethod::lastKey, doc.ComputePreviewKey(source, dest));
    EXPECT_NE(TestMethod::lastKey, 0);
}
