/*
 * Keeps one filter registry for the whole process, with a count of live apGfxLibrary instances.
 * The first instance fills the registry and the last one empties it. Each added filter takes the
 * next index, and that index selects the same filter in every parallel list: description text,
 * factory, parsed record, params text and default text. The static operations look filters up by
 * that index and return null, or do nothing, for an index outside the registry; they ignore the
 * handle argument.
 */
#include "common/gfxlibinterface/gfxlibrary.h"

#include <memory>
#include <vector>

#include "libs/gfxlib/builtinfilters.h"

namespace {

// All five lists grow together in AddFilter, so Count, taken from records, also bounds texts and
// factories.
struct Registry {
    int32_t references = 0;
    std::vector<const char*> texts;
    std::vector<GfxFilterFactory> factories;
    std::vector<std::unique_ptr<FilterDescription>> records;
    Strings paramsTexts;
    Strings defaultTexts;

    int32_t Count() const { return static_cast<int32_t>(records.size()); }
};

Registry& TheRegistry() {
    // A function-local static is built on first use, so the registry exists before the first
    // apGfxLibrary needs it.
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterGfxFilters(void (*add)(GfxFilterFactory, const char*, const char*)) {
    for (const BuiltInGfxFilter& f : kBuiltInGfxFilters) add(f.factory, f.description, nullptr);
}

apGfxLibrary::apGfxLibrary() {
    Registry& r = TheRegistry();
    // Only the first live instance registers; registering again would append duplicates under new
    // numbers.
    if (r.references == 0) RegisterGfxFilters(&apGfxLibrary::AddFilter);
    ++r.references;
}

apGfxLibrary::~apGfxLibrary() {
    Registry& r = TheRegistry();
    // While other instances remain, the registry stays as it is. Once the count reaches zero,
    // everything is cleared, so the next constructor registers again from index 0.
    if (--r.references > 0) return;
    r.references = 0;
    r.texts.clear();
    r.factories.clear();
    r.records.clear();
    r.paramsTexts.Clear();
    r.defaultTexts.Clear();
}

void apGfxLibrary::AddFilter(GfxFilterFactory factory, const char* description, const char* name) {
    Registry& r = TheRegistry();
    auto record = std::make_unique<FilterDescription>(description);
    if (name) record->name = name;
    r.texts.push_back(description);
    r.factories.push_back(factory);
    r.paramsTexts.Add(record->params);
    // The default text comes from parsing the record's params text with FilterParams and storing
    // its text form.
    FilterParams defaults(record->params.c_str());
    r.defaultTexts.Add(defaults.GetText());
    r.records.push_back(std::move(record));
}

GfxFilter* apGfxLibrary::CreateFilter(apGfxLibrary*, GfxFilterHost* host, int32_t number, int32_t threadIndex) {
    const Registry& r = TheRegistry();
    // A filter registered without a factory yields null, just like an index outside the registry.
    if (number < 0 || number >= r.Count() || !r.factories[number]) return nullptr;
    return r.factories[number](host, threadIndex);
}

void apGfxLibrary::DeleteFilter(apGfxLibrary*, GfxFilter* filter) { delete filter; }

void apGfxLibrary::LoadDescription(apGfxLibrary*, GfxFilterHost* host, int32_t number) {
    const Registry& r = TheRegistry();
    if (!host || number < 0 || number >= r.Count()) return;
    host->SetDescription(r.texts[number]);
}

const FilterDescription* apGfxLibrary::GetRecord(int32_t number) {
    const Registry& r = TheRegistry();
    return number >= 0 && number < r.Count() ? r.records[number].get() : nullptr;
}

int32_t apGfxLibrary::GetRegisteredCount() { return TheRegistry().Count(); }
int32_t apGfxLibrary::GetReferenceCount() { return TheRegistry().references; }
const Strings& apGfxLibrary::GetParamsTexts() { return TheRegistry().paramsTexts; }
const Strings& apGfxLibrary::GetDefaultTexts() { return TheRegistry().defaultTexts; }
