/*
 * Answers questions about pixel formats from one of two sources: the 29-row table indexed by code,
 * or the bit fields of a Little CMS word. A format made by FromCode for a code with a word (10,
 * 19, 20, 22, 24, 25) keeps both, so its sizes come from the word while its colour model, info row
 * and names come from the table. A custom format has only the word and gets the empty row. The
 * With methods derive new formats, the match methods rank how well one format holds another's
 * pixels, and the description methods turn either source into text.
 */
#include "base/pixelformat.h"

#include <lcms2.h>

namespace {

// The low three bits of a word, the sample-size field that BYTES_SH fills.
constexpr uint32_t kBytesMask = 7;
// The five colour-space bits at bit 16 of a word, the field that COLORSPACE_SH fills.
constexpr uint32_t kColorSpaceMask = 31u << 16;

// The predefined words, as Little CMS spells them.
static_assert(PixelFormat::s_cmsTypes[10] == TYPE_GRAY_8 && PixelFormat::s_cmsTypes[19] == TYPE_RGB_8 &&
              PixelFormat::s_cmsTypes[20] == TYPE_BGR_8 && PixelFormat::s_cmsTypes[22] == TYPE_BGRA_8 &&
              PixelFormat::s_cmsTypes[24] == TYPE_RGB_16 && PixelFormat::s_cmsTypes[25] == TYPE_BGR_16);

// GetInfo returns this row for custom formats and for codes outside 0 to 28. A table-only format
// with this row has zero bits per channel, so IsValid is false, and its null names describe as an
// empty string.
constexpr PixelFormatInfo kNoRow = {0, 0, 0, 0, false, kColorModelNone, nullptr, nullptr};

// CMY words share the CMYK model. Only gray and RGB have an alpha variant, chosen by withAlpha,
// and any other space gives no model.
ColorModel ModelOfColorSpace(uint32_t space, bool withAlpha) {
    switch (space) {
        case PT_GRAY: return withAlpha ? kColorModelAlphaGray : kColorModelGray;
        case PT_RGB: return withAlpha ? kColorModelArgb : kColorModelRgb;
        case PT_CMY:
        case PT_CMYK: return kColorModelCmyk;
        case PT_Lab: return kColorModelLab;
        default: return kColorModelNone;
    }
}

// Paletted, none and unlisted models give 0, so WithColorModel clears the colour-space field of a
// word for them.
uint32_t ColorSpaceOfModel(int32_t model) {
    switch (model) {
        case kColorModelGray:
        case kColorModelAlphaGray: return PT_GRAY;
        case kColorModelRgb:
        case kColorModelBgr:
        case kColorModelArgb: return PT_RGB;
        case kColorModelCmyk: return PT_CMYK;
        case kColorModelLab: return PT_Lab;
        default: return 0;
    }
}

}  // namespace

// Indexed by code; rows 0, 1 and 6 hold no format. Codes 21 and 26 count three channels in 32- and
// 64-bit pixels.
const PixelFormatInfo PixelFormat::s_formatTable[29] = {
    {0, 0, 0, 0, false, kColorModelNone, nullptr, nullptr},
    {0, 0, 0, 0, false, kColorModelNone, nullptr, nullptr},
    {1, 1, 1, 1, false, kColorModelPaletted, "2 colors paletted", "2 colors"},
    {2, 2, 1, 1, false, kColorModelPaletted, "4 colors paletted", "4 colors"},
    {4, 4, 1, 1, false, kColorModelPaletted, "16 colors paletted", "16 colors"},
    {8, 8, 1, 1, false, kColorModelPaletted, "256 colors paletted", "256 colors"},
    {0, 0, 0, 1, false, kColorModelNone, nullptr, nullptr},
    {1, 1, 1, 1, false, kColorModelGray, "1 bit grayscale", nullptr},
    {2, 2, 1, 1, false, kColorModelGray, "2 bit grayscale", nullptr},
    {4, 4, 1, 1, false, kColorModelGray, "4 bit grayscale", nullptr},
    {8, 8, 1, 1, false, kColorModelGray, "8 bit grayscale", nullptr},
    {16, 16, 1, 1, false, kColorModelGray, "16 bit grayscale", nullptr},
    {16, 8, 2, 1, true, kColorModelAlphaGray, "8 bit alpha-grayscale", nullptr},
    {32, 16, 2, 1, true, kColorModelAlphaGray, "16 bit alpha-grayscale", nullptr},
    {16, 4, 3, 3, false, kColorModelRgb, "12 bit RGB (444)", nullptr},
    {16, 4, 4, 3, true, kColorModelArgb, "16 bit ARGB (4444)", nullptr},
    {16, 5, 3, 3, false, kColorModelRgb, "15 bit RGB (555)", nullptr},
    {16, 5, 4, 3, true, kColorModelArgb, "16 bit ARGB (1555)", nullptr},
    {16, 5, 3, 3, false, kColorModelRgb, "16 bit RGB (565)", nullptr},
    {24, 8, 3, 3, false, kColorModelBgr, "24 bit BGR", "24 bit RGB"},
    {24, 8, 3, 3, false, kColorModelRgb, "24 bit RGB", nullptr},
    {32, 8, 3, 3, false, kColorModelRgb, "32 bit RGB", "24 bit RGB"},
    {32, 8, 4, 3, true, kColorModelArgb, "32 bit ARGB", nullptr},
    {32, 8, 4, 4, false, kColorModelCmyk, "32 bit CMYK", "CMYK"},
    {48, 16, 3, 3, false, kColorModelBgr, "48 bit BGR", "48 bit RGB"},
    {48, 16, 3, 3, false, kColorModelRgb, "48 bit RGB", nullptr},
    {64, 16, 3, 3, false, kColorModelRgb, "64 bit RGB", "48 bit RGB"},
    {64, 16, 4, 3, true, kColorModelArgb, "64 bit ARGB", nullptr},
    {64, 16, 4, 4, false, kColorModelCmyk, "64 bit CMYK", nullptr},
};

// Codes 10, 20, 22 and 25 come back from FromCode with a Little CMS word, so the 8-bit, 24-bit,
// 32-bit alpha and 48-bit results are not table-only.
PixelFormat PixelFormat::FromBitsPerPixel(int bits, bool alpha) {
    switch (bits) {
        case 1: return FromCode(7);
        case 2: return FromCode(8);
        case 4: return FromCode(9);
        case 8: return FromCode(10);
        case 16: return FromCode(alpha ? 17 : 16);
        case 24: return FromCode(20);
        case 32: return FromCode(alpha ? 22 : 21);
        case 48: return FromCode(25);
        case 64: return FromCode(alpha ? 27 : 26);
        default: return FromCode(0);
    }
}

// Predefined codes that carry a word still get their table row; only custom formats and codes
// outside 0 to 28 get the empty row.
const PixelFormatInfo& PixelFormat::GetInfo() const {
    if (IsCustom() || m_code < 0 || m_code >= kPixelFormatCustom) return kNoRow;
    return s_formatTable[m_code];
}

// Example: the word of code 22 (TYPE_BGRA_8) has 1 byte per sample, 3 colour channels and 1 extra,
// so 1 x (3 + 1) x 8 = 32 bits.
int32_t PixelFormat::GetBitsPerPixel() const {
    if (m_tableOnly) return GetInfo().bitsPerPixel;
    return static_cast<int32_t>(T_BYTES(m_cmsType) * (T_CHANNELS(m_cmsType) + T_EXTRA(m_cmsType)) * 8);
}

int32_t PixelFormat::GetBitsPerChannel() const {
    if (m_tableOnly) return GetInfo().bitsPerChannel;
    return static_cast<int32_t>(T_BYTES(m_cmsType) * 8);
}

int32_t PixelFormat::GetChannelCount() const {
    if (m_tableOnly) return GetInfo().channels;
    return static_cast<int32_t>(T_CHANNELS(m_cmsType) + T_EXTRA(m_cmsType));
}

int32_t PixelFormat::GetColorChannelCount() const {
    if (m_tableOnly) return GetInfo().colorChannels;
    return static_cast<int32_t>(T_CHANNELS(m_cmsType));
}

bool PixelFormat::HasAlpha() const {
    if (m_tableOnly) return GetInfo().hasAlpha;
    return T_EXTRA(m_cmsType) != 0;
}

// A predefined code answers from its table row whether or not it has a word, and countAlpha has no
// effect there. Custom formats decide by the word's colour space and extra count.
ColorModel PixelFormat::GetColorModelCountingAlpha(bool countAlpha) const {
    if (!IsCustom()) return GetInfo().colorModel;
    return ModelOfColorSpace(T_COLORSPACE(m_cmsType), countAlpha && T_EXTRA(m_cmsType) != 0);
}

// Two formats with words compare only their words, so FromCode(22) equals a custom format made
// with the same word.
bool PixelFormat::IsEqual(const PixelFormat& other) const {
    if (!m_tableOnly && !other.m_tableOnly) return m_cmsType == other.m_cmsType;
    if (m_tableOnly && other.m_tableOnly) return m_code == other.m_code;
    // A table-only value of a code that has a word still names that code;
    // a custom format never equals a table-only value.
    return m_code == other.m_code && !IsCustom() && !other.IsCustom();
}

// Custom example: 12 bits gives (12 + 7) / 8 = 2 bytes, and only the sample-size field of the word
// changes. For predefined formats the table model and channel count pick the code, so code 18 (565
// RGB) becomes 25 for 16 bits and 20 otherwise. Paletted and unmatched rows give code 0.
PixelFormat PixelFormat::WithBitsPerChannel(int bits) const {
    const bool deep = bits == 16;
    if (IsCustom()) {
        // The field is three bits wide; anything else would spill into the channel count.
        const uint32_t bytes = static_cast<uint32_t>((bits + 7) / 8) & kBytesMask;
        return PixelFormat().InitCustom((m_cmsType & ~kBytesMask) | bytes);
    }
    const PixelFormatInfo& row = GetInfo();
    int code = 0;
    switch (row.colorModel) {
        case kColorModelGray:
            if (row.channels == 1) code = deep ? 11 : 10;
            break;
        case kColorModelAlphaGray:
            if (row.channels == 2) code = deep ? 13 : 12;
            break;
        case kColorModelRgb:
        case kColorModelBgr:
            if (row.channels == 3)
                code = deep ? 25 : 20;
            else if (row.channels == 4)
                code = deep ? 26 : 21;
            break;
        case kColorModelArgb:
            if (row.channels == 4) code = deep ? 27 : 22;
            break;
        case kColorModelCmyk:
            if (row.channels == 4) code = deep ? 28 : 23;
            break;
        default: break;
    }
    return FromCode(code);
}

// Any format with a word, the predefined codes that carry one included, comes back custom with
// only its colour-space field replaced; channel count and sample size stay. Table-only formats
// keep their depth and pick a fixed code, with 20 for paletted, none and Lab.
PixelFormat PixelFormat::WithColorModel(ColorModel model) const {
    if (!m_tableOnly) {
        const uint32_t space = ColorSpaceOfModel(model);
        return PixelFormat().InitCustom((m_cmsType & ~kColorSpaceMask) | COLORSPACE_SH(space));
    }
    const bool deep = GetInfo().bitsPerChannel == 16;
    switch (model) {
        case kColorModelGray: return FromCode(deep ? 11 : 10);
        case kColorModelAlphaGray: return FromCode(deep ? 13 : 12);
        case kColorModelRgb:
        case kColorModelBgr: return FromCode(deep ? 25 : 20);
        case kColorModelArgb: return FromCode(deep ? 27 : 22);
        case kColorModelCmyk: return FromCode(deep ? 28 : 23);
        default: return FromCode(20);
    }
}

// Scores 3 for the same model and 2 between RGB and BGR. It scores 1 where this model can take the
// other's values: ARGB takes paletted through BGR, RGB and BGR take paletted and gray, and
// paletted and alpha-gray take gray. Everything else scores 0, and this format's model counts
// alpha.
int PixelFormat::GetModelMatch(ColorModel model) const {
    const ColorModel m = GetColorModel();
    if (m == model) return 3;
    switch (m) {
        case kColorModelRgb:
        case kColorModelBgr:
            if (model == kColorModelRgb || model == kColorModelBgr) return 2;
            if (model == kColorModelPaletted || model == kColorModelGray) return 1;
            return 0;
        case kColorModelArgb: return model >= kColorModelPaletted && model <= kColorModelBgr ? 1 : 0;
        case kColorModelPaletted:
        case kColorModelAlphaGray: return model == kColorModelGray ? 1 : 0;
        default: return 0;
    }
}

// This format needs at least the other's channels and bits per channel. A model score of 2 or 3
// then drops to 1 unless both counts match. Example: 48-bit RGB (code 25) holding 24-bit RGB (code
// 20) has the same model but 16 against 8 bits, so it scores 1.
int PixelFormat::GetMatch(const PixelFormat& other) const {
    if (IsEqual(other)) return 3;
    const int32_t channels = GetChannelCount(), otherChannels = other.GetChannelCount();
    const int32_t bits = GetBitsPerChannel(), otherBits = other.GetBitsPerChannel();
    if (channels < otherChannels || bits < otherBits) return 0;
    const int m = GetModelMatch(other.GetColorModel());
    if (m <= 1) return m;
    return channels == otherChannels && bits == otherBits ? m : 1;
}

// The code pairs 14/15, 16/17, 21/22 and 26/27 qualify, in either order. Custom formats qualify
// only when equal.
bool PixelFormat::IsSameExceptAlpha(const PixelFormat& other) const {
    if (IsEqual(other)) return true;
    if (IsCustom() || other.IsCustom()) return false;
    const int32_t lo = m_code < other.m_code ? m_code : other.m_code;
    const int32_t hi = m_code < other.m_code ? other.m_code : m_code;
    return (lo == 14 && hi == 15) || (lo == 16 && hi == 17) || (lo == 21 && hi == 22) ||
           (lo == 26 && hi == 27);
}

// Custom formats, and the short form of formats whose model has a name, give that name, a slash
// and the bits per channel. Other short forms use the table's short name when there is one. The
// long form always uses the full name, and a missing name gives an empty string.
String PixelFormat::GetDescription(bool longForm) const {
    String name;
    if (IsCustom())
        name = GetColorSpaceName(m_cmsType);
    else if (!longForm)
        name = GetColorModelName(*this);
    if (!name.IsEmpty()) return name + "/" + GetBitsPerChannel();
    const PixelFormatInfo& row = GetInfo();
    const char* text = longForm || !row.shortName ? row.name : row.shortName;
    return String(text ? text : "");
}

// Alpha is not counted, so a custom gray word with extras still gives Gray. Table alpha-gray, ARGB
// and paletted formats give an empty string.
String GetColorModelName(const PixelFormat& format) {
    switch (format.GetColorModelCountingAlpha(false)) {
        case kColorModelGray: return String("Gray");
        case kColorModelRgb:
        case kColorModelBgr: return String("RGB");
        case kColorModelCmyk: return String("CMYK");
        case kColorModelLab: return String("Lab");
        default: return String();
    }
}

String GetColorSpaceName(uint32_t cmsType) {
    // Built once (thread-safe), destroyed at exit.
    static const String names[] = {String("Gray"), String("RGB"), String("CMY"), String("CMYK"),
                                   String("RGB"),  String("YUV"), String("XYZ"), String("Lab")};
    const uint32_t space = T_COLORSPACE(cmsType);
    // The eight names follow the Little CMS space numbers from PT_GRAY to PT_Lab in order.
    // Anything outside that range, including a word with no colour space, gives Unknown.
    if (space >= PT_GRAY && space <= PT_Lab) return names[space - PT_GRAY];
    return String("Unknown");
}
