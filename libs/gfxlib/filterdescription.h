// The parsed form of a graphics filter's description text.
//
// A description is a NUL-terminated text of entries separated by the byte
// 0x01; inside an entry 0x02 separates the key from its value. An entry of
// one piece is a flag. Keys and flags are case-insensitive, values keep
// their case.
//
// Writing description texts as C++ literals: a hex escape swallows every hex
// digit after it ("\x02double" is one byte 0x2D followed by "ouble"), so end
// the literal after each separator: "\x01" "id" "\x02" "0xA005" "\x01" ...
//
// The execution layer reads the id, the input count and the flags
// (kFilterNoThreading, kFilterOverPartition); the input index used
// everywhere is the position in the inputs list.
#pragma once

#include <cstdint>
#include <vector>

#include "base/lists.h"
#include "base/pixelformat.h"
#include "base/text.h"

constexpr uint32_t kFilterAnimated = 0x1;
constexpr uint32_t kFilterMasking = 0x2;
constexpr uint32_t kFilterColorsOnly = 0x4;
// Runs on the calling thread only.
constexpr uint32_t kFilterNoThreading = 0x8;
constexpr uint32_t kFilterNoBlockPartition = 0x10;
// May be cut into blocks of rows instead of full-height strips.
constexpr uint32_t kFilterOverPartition = 0x20;

class FilterDescription {
public:
    FilterDescription() = default;
    explicit FilterDescription(const char* text) { Parse(text); }
    FilterDescription(const FilterDescription&) = delete;
    FilterDescription& operator=(const FilterDescription&) = delete;
    ~FilterDescription() = default;

    // Clears everything but the id, then parses. A text without an "id"
    // entry keeps the id (0 for a new record).
    void Parse(const char* text);

    int32_t id = 0;
    String name;
    // Parameter definitions, "%TEXTURES" and "%BLENDMODES" expanded.
    String params;
    Strings inputs;
    Strings outputs;
    Strings resourceImages;
    Strings depths;
    Strings colorModels;
    int32_t precopyInput = -1;
    uint32_t uniqueInputs = 0;
    uint32_t flags = 0;
    // One format per (depth j, colour model k) at j + k x depth count, then a
    // closing custom format (code 29). A name outside the known tables gives
    // the empty format (code 0).
    std::vector<PixelFormat> formats;

    int32_t GetInputCount() const { return static_cast<int32_t>(inputs.Count()); }

private:
    void Clear();
};
