/*
 * Holds the description texts of the built-in filters and the table pairing each registered
 * filter's factory with its text. A key may stand without a value, as overpartition does, and a
 * params value lists each parameter as a type and name followed by options, every part ending in a
 * semicolon.
 */
#include "libs/gfxlib/builtinfilters.h"

#include "libs/gfxlib/interpolation/xlscaler.h"
#include "libs/gfxlib/neuralenlarge.h"
#include "libs/gfxlib/reducejpegartifacts.h"
#include "libs/gfxlib/smallfilters.h"
#include "libs/gfxlib/tesselmax.h"
#include "libs/gfxlib/testscaler.h"

// A hex escape swallows every hex digit after it ("\x02double" would be one
// byte), so each separator ends its literal.

const char* const kTestScalerDescription =
    "\x01" "id" "\x02" "0xD008"
    "\x01" "name" "\x02" "Nearest neighbour scaling"
    "\x01" "overpartition"
    "\x01" "params" "\x02"
    "bool posterize; bool ShowThreads; double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; "
    "double sourceWidth; min=0; max=-1; double sourceHeight; min=0; max=-1; double destX; min=0; max=-1; "
    "double destY; min=0; max=-1; double destWidth; min=0; max=-1; double destHeight; min=0; max=-1; "
    "int slow; min=0; max=10; def=0; bool RandomDelays;";

// Shared by four scaler texts through literal concatenation: the source rectangle as doubles, the
// destination as ints. It ends in a semicolon so that text pasted after it joins cleanly, and it
// is undefined once the last text has used it.
#define AMPLORA_SCALE_PARAMS                                                                                  \
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "     \
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; "              \
    "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1;"

// Blocks rather than one stripe a thread: cores of unequal speed (or shared
// with other work) would otherwise leave the run waiting for the slowest.
const char* const kXlScalerDescription =
    "\x01" "id" "\x02" "0xA005"
    "\x01" "name" "\x02" "Tessel XL scaling"
    "\x01" "overpartition"
    "\x01" "params" "\x02" AMPLORA_SCALE_PARAMS
    "double sharpness; min=0; max=1.5;double edgeBoost; min=0; max=1;double detailBoost; min=0; max=1;"
    "bool skinFilter; def=true;";

// Here the Type choice comes before the shared rectangle, so its parameters are not in the same
// order as the other scalers'.
const char* const kAdaptiveScalingDescription =
    "\x01" "id" "\x02" "0xA007"
    "\x01" "name" "\x02" "Adaptive Scaling"
    "\x01" "params" "\x02" "opt Type; items=Old|Matrix; def=0;" AMPLORA_SCALE_PARAMS;

const char* const kDownSamplerDescription =
    "\x01" "id" "\x02" "0xA001"
    "\x01" "name" "\x02" "DownSampler"
    "\x01" "params" "\x02" AMPLORA_SCALE_PARAMS;

const char* const kTesselMaxDescription =
    "\x01" "id" "\x02" "0xA002"
    "\x01" "name" "\x02" "Tessel Max"
    "\x01" "params" "\x02" AMPLORA_SCALE_PARAMS
    "double Reduce Artifacts; max=100; def=25;double Sharpness; max=100; def=100;double Intensity; max=5; def=0;"
    "double Radius; max=10; def=0;double Film Grain; def=0; max=100;";

const char* const kFilmGrainDescription =
    "\x01" "id" "\x02" "0xA003"
    "\x01" "name" "\x02" "Film Grain"
    "\x01" "params" "\x02" "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; def=0;"
    "double Film Grain; def=25; max=100;";

// Only an id: no name and no parameters.
const char* const kDummyFilterDescription = "\x01" "id" "\x02" "0xA004";

const char* const kReduceJpegArtifactsDescription =
    "\x01" "id" "\x02" "0xA00A"
    "\x01" "name" "\x02" "Reduce Jpeg Artifacts"
    "\x01" "params" "\x02" "double Amount; max=100; def=30;";

const char* const kUnsharpMaskingDescription =
    "\x01" "id" "\x02" "0xA009"
    "\x01" "name" "\x02" "Unsharp Masking"
    "\x01" "params" "\x02" "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; def=0;"
    "double blur; max=10; def=0;double radius; max=50; def=2;double intensity; max=10; def=1;";

const char* const kAdaptiveDuplicatorDescription =
    "\x01" "id" "\x02" "0xA008"
    "\x01" "name" "\x02" "Adaptive Duplicator";

#undef AMPLORA_SCALE_PARAMS

// Order must follow GfxFilterNumber, since a filter's number is its index here. The bound is the
// count, so a shorter list would leave trailing entries with null factory and text. Adaptive
// Scaling alone uses its own factory instead of CreateGfxFilter.
const BuiltInGfxFilter kBuiltInGfxFilters[kGfxBuiltInFilterCount] = {
    {CreateGfxFilter<SimpleScaler>, kTestScalerDescription},
    {CreateGfxFilter<MphView2>, kXlScalerDescription},
    {CreateNeuralEnlarge, kAdaptiveScalingDescription},
    {CreateGfxFilter<DownSampler>, kDownSamplerDescription},
    {CreateGfxFilter<TesselMax>, kTesselMaxDescription},
    {CreateGfxFilter<FilmGrain>, kFilmGrainDescription},
    {CreateGfxFilter<DummyFilter>, kDummyFilterDescription},
    {CreateGfxFilter<ReduceJpegArtifacts>, kReduceJpegArtifactsDescription},
};
