// The description texts of the built-in graphics filters and the table the
// library registers them from. Registration numbers are fixed: a filter is
// addressed everywhere by its position in the table.
//
// A filter not built yet has no factory: creating it gives none and a run
// over it fails. Its factory is filled in here when the filter is written.
#pragma once

#include <cstdint>

#include "libs/gfxlib/gfxfilter.h"

enum GfxFilterNumber : int32_t {
    kGfxTestScaler = 0,
    kGfxXlScaler = 1,
    kGfxAdaptiveScaling = 2,
    kGfxDownSampler = 3,
    kGfxTesselMax = 4,
    kGfxFilmGrain = 5,
    kGfxDummyFilter = 6,
    kGfxReduceJpegArtifacts = 7,
    kGfxBuiltInFilterCount = 8,
};

// The texts (entries separated by 0x01, key and value by 0x02).
extern const char* const kTestScalerDescription;
extern const char* const kXlScalerDescription;
extern const char* const kAdaptiveScalingDescription;
extern const char* const kDownSamplerDescription;
extern const char* const kTesselMaxDescription;
extern const char* const kFilmGrainDescription;
extern const char* const kDummyFilterDescription;
extern const char* const kReduceJpegArtifactsDescription;
// Not registered: used only inside the Tessel Max chain.
extern const char* const kUnsharpMaskingDescription;
// Not registered: nothing uses it.
extern const char* const kAdaptiveDuplicatorDescription;

struct BuiltInGfxFilter {
    GfxFilterFactory factory;  // null until the filter is built
    const char* description;
};

// In registration order.
extern const BuiltInGfxFilter kBuiltInGfxFilters[kGfxBuiltInFilterCount];
