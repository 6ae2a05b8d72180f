#include "pro/pspluginreader.h"

#include "pro/pluginentry.h"

namespace {

struct HostFormatRow {
    int16_t mode;
    int16_t depth;
    uint32_t exact;      // code below 30, else a custom word
    uint32_t withExtra;  // the same with one extra plane
};

// The CMYK words with an extra plane keep 0 = no ink, as the reader delivers
// CMYK (like formats 23 and 28): no minimum-is-white flavour.
constexpr HostFormatRow kHostFormats[] = {
    {plugInModeGrayScale, 8, 10, 12},       {plugInModeGrayScale, 16, 11, 13},
    {plugInModeGray16, 16, 11, 13},         {plugInModeGray32, 32, 11, 13},
    {plugInModeRGBColor, 8, 19, 22},        {plugInModeRGBColor, 16, 24, 27},
    {plugInModeRGB48, 16, 24, 27},          {plugInModeRGB96, 32, 24, 27},
    {plugInModeLabColor, 8, 0xA0019, 0xA0099}, {plugInModeLabColor, 16, 0xA001A, 0xA009A},
    {plugInModeLab48, 16, 0xA001A, 0xA009A},  {plugInModeCMYKColor, 8, 23, 0x600A1},
    {plugInModeCMYKColor, 16, 28, 28},      {plugInModeCMYK64, 16, 28, 0x600A2},
};

// Colour space and base channels of the custom word for a mode; false for
// modes without one.
bool CustomSpaceOf(int32_t mode, uint32_t& space, int32_t& channels) {
    switch (mode) {
        case plugInModeGrayScale: case plugInModeGray16: case plugInModeGray32:
            space = 3, channels = 1;
            return true;
        case plugInModeRGBColor: case plugInModeRGB48: case plugInModeRGB96:
            space = 4, channels = 3;
            return true;
        case plugInModeCMYKColor: case plugInModeCMYK64:
            space = 6, channels = 4;
            return true;
        case plugInModeLabColor: case plugInModeLab48:
            space = 10, channels = 3;
            return true;
        default:
            return false;
    }
}

}  // namespace

PixelFormat HostPixelFormatOf(int32_t mode, int32_t depth, int32_t planes) {
    for (const HostFormatRow& row : kHostFormats) {
        if (row.mode != mode || row.depth != depth) continue;
        const PixelFormat exact = PixelFormat::FromCode(static_cast<int>(row.exact));
        const PixelFormat withExtra = PixelFormat::FromCode(static_cast<int>(row.withExtra));
        if (planes == -1 || planes == exact.GetChannelCount()) return exact;
        if (planes == withExtra.GetChannelCount()) return withExtra;
        uint32_t space = 0;
        int32_t base = 0;
        if ((depth == 8 || depth == 16 || depth == 32) && CustomSpaceOf(mode, space, base)) {
            const int32_t extra = planes - base;
            if (extra >= 0 && extra <= 7) {
                const uint32_t bytes = depth == 8 ? 1 : 2;
                PixelFormat custom;
                return custom.InitCustom(bytes | static_cast<uint32_t>(base) << 3 |
                                         static_cast<uint32_t>(extra) << 7 | space << 16);
            }
        }
    }
    return PixelFormat();
}

bool GetHostPixelFormat(PixelFormat& format) {
    const ExportRecord* record = GetExportRecord();
    format = record ? HostPixelFormatOf(record->imageMode, record->depth, record->planes) : PixelFormat();
    return format.GetId() != 0;
}
