/*
 * Parses a filter description text into a FilterDescription record. Parse splits the text into
 * entries and pieces, and applies each flag or key/value pair to the record's fields. It then
 * fills in defaults for inputs, outputs, depths and colour models. Last, it builds the table of
 * pixel formats from every depth and model pair.
 */
#include "libs/gfxlib/filterdescription.h"

#include "libs/gfxlib/filterparams.h"

namespace {

const char* const kTextures[] = {"Canvas 1",    "Canvas 2",    "Canvas 3",    "Cracks",     "Crosshatch",
                                 "Sandstone 1", "Sandstone 2", "Stitching 1", "Stitching 2"};
// Joined with '|' to replace %BLENDMODES in params, giving for example
// "Normal|Darken|Lighten|...".
const char* const kBlendModes[] = {"Normal",   "Darken",      "Lighten",    "Add",          "Subtract", "Multiply",
                                   "Screen",   "Exclusion",   "Difference", "Negative",     "Color Dodge",
                                   "Color Burn", "Overlay",   "Soft Light", "Medium Light", "Hard Light", "Gamma"};

struct ModelFormats {
    const char* name;
    int32_t code8, code16;  // format codes, or Little CMS words for custom formats
};
// FormatFor finds a model here by its exact name. It takes code8 for depth "8" and code16 for
// depth "16".
const ModelFormats kModels[] = {{"GRAY", 10, 11}, {"AGRAY", 12, 13}, {"RGB", 20, 25},           {"BGR", 19, 24},
                                {"ARGB", 22, 27}, {"CMYK", 23, 28},  {"LAB", 0xA0019, 0xA001A}};

template <size_t N>
String JoinNames(const char* const (&names)[N]) {
    Strings list;
    for (const char* n : names) list.Add(n);
    return list.Join("|");
}

// Only the depth texts "8" and "16" produce a format; any other depth, or a model missing from
// kModels, gives the default PixelFormat. Example: ("16", "RGB") gives FromCode(25).
PixelFormat FormatFor(const String& depth, const String& model) {
    const bool is8 = depth == "8", is16 = depth == "16";
    if (!is8 && !is16) return PixelFormat();
    for (const ModelFormats& m : kModels) {
        if (model != m.name) continue;
        const int32_t code = is8 ? m.code8 : m.code16;
        // Codes of 30 and above are Little CMS words of custom formats.
        return PixelFormat::FromCode(code);
    }
    return PixelFormat();
}

// InputName(2) gives "Input 2". The numbered keys below look inputs up by these generated names.
String InputName(int64_t number) { return String("Input ") + static_cast<int>(number); }

}  // namespace

void FilterDescription::Clear() {
    name = String();
    params = String();
    inputs.Clear();
    outputs.Clear();
    resourceImages.Clear();
    depths.Clear();
    colorModels.Clear();
    precopyInput = -1;
    uniqueInputs = 0;
    flags = 0;
    formats.clear();
}

// The id is not reset, so it keeps its old value unless the text has an "id" entry. Entries are
// applied in text order, so a later entry of the same key overrides an earlier one or adds to it.
void FilterDescription::Parse(const char* text) {
    Clear();
    const String textures = JoinNames(kTextures);
    const String blendModes = JoinNames(kBlendModes);
    bool inputsGiven = false;

    Strings entries;
    entries.Split(text, "\x01");
    for (const String& entry : entries) {
        Strings parts;
        parts.Split(entry.c_str(), "\x02");
        parts.TrimAll();
        parts.RemoveEmpty();
        // Trimming can empty a piece, and empty pieces are dropped. So "id\x02" with no value
        // arrives as one piece, is treated as a flag and is ignored as unknown. Entries with three
        // or more pieces are skipped.
        if (parts.Count() == 0 || parts.Count() > 2) continue;
        const String key = parts[0].Lower();
        if (parts.Count() == 1) {
            // Sets all 32 bits, so every input position counts as unique.
            if (key == "allunique") uniqueInputs = 0xFFFFFFFFu;
            else if (key == "useres_textures") {
                for (const char* t : kTextures) resourceImages.Add(String("textures\\") + t);
            } else if (key == "animated") flags |= kFilterAnimated;
            else if (key == "masking") flags |= kFilterMasking;
            else if (key == "colors_only") flags |= kFilterColorsOnly;
            else if (key == "nothreading") flags |= kFilterNoThreading;
            else if (key == "noblockpartition") flags |= kFilterNoBlockPartition;
            else if (key == "overpartition") flags |= kFilterOverPartition;
            continue;
        }
        const String& value = parts[1];
        if (key == "id") {
            id = ParseParamInt(value.c_str());
        } else if (key == "name") {
            name = value;
        } else if (key == "params") {
            params = value.Replace("%TEXTURES", textures.c_str()).Replace("%BLENDMODES", blendModes.c_str());
        } else if (key == "input_num") {
            const int32_t n = ParseParamInt(value.c_str());
            for (int32_t k = 1; k <= n; ++k) inputs.Add(InputName(k));
            inputsGiven = true;
        } else if (key == "input_names") {
            inputs.Split(value.c_str(), "|");
            inputsGiven = true;
        } else if (key == "precopy_nr") {
            // precopy_nr is zero-based: "0" looks up "Input 1". The search covers only the inputs
            // parsed so far, so the input entries must come earlier in the text for the name to be
            // found.
            precopyInput = static_cast<int32_t>(inputs.Find(InputName(int64_t{ParseParamInt(value.c_str())} + 1).c_str()));
        } else if (key == "precopy_name") {
            precopyInput = static_cast<int32_t>(inputs.Find(value.c_str()));
        } else if (key == "unique_nrs" || key == "unique_names") {
            Strings items;
            items.Split(value.c_str(), "|");
            for (const String& item : items) {
                const String inputName =
                    key == "unique_nrs" ? InputName(int64_t{ParseParamInt(item.c_str())} + 1) : item;
                const int64_t index = inputs.Find(inputName.c_str());
                // Bit i marks input position i, and names not found are skipped. Example:
                // unique_nrs "0|2" with three inputs sets bits 0 and 2, giving 5.
                if (index >= 0) uniqueInputs |= 1u << (index % 32);
            }
        } else if (key == "useresimg") {
            resourceImages.Split(value.c_str(), "|");
        } else if (key == "colormodels") {
            colorModels.Split(value.c_str(), "|");
        } else if (key == "bitsperchannel") {
            depths.Split(value.c_str(), "|");
        }
    }

    // Defaults: one input, a single output, depth "8" and model "ARGB". A text with none of these
    // entries therefore gets formats {FromCode(22), custom}.
    if (!inputsGiven) inputs.Add(InputName(1));
    outputs.Add("Output 1");
    if (depths.Count() == 0) depths.Add("8");
    if (colorModels.Count() == 0) colorModels.Add("ARGB");
    // Depth varies fastest. With depths "8|16" and models "RGB|CMYK", the slots are 0 = 8-bit RGB
    // (20), 1 = 16-bit RGB (25), 2 = 8-bit CMYK (23) and 3 = 16-bit CMYK (28).
    formats.assign(static_cast<size_t>(depths.Count() * colorModels.Count()), PixelFormat());
    for (int64_t k = 0; k < colorModels.Count(); ++k)
        for (int64_t j = 0; j < depths.Count(); ++j)
            formats[static_cast<size_t>(j + k * depths.Count())] = FormatFor(depths[j], colorModels[k]);
    // Appended after the grid, so formats holds depth count times model count plus one entry.
    formats.push_back(PixelFormat::FromCode(kPixelFormatCustom));
}
