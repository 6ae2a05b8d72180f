// Pixel layouts: 29 predefined formats identified by a code, and custom
// formats described by a Little CMS pixel-type word.
#pragma once

#include <cstdint>

#include "base/text.h"

struct SourceColorProfile;

// Format code: 0 to 28 predefined, 29 custom.
using PixelFormatCode = int32_t;
constexpr PixelFormatCode kPixelFormatCustom = 29;
constexpr int kPixelFormatCodeCount = 30;

enum ColorModel : int32_t {
    kColorModelNone = 0,
    kColorModelPaletted = 1,
    kColorModelGray = 2,
    kColorModelAlphaGray = 3,
    kColorModelRgb = 4,
    kColorModelBgr = 5,
    kColorModelArgb = 6,
    kColorModelCmyk = 7,
    kColorModelLab = 8,
};

// One row of the predefined format table; null texts are missing names.
struct PixelFormatInfo {
    int32_t bitsPerPixel;
    int32_t bitsPerChannel;
    int32_t channels;  // alpha included
    int32_t colorChannels;
    bool hasAlpha;
    ColorModel colorModel;
    const char* name;
    const char* shortName;
};

class PixelFormat {
public:
    // Code 0, table-only.
    constexpr PixelFormat() = default;

    // 0 to 29: that code (with its word where it has one); 30 and above: the
    // custom format with that word; negative: code 0.
    static constexpr PixelFormat FromCode(int code);
    // 1 -> 7, 2 -> 8, 4 -> 9, 8 -> 10, 16 -> 16/17, 24 -> 20, 32 -> 21/22,
    // 48 -> 25, 64 -> 26/27 (the second with alpha); any other depth -> 0.
    static PixelFormat FromBitsPerPixel(int bits, bool alpha);
    // Makes this the custom format with the given word.
    constexpr PixelFormat& InitCustom(uint32_t cmsType) {
        m_tableOnly = 0;
        m_cmsType = cmsType;
        m_code = kPixelFormatCustom;
        return *this;
    }

    int32_t GetBitsPerPixel() const;
    int32_t GetBytesPerPixel() const { return (GetBitsPerPixel() + 7) / 8; }
    int32_t GetBitsPerChannel() const;
    int32_t GetChannelCount() const;
    int32_t GetColorChannelCount() const;
    bool HasAlpha() const;
    bool IsPaletted() const { return m_tableOnly && m_code >= 2 && m_code <= 5; }
    ColorModel GetColorModel() const { return GetColorModelCountingAlpha(true); }
    // Custom formats give the alpha variant of their model only when asked.
    ColorModel GetColorModelCountingAlpha(bool countAlpha) const;
    bool IsValid() const { return GetBitsPerChannel() != 0; }
    // The code; the word for a custom format.
    uint32_t GetId() const { return IsCustom() ? m_cmsType : static_cast<uint32_t>(m_code); }
    bool IsCustom() const { return !m_tableOnly && m_code == kPixelFormatCustom; }
    bool Is(PixelFormatCode code) const { return !IsCustom() && m_code == code; }
    bool IsNot(PixelFormatCode code) const { return !Is(code); }
    bool IsEqual(const PixelFormat& other) const;
    bool IsDifferent(const PixelFormat& other) const { return !IsEqual(other); }

    // The same kind of format at 16 bits per channel when bits is 16, else at 8.
    PixelFormat WithBitsPerChannel(int bits) const;
    PixelFormat WithColorModel(ColorModel model) const;

    // 0 to 3: how well a format of this format's colour model holds data of the model.
    int GetModelMatch(ColorModel model) const;
    // 0 to 3: how well this format holds pixels of the other.
    int GetMatch(const PixelFormat& other) const;
    // Same memory layout apart from the alpha bits, so rows may be copied byte for byte.
    bool IsSameExceptAlpha(const PixelFormat& other) const;

    String GetDescription(bool longForm) const;

    // Converts count pixels of this format at source into the destination
    // format at destination (base/rowconvert.cpp). Pixels that need drawing
    // one by one are converted only when the fallback is allowed; otherwise,
    // and when neither way can read the source or write the destination, the
    // destination is left as it was. Safe on any thread.
    void ConvertRow(const void* source, void* destination, const PixelFormat& destFormat, uint32_t count,
                    bool allowFallback) const;
    // The same with the profile the source's samples are in (may be null):
    // CMYK rows become RGB through it (base/rowconvert.h).
    void ConvertRow(const void* source, void* destination, const PixelFormat& destFormat, uint32_t count,
                    bool allowFallback, const SourceColorProfile* profile) const;

    // The table row of a predefined code; an all-zero row for anything else.
    const PixelFormatInfo& GetInfo() const;

    static const PixelFormatInfo s_formatTable[29];
    // Little CMS words of the predefined codes that have one: 8-bit gray,
    // RGB (R, G, B in memory), BGR, BGRA, and RGB and BGR of 16-bit samples.
    static constexpr uint32_t s_cmsTypes[kPixelFormatCodeCount] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                   // 0-9
        0x30009, 0, 0, 0, 0, 0, 0, 0, 0, 0x40019,                       // 10-19
        0x40419, 0, 0x44499, 0, 0x4001A, 0x4041A, 0, 0, 0, 0};          // 20-29

    int32_t m_tableOnly = 1;
    uint32_t m_cmsType = 0;
    PixelFormatCode m_code = 0;
};

constexpr PixelFormat PixelFormat::FromCode(int code) {
    PixelFormat f;
    if (code >= kPixelFormatCodeCount) return f.InitCustom(static_cast<uint32_t>(code));
    if (code < 0) return f;  // no meaning of its own: the empty format
    f.m_code = code;
    f.m_cmsType = s_cmsTypes[code];
    f.m_tableOnly = f.m_cmsType == 0 ? 1 : 0;
    return f;
}

// "Gray", "RGB", "CMYK", "Lab" or empty, for the format's colour model.
String GetColorModelName(const PixelFormat& format);
// Name of the colour-space field of a Little CMS word; "Unknown" when unnamed.
String GetColorSpaceName(uint32_t cmsType);
