// A small host document for driving the module's code in-process.
#pragma once

#include <cstdint>
#include <vector>

#include "host/hostcolor.h"
#include "host/hostdocument.h"
#include "host/standinhost.h"

namespace protest {

// An RGB ramp of the given size: red follows x, green y, blue both.
inline std::vector<uint8_t> RampRgb(int32_t width, int32_t height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            p[0] = static_cast<uint8_t>(x * 7 + 3);
            p[1] = static_cast<uint8_t>(y * 11 + 5);
            p[2] = static_cast<uint8_t>((x + y) * 13);
        }
    return rgb;
}

inline HostDocument MakeDocument(int16_t mode, int16_t depth, int16_t planes, int32_t width = 16,
                                 int32_t height = 8, int32_t stridePad = 0) {
    HostDocument document;
    const std::vector<uint8_t> rgb = RampRgb(width, height);
    if (!MakeHostDocument(HostRgbPicture(rgb.data(), width, height), mode, depth, planes, stridePad,
                          kDefaultCmykProfilePath, document, nullptr)) {
        // Modes the stand-in does not make still reach the module as records.
        document.mode = mode;
        document.depth = depth;
        document.planes = planes;
        document.width = width;
        document.height = height;
    }
    document.name = "Test.tif";
    return document;
}

}  // namespace protest
