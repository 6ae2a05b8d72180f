#include "base/rowconvert.h"

#include <lcms2.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/ixaimage.h"
#include "base/memroutines.h"
#include "base/threads.h"

namespace {

constexpr uint32_t kBytesField = 7;
constexpr uint32_t kFlavourBit = FLAVOR_SH(1);
constexpr uint32_t kEndianBit = ENDIAN16_SH(1);
constexpr PixelFormat kArgb32 = PixelFormat::FromCode(22);

// Serialises every Little CMS call, the transform cache, the scratch row and
// the per-pixel fallback.
IxaThreadLock s_colorTransformLock("globalLcmsLock");

// The transforms of the pairs in use, with the words and the profile each
// was made for: a job converts the rows of one pair while the navigator and
// the preview convert others, and some roads take two pairs in turn. A pair
// Little CMS refused is kept without a transform, so rows of that pair
// neither ask again nor use a transform that does not exist.
constexpr int kKeptTransforms = 8;

struct CachedTransform {
    cmsHTRANSFORM transform = nullptr;
    uint32_t inWord = 0;
    uint32_t outWord = 0;
    uint64_t profileKey = 0;
    uint64_t lastUse = 0;  // 0: an empty slot
};

struct TransformCache {
    CachedTransform entries[kKeptTransforms];
    uint64_t clock = 0;
    uint64_t made = 0;

    ~TransformCache() {
        for (CachedTransform& entry : entries)
            if (entry.transform) cmsDeleteTransform(entry.transform);
    }
};
TransformCache s_colorTransforms;

// Samples narrowed to 16 bits for Little CMS, which reads no wider integers.
// Grows with the longest row and lives until exit.
struct ScratchRow {
    void* data = nullptr;
    uint64_t size = 0;

    ~ScratchRow() { MemFree(data); }
    void* Get(uint64_t bytes) {
        if (bytes <= size && data) return data;
        MemFree(data);
        data = MemAlloc(bytes);
        size = data ? bytes : 0;
        return data;
    }
};
ScratchRow s_scratch;
ScratchRow s_inkScratch;

bool s_reportedUnconvertible = false;

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }

uint64_t SampleCount(uint32_t word, uint32_t count) {
    return static_cast<uint64_t>(count) * (T_CHANNELS(word) + T_EXTRA(word));
}

// Words that differ only in sample size and flavour: each sample keeps its
// most significant bits and is inverted when the flavours differ.
bool ConvertSampleDepth(const void* source, void* destination, uint32_t s, uint32_t d, uint32_t count) {
    if (((s ^ d) & ~(kBytesField | kFlavourBit)) != 0 || T_FLOAT(s)) return false;
    const uint32_t sb = T_BYTES(s), db = T_BYTES(d);
    if (sb == 0 || db == 0 || db > 2 || (db == 2 && sb > 2)) return false;
    const uint64_t n = SampleCount(s, count);
    const bool flip = T_FLAVOR(s) != T_FLAVOR(d);
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    if (db == 1) {
        const uint8_t x = flip ? 0xFF : 0;
        if (sb == 1) {
            for (uint64_t i = 0; i < n; ++i) out[i] = in[i] ^ x;
        } else {
            const uint8_t* top = in + (T_ENDIAN16(s) ? 0 : sb - 1);
            for (uint64_t i = 0; i < n; ++i) out[i] = top[i * sb] ^ x;
        }
        return true;
    }
    if (sb == 1) {
        const uint8_t x = flip ? 0xFF : 0;
        for (uint64_t i = 0; i < n; ++i) Store16(out + 2 * i, static_cast<uint16_t>((in[i] ^ x) * 257u));
    } else {
        const uint16_t x = flip ? 0xFFFF : 0;
        for (uint64_t i = 0; i < n; ++i) Store16(out + 2 * i, Load16(in + 2 * i) ^ x);
    }
    return true;
}

// Words that differ in the order of their channels (one reversed) and perhaps
// in the sample size, without extra samples: Little CMS's null transform of
// such a pair moves every value as it is, widens 8-bit samples as v x 257
// and narrows 16-bit ones as (w x 65281 + 2^23) >> 24. This does the same
// without the library, so without its lock (the tests hold the two against
// each other over every sample value).
bool ConvertReversedOrder(const void* source, void* destination, uint32_t s, uint32_t d, uint32_t count) {
    constexpr uint32_t kOrderBit = DOSWAP_SH(1);
    if (((s ^ d) & ~(kBytesField | kOrderBit)) != 0 || ((s ^ d) & kOrderBit) == 0) return false;
    if (T_FLOAT(s) || T_PLANAR(s) || T_EXTRA(s) || T_ENDIAN16(s) || T_SWAPFIRST(s) || T_FLAVOR(s)) return false;
    const uint32_t sb = T_BYTES(s), db = T_BYTES(d), channels = T_CHANNELS(s);
    if ((sb != 1 && sb != 2) || (db != 1 && db != 2) || channels < 1 || channels > 4) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const uint64_t n = count;
    const auto convert = [&](auto loadSample, auto storeSample) {
        for (uint64_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                storeSample(i * channels + c, loadSample(i * channels + (channels - 1 - c)));
    };
    const auto load8 = [in](uint64_t k) { return static_cast<uint32_t>(in[k]) * 257u; };
    const auto load16 = [in](uint64_t k) { return static_cast<uint32_t>(Load16(in + 2 * k)); };
    const auto store8 = [out](uint64_t k, uint32_t w) { out[k] = static_cast<uint8_t>((w * 65281u + 8388608u) >> 24); };
    const auto store16 = [out](uint64_t k, uint32_t w) { Store16(out + 2 * k, static_cast<uint16_t>(w)); };
    if (sb == 1 && db == 1)
        convert(load8, store8);
    else if (sb == 1)
        convert(load8, store16);
    else if (db == 1)
        convert(load16, store8);
    else
        convert(load16, store16);
    return true;
}

// The upper 16 bits of every sample of sb bytes, as native 16-bit words.
void NarrowSamples(const uint8_t* in, uint8_t* out, uint64_t n, uint32_t sb, bool bigEndian) {
    if (bigEndian) {
        for (uint64_t i = 0; i < n; ++i) Store16(out + 2 * i, Swap16(Load16(in + i * sb)));
    } else {
        const uint8_t* top = in + sb - 2;
        for (uint64_t i = 0; i < n; ++i) Store16(out + 2 * i, Load16(top + i * sb));
    }
}

// A CMYK profile Little CMS can read into sRGB; null otherwise.
cmsHPROFILE OpenCmykProfile(const SourceColorProfile& profile) {
    if (!profile.bytes || profile.size == 0) return nullptr;
    cmsHPROFILE opened = cmsOpenProfileFromMem(profile.bytes, profile.size);
    if (opened && cmsGetColorSpace(opened) != cmsSigCmykData) {
        cmsCloseProfile(opened);
        opened = nullptr;
    }
    return opened;
}

cmsHTRANSFORM MakeTransform(uint32_t inWord, uint32_t outWord, const SourceColorProfile* profile) {
    cmsHPROFILE inProfile = nullptr, outProfile = nullptr;
    cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE;
    cmsUInt32Number intent = INTENT_SATURATION;
    if (T_COLORSPACE(inWord) == PT_Lab && T_COLORSPACE(outWord) == PT_RGB) {
        // Lab words carry the v4 encoding (16-bit L on the full scale).
        inProfile = cmsCreateLab4Profile(nullptr);
        outProfile = cmsCreate_sRGBProfile();
    } else if (profile && T_COLORSPACE(inWord) == PT_CMYK && T_COLORSPACE(outWord) == PT_RGB) {
        inProfile = OpenCmykProfile(*profile);
        if (!inProfile) return nullptr;
        outProfile = cmsCreate_sRGBProfile();
        // What an editor shows of a CMYK document on an sRGB screen.
        intent = INTENT_RELATIVE_COLORIMETRIC;
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    } else {
        // No profiles: only the sample layout changes.
        flags |= cmsFLAGS_NULLTRANSFORM;
    }
    cmsHTRANSFORM transform = cmsCreateTransform(inProfile, inWord, outProfile, outWord, intent, flags);
    // The transform keeps what it needs of the profiles.
    if (inProfile) cmsCloseProfile(inProfile);
    if (outProfile) cmsCloseProfile(outProfile);
    return transform;
}

// The kept transform for the pair, made when it is not kept yet (in the
// place of the one used longest ago); null when Little CMS refuses the pair.
cmsHTRANSFORM GetTransform(uint32_t inWord, uint32_t outWord, const SourceColorProfile* profile) {
    TransformCache& cache = s_colorTransforms;
    const uint64_t key = profile ? profile->key : 0;
    CachedTransform* slot = &cache.entries[0];
    for (CachedTransform& entry : cache.entries) {
        if (entry.lastUse != 0 && entry.inWord == inWord && entry.outWord == outWord && entry.profileKey == key) {
            entry.lastUse = ++cache.clock;
            return entry.transform;
        }
        if (entry.lastUse < slot->lastUse) slot = &entry;
    }
    if (slot->transform) cmsDeleteTransform(slot->transform);
    slot->transform = MakeTransform(inWord, outWord, profile);
    slot->inWord = inWord;
    slot->outWord = outWord;
    slot->profileKey = key;
    slot->lastUse = ++cache.clock;
    ++cache.made;
    return slot->transform;
}

// Where the extra samples of a Little CMS word lie: sample (pixel i, extra e)
// is at i x pixelStep + (firstExtra + e) x planeStep.
struct ExtraLayout {
    uint64_t pixelStep;
    uint64_t planeStep;
    uint32_t firstExtra;
    bool bigEndian;
};

ExtraLayout LayoutOf(uint32_t word, uint32_t count) {
    ExtraLayout l;
    const bool extraFirst = (T_DOSWAP(word) ^ T_SWAPFIRST(word)) != 0;
    l.firstExtra = extraFirst ? 0 : T_CHANNELS(word);
    if (T_PLANAR(word)) {
        l.pixelStep = 1;
        l.planeStep = count;
    } else {
        l.pixelStep = T_CHANNELS(word) + T_EXTRA(word);
        l.planeStep = 1;
    }
    l.bigEndian = T_ENDIAN16(word) != 0;
    return l;
}

// 8 to 8 and 16 to 16 as they are, 16 to 8 by the high byte, 8 to 16 by
// repeating the byte.
template <int SB, int DB>
void CopyExtras(const uint8_t* in, const ExtraLayout& src, uint8_t* out, const ExtraLayout& dst,
                uint32_t count, uint32_t extras) {
    for (uint32_t e = 0; e < extras; ++e) {
        const uint8_t* s = in + (src.firstExtra + e) * src.planeStep * SB;
        uint8_t* d = out + (dst.firstExtra + e) * dst.planeStep * DB;
        const uint64_t sStep = src.pixelStep * SB, dStep = dst.pixelStep * DB;
        for (uint32_t i = 0; i < count; ++i, s += sStep, d += dStep) {
            uint16_t v;
            if constexpr (SB == 1) {
                v = static_cast<uint16_t>(*s * 257u);
            } else {
                v = Load16(s);
                if (src.bigEndian) v = Swap16(v);
            }
            if constexpr (DB == 1) {
                *d = static_cast<uint8_t>(v >> 8);
            } else {
                Store16(d, dst.bigEndian ? Swap16(v) : v);
            }
        }
    }
}

// Extra samples of the destination after a transform, which leaves them as
// they were: copied from a source with as many, else opaque.
void HandleExtras(const void* source, uint32_t s, void* destination, uint32_t d, uint32_t count) {
    const uint32_t extras = T_EXTRA(d), db = T_BYTES(d), sb = T_BYTES(s);
    if (extras == 0 || T_FLOAT(d) || (db != 1 && db != 2)) return;
    const ExtraLayout dst = LayoutOf(d, count);
    auto* out = static_cast<uint8_t*>(destination);
    if (T_EXTRA(s) == extras && !T_FLOAT(s) && (sb == 1 || sb == 2)) {
        const ExtraLayout src = LayoutOf(s, count);
        const auto* in = static_cast<const uint8_t*>(source);
        if (sb == 1 && db == 1)
            CopyExtras<1, 1>(in, src, out, dst, count, extras);
        else if (sb == 1)
            CopyExtras<1, 2>(in, src, out, dst, count, extras);
        else if (db == 1)
            CopyExtras<2, 1>(in, src, out, dst, count, extras);
        else
            CopyExtras<2, 2>(in, src, out, dst, count, extras);
        return;
    }
    for (uint32_t e = 0; e < extras; ++e) {
        uint8_t* p = out + (dst.firstExtra + e) * dst.planeStep * db;
        const uint64_t step = dst.pixelStep * db;
        for (uint32_t i = 0; i < count; ++i, p += step) {
            if (db == 1)
                *p = 0xFF;
            else
                Store16(p, 0xFFFF);
        }
    }
}

// Both formats carry words: through a kept Little CMS transform. False when
// Little CMS cannot convert the pair.
bool TransformRow(const void* source, void* destination, uint32_t s, uint32_t d, uint32_t count,
                  const SourceColorProfile* profile = nullptr) {
    const bool narrow = !T_FLOAT(s) && T_BYTES(s) > 2;
    const uint32_t inWord = narrow ? (s & ~(kBytesField | kEndianBit)) | BYTES_SH(2) : s;
    cmsHTRANSFORM transform = GetTransform(inWord, d, profile);
    if (!transform) return false;
    const void* in = source;
    if (narrow) {
        const uint64_t n = SampleCount(s, count);
        void* scratch = s_scratch.Get(n * 2);
        if (!scratch) return false;
        NarrowSamples(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(scratch), n, T_BYTES(s),
                      T_ENDIAN16(s) != 0);
        in = scratch;
    }
    cmsDoTransform(transform, in, destination, count);
    HandleExtras(in, inWord, destination, d, count);
    return true;
}

// Lab D50 rows into sRGB by the formulas of Little CMS's built-in Lab and
// sRGB profiles, in floating point. The transform's precalculated table is up
// to some 40 levels off where red, green or blue is clipped at 0 (saturated
// cyans), and the transform without one is ten times slower. 16-bit samples
// are read as the host and the TIFF codec deliver them: L on the full scale,
// a and b 256 steps a unit around 32768 (Little CMS's own words put them 257
// steps a unit around 32896, a shift of up to 14 levels in deep blues).
class LabToSrgb {
public:
    static const LabToSrgb& Get() {
        static const LabToSrgb instance;
        return instance;
    }

    // False for layouts it does not read or write (then Little CMS does).
    bool Convert(const void* source, void* destination, uint32_t s, uint32_t d, uint32_t count) const {
        const uint32_t sb = T_BYTES(s), db = T_BYTES(d);
        if (!m_ready || !Plain(s) || !Plain(d) || T_DOSWAP(s) || T_COLORSPACE(s) != PT_Lab ||
            T_COLORSPACE(d) != PT_RGB || T_CHANNELS(s) != 3 || T_CHANNELS(d) != 3 || (sb != 1 && sb != 2) ||
            (db != 1 && db != 2))
            return false;
        const ExtraLayout in = LayoutOf(s, count), out = LayoutOf(d, count);
        // Colours sit after the extras when these come first; BGR orders swap.
        const uint32_t inStep = 3 + T_EXTRA(s), outStep = 3 + T_EXTRA(d);
        const uint32_t inFirst = in.firstExtra == 0 ? T_EXTRA(s) : 0, outFirst = out.firstExtra == 0 ? T_EXTRA(d) : 0;
        const bool bgr = T_DOSWAP(d) != 0;
        const auto* src = static_cast<const uint8_t*>(source);
        auto* dst = static_cast<uint8_t*>(destination);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = static_cast<uint64_t>(i) * inStep + inFirst;
            float l, a, b;
            if (sb == 1) {
                l = src[at] * (100.0f / 255.0f);
                a = src[at + 1] - 128.0f;
                b = src[at + 2] - 128.0f;
            } else {
                l = Load16(src + 2 * at) * (100.0f / 65535.0f);
                a = (Load16(src + 2 * (at + 1)) - 32768.0f) / 256.0f;
                b = (Load16(src + 2 * (at + 2)) - 32768.0f) / 256.0f;
            }
            uint32_t rgb[3];
            ToEncoded(l, a, b, rgb);
            const uint64_t o = static_cast<uint64_t>(i) * outStep + outFirst;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = rgb[bgr ? 2 - c : c];
                if (db == 1)
                    dst[o + c] = m_encode8[v];
                else
                    Store16(dst + 2 * (o + c), m_encode16[v]);
            }
        }
        HandleExtras(source, s, destination, d, count);
        return true;
    }

private:
    static constexpr int kSteps = 65535;  // linear light from 0 to 1

    static bool Plain(uint32_t word) {
        return !T_PLANAR(word) && !T_FLOAT(word) && !T_ENDIAN16(word) && !T_FLAVOR(word);
    }

    LabToSrgb() {
        // The built-in sRGB profile's primaries (adapted to D50), inverted.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (!srgb) return;
        const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
        double m[3][3];
        bool ok = true;
        for (int c = 0; c < 3; ++c) {
            const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, tags[c]));
            if (!xyz) {
                ok = false;
                break;
            }
            m[0][c] = xyz->X;
            m[1][c] = xyz->Y;
            m[2][c] = xyz->Z;
        }
        cmsCloseProfile(srgb);
        const double det = ok ? m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                                    m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                                    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])
                              : 0.0;
        if (std::fabs(det) < 1e-9) return;
        const double inverse[9] = {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det,
                                   (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
                                   (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det,
                                   (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det,
                                   (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
                                   (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det,
                                   (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det,
                                   (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
                                   (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det};
        // The white point's X and Z fold into the matrix's columns.
        const double white[3] = {cmsD50X, cmsD50Y, cmsD50Z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m_matrix[3 * r + c] = static_cast<float>(inverse[3 * r + c] * white[c]);
        for (int i = 0; i <= kSteps; ++i) {
            const double linear = static_cast<double>(i) / kSteps;
            const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            m_encode16[i] = static_cast<uint16_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 65535));
            m_encode8[i] = static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
        }
        m_ready = true;
    }

    // CIE's inverse of the Lab companding.
    static float Expand(float t) {
        constexpr float kEdge = 6.0f / 29.0f;
        return t > kEdge ? t * t * t : 3.0f * kEdge * kEdge * (t - 4.0f / 29.0f);
    }

    // Indices into the curve tables of red, green and blue.
    void ToEncoded(float l, float a, float b, uint32_t rgb[3]) const {
        const float fy = (l + 16.0f) / 116.0f;
        const float x = Expand(fy + a / 500.0f), y = Expand(fy), z = Expand(fy - b / 200.0f);
        for (int c = 0; c < 3; ++c) {
            const float v = m_matrix[3 * c] * x + m_matrix[3 * c + 1] * y + m_matrix[3 * c + 2] * z;
            rgb[c] = static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * kSteps + 0.5f);
        }
    }

    float m_matrix[9] = {};
    std::vector<uint16_t> m_encode16 = std::vector<uint16_t>(kSteps + 1);
    std::vector<uint8_t> m_encode8 = std::vector<uint8_t>(kSteps + 1);
    bool m_ready = false;
};

// The word of a format; for table formats the word of the same layout, which
// only the CMYK and Lab roads use (0 when there is none).
uint32_t LayoutWord(const PixelFormat& f) {
    if (!f.m_tableOnly) return f.m_cmsType;
    switch (f.m_code) {
        case 11: return TYPE_GRAY_16;
        case 12: return TYPE_GRAYA_8;
        case 13: return TYPE_GRAYA_16;
        case 21: return TYPE_BGRA_8;  // the fourth byte unused
        case 23: return TYPE_CMYK_8;
        case 26: return TYPE_BGRA_16;  // the fourth word unused
        case 27: return TYPE_BGRA_16;
        case 28: return TYPE_CMYK_16;
        default: return 0;
    }
}

// Rows of ink amounts drawn by the plain formula (each of red, green and blue
// is full scale less its ink and the black, at least 0) as 16-bit RGB with
// the extra samples after it, then brought into the destination's layout.
// The formula is the pixel drawing's, in rows. False for layouts it does not
// read (planar, swapped or wider samples).
bool InkFormulaRow(const void* source, void* destination, uint32_t s, uint32_t d, uint32_t count) {
    const uint32_t sb = T_BYTES(s), extras = T_EXTRA(s);
    if (T_PLANAR(s) || T_DOSWAP(s) || T_SWAPFIRST(s) || T_FLOAT(s) || T_CHANNELS(s) != 4 || (sb != 1 && sb != 2))
        return false;
    const uint32_t rgbWord = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | EXTRA_SH(extras) | BYTES_SH(2);
    const uint64_t outSamples = static_cast<uint64_t>(count) * (3 + extras);
    auto* rgb = static_cast<uint16_t*>(s_inkScratch.Get(outSamples * 2));
    if (!rgb) return false;
    const uint16_t flip = T_FLAVOR(s) ? 0xFFFF : 0;
    const auto* in = static_cast<const uint8_t*>(source);
    const uint32_t step = 4 + extras;
    auto sample = [&](uint64_t i) -> int32_t {
        if (sb == 1) return in[i] * 257;
        uint16_t v = Load16(in + 2 * i);
        if (T_ENDIAN16(s)) v = Swap16(v);
        return v;
    };
    for (uint32_t p = 0; p < count; ++p) {
        const uint64_t at = static_cast<uint64_t>(p) * step;
        const int32_t k = sample(at + 3) ^ flip;
        uint16_t* out = rgb + static_cast<uint64_t>(p) * (3 + extras);
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint16_t>(std::max(0, 65535 - (sample(at + c) ^ flip) - k));
        for (uint32_t e = 0; e < extras; ++e) out[3 + e] = static_cast<uint16_t>(sample(at + 4 + e));
    }
    return ConvertSampleDepth(rgb, destination, rgbWord, d, count) ||
           TransformRow(rgb, destination, rgbWord, d, count);
}

// CMYK rows into an RGB layout: through the source's profile to sRGB when it
// has a usable one, else by the ink formula.
bool CmykToRgbRow(const void* source, void* destination, uint32_t s, uint32_t d, uint32_t count,
                  const SourceColorProfile* profile) {
    if (profile && profile->bytes && profile->size && TransformRow(source, destination, s, d, count, profile))
        return true;
    return InkFormulaRow(source, destination, s, d, count);
}

// At least one format is known only by its code: the common depth changes.
bool ConvertTableRow(const PixelFormat& from, const void* source, void* destination, const PixelFormat& to,
                     uint32_t count) {
    const int32_t sbits = from.GetBitsPerChannel(), dbits = to.GetBitsPerChannel();
    if ((sbits != 8 && sbits != 16) || (dbits != 8 && dbits != 16)) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const int64_t sbpp = from.GetBytesPerPixel(), dbpp = to.GetBytesPerPixel();
    const ColorModel model = from.GetColorModel();

    if (model == to.GetColorModel() && sbits != dbits) {
        // Never more samples than a destination pixel holds.
        const int32_t channels = std::min(from.GetChannelCount(), to.GetChannelCount());
        if (sbits == 8) {
            for (uint32_t i = 0; i < count; ++i, in += sbpp, out += dbpp)
                for (int32_t c = 0; c < channels; ++c)
                    Store16(out + 2 * c, static_cast<uint16_t>(in[c] * 257u));
        } else {
            for (uint32_t i = 0; i < count; ++i, in += sbpp, out += dbpp)
                for (int32_t c = 0; c < channels; ++c) out[c] = in[2 * c + 1];
        }
        return true;
    }

    if (model == kColorModelAlphaGray && (to.Is(22) || to.Is(27))) {
        if (sbits == 8 && to.Is(22)) {
            for (uint32_t i = 0; i < count; ++i, in += sbpp, out += 4) {
                out[0] = out[1] = out[2] = in[0];
                out[3] = in[1];
            }
        } else if (sbits == 16 && to.Is(22)) {
            for (uint32_t i = 0; i < count; ++i, in += sbpp, out += 4) {
                out[0] = out[1] = out[2] = in[1];
                out[3] = in[3];
            }
        } else if (sbits == 16 && to.Is(27)) {
            for (uint32_t i = 0; i < count; ++i, in += sbpp, out += 8) {
                const uint16_t g = Load16(in), a = Load16(in + 2);
                Store16(out, g);
                Store16(out + 2, g);
                Store16(out + 4, g);
                Store16(out + 6, a);
            }
        } else {
            return false;  // 8-bit alpha-gray to 64-bit ARGB is drawn
        }
        return true;
    }
    return false;
}

// Whether the raster's pixel code can read and write the format.
bool CanDrawPixels(const PixelFormat& f) { return !f.IsCustom() && f.GetBitsPerPixel() > 0; }

// The alpha of a format whose other bits match a format without alpha.
void MakeOpaque(void* destination, const PixelFormat& to, uint32_t count) {
    auto* p = static_cast<uint8_t*>(destination);
    switch (to.m_code) {
        case 15:
            for (uint32_t i = 0; i < count; ++i) Store16(p + 2 * i, Load16(p + 2 * i) | 0xF000);
            break;
        case 17:
            for (uint32_t i = 0; i < count; ++i) Store16(p + 2 * i, Load16(p + 2 * i) | 0x8000);
            break;
        case 22:
            for (uint32_t i = 0; i < count; ++i) p[4 * i + 3] = 0xFF;
            break;
        case 27:
            for (uint32_t i = 0; i < count; ++i) Store16(p + 8 * i + 6, 0xFFFF);
            break;
        default: break;
    }
}

void ReportUnconvertible(const PixelFormat& from, const PixelFormat& to) {
    if (s_reportedUnconvertible) return;
    s_reportedUnconvertible = true;
    wxLogWarning(
        "Pixels of format %s (0x%X) cannot be converted to format %s (0x%X); they were left unchanged.",
        wxString::FromUTF8(from.GetDescription(true).c_str()), from.GetId(),
        wxString::FromUTF8(to.GetDescription(true).c_str()), to.GetId());
}

// The last resort: the row drawn pixel by pixel as a one-row image.
void DrawRow(const PixelFormat& from, const void* source, void* destination, const PixelFormat& to,
             uint32_t count) {
    if (!CanDrawPixels(from) || !CanDrawPixels(to)) {
        ReportUnconvertible(from, to);
        return;
    }
    // Pieces whose byte sizes fit a row stride; a multiple of 8 pixels, so
    // every piece starts on a byte.
    constexpr uint32_t kPiece = 1u << 20;
    const uint64_t sbits = static_cast<uint64_t>(from.GetBitsPerPixel());
    const uint64_t dbits = static_cast<uint64_t>(to.GetBitsPerPixel());
    for (uint64_t done = 0; done < count; done += kPiece) {
        const auto n = static_cast<int32_t>(std::min<uint64_t>(kPiece, count - done));
        auto* s = const_cast<uint8_t*>(static_cast<const uint8_t*>(source)) + done * sbits / 8;
        auto* d = static_cast<uint8_t*>(destination) + done * dbits / 8;
        const IxaImage sourceRow(s, n, 1, from, static_cast<int32_t>((n * sbits + 7) / 8));
        IxaImage destRow(d, n, 1, to, static_cast<int32_t>((n * dbits + 7) / 8));
        sourceRow.BlitTo(destRow, 0, 0, 0);
    }
    // A same-layout blit copies the source's unused bits into the alpha.
    if (!from.HasAlpha() && to.HasAlpha() && from.IsSameExceptAlpha(to)) MakeOpaque(destination, to, count);
}

void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

void PixelFormat::ConvertRow(const void* source, void* destination, const PixelFormat& to, uint32_t count,
                             bool allowFallback) const {
    ConvertRow(source, destination, to, count, allowFallback, nullptr);
}

void PixelFormat::ConvertRow(const void* source, void* destination, const PixelFormat& to, uint32_t count,
                             bool allowFallback, const SourceColorProfile* profile) const {
    if (IsEqual(to)) {
        MemCopy(destination, source,
                (static_cast<uint64_t>(count) * static_cast<uint64_t>(GetBitsPerPixel()) + 7) / 8);
        return;
    }
    if (count == 0) return;
    // The changes of layout alone need neither the library nor its lock.
    if (!m_tableOnly && !to.m_tableOnly &&
        (ConvertSampleDepth(source, destination, m_cmsType, to.m_cmsType, count) ||
         ConvertReversedOrder(source, destination, m_cmsType, to.m_cmsType, count)))
        return;
    IxaThreadLocker locker(s_colorTransformLock, __LINE__, __FILE__);
    // CMYK into RGB, and Lab to or from a table format, go by words (the
    // table formats' own pixel drawing knows neither model).
    const uint32_t s = LayoutWord(*this), d = LayoutWord(to);
    if (s && d) {
        if (T_COLORSPACE(s) == PT_CMYK && T_COLORSPACE(d) == PT_RGB) {
            if (CmykToRgbRow(source, destination, s, d, count, profile)) return;
        } else if (T_COLORSPACE(s) == PT_Lab && LabToSrgb::Get().Convert(source, destination, s, d, count)) {
            return;
        } else if ((m_tableOnly || to.m_tableOnly) && (T_COLORSPACE(s) == PT_Lab || T_COLORSPACE(d) == PT_Lab)) {
            if (TransformRow(source, destination, s, d, count)) return;
        }
    }
    if (!m_tableOnly && !to.m_tableOnly) {
        if (TransformRow(source, destination, m_cmsType, to.m_cmsType, count)) return;
    } else if (ConvertTableRow(*this, source, destination, to, count)) {
        return;
    } else if ((IsCustom() || to.IsCustom()) && s && d && T_COLORSPACE(s) == T_COLORSPACE(d)) {
        // A custom format and a table one of the same model (CMYK with an
        // extra plane into plain CMYK, say): the pixel drawing reads no
        // custom format, and only the layout changes.
        if (ConvertSampleDepth(source, destination, s, d, count)) return;
        if (TransformRow(source, destination, s, d, count)) return;
    }
    if (allowFallback) DrawRow(*this, source, destination, to, count);
}

void ConvertPaletteRow(const void* source, void* destination, const PixelFormat& sourceFormat,
                       const PixelFormat& destFormat, uint32_t count, const uint32_t* palette) {
    if (!palette) {
        sourceFormat.ConvertRow(source, destination, destFormat, count, true);
        return;
    }
    // Pieces of a multiple of 8 pixels, so each destination piece starts on a byte.
    constexpr uint32_t kPiece = 1024;
    uint32_t buffer[kPiece];
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const bool byteIndices = sourceFormat.Is(5);
    const int32_t bits = sourceFormat.GetBitsPerPixel();
    const uint32_t mask = bits >= 8 ? 0xFFu : (1u << bits) - 1;
    const uint64_t destBits = static_cast<uint64_t>(destFormat.GetBitsPerPixel());
    uint32_t byte = 0;
    int32_t position = 0;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kPiece, count - done);
        if (byteIndices) {
            for (uint32_t i = 0; i < n; ++i) buffer[i] = palette[*in++];
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                if (position == 0) byte = *in++;
                buffer[i] = palette[(byte >> position) & mask];
                position = (position + bits) & 7;
            }
        }
        kArgb32.ConvertRow(buffer, out + done * destBits / 8, destFormat, n, true);
        done += n;
    }
}

void IgnoreColorManagementErrors() { cmsSetLogErrorHandler(SilentErrorHandler); }

uint64_t ColorProfileKey(const void* bytes, uint32_t size) {
    if (!bytes || size == 0) return 0;
    // FNV-1a over the bytes, with the size folded in.
    uint64_t h = 0xCBF29CE484222325ull ^ size;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h ? h : 1;
}

uint64_t GetColorTransformsMade() {
    IxaThreadLocker locker(s_colorTransformLock, __LINE__, __FILE__);
    return s_colorTransforms.made;
}
