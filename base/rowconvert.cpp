#include "base/rowconvert.h"

#include <lcms2.h>
#include <wx/log.h>

#include <algorithm>
#include <cstring>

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

// The one cached transform and the words it was made for. A pair Little CMS
// refused is remembered without a transform, so rows of that pair neither ask
// again nor use a transform that does not exist.
struct ColorTransform {
    cmsHTRANSFORM transform = nullptr;
    uint32_t inWord = 0;
    uint32_t outWord = 0;
    bool made = false;

    ~ColorTransform() {
        if (transform) cmsDeleteTransform(transform);
    }
};
ColorTransform s_colorTransform;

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

// The upper 16 bits of every sample of sb bytes, as native 16-bit words.
void NarrowSamples(const uint8_t* in, uint8_t* out, uint64_t n, uint32_t sb, bool bigEndian) {
    if (bigEndian) {
        for (uint64_t i = 0; i < n; ++i) Store16(out + 2 * i, Swap16(Load16(in + i * sb)));
    } else {
        const uint8_t* top = in + sb - 2;
        for (uint64_t i = 0; i < n; ++i) Store16(out + 2 * i, Load16(top + i * sb));
    }
}

cmsHTRANSFORM GetTransform(uint32_t inWord, uint32_t outWord) {
    ColorTransform& cache = s_colorTransform;
    if (cache.made && cache.inWord == inWord && cache.outWord == outWord) return cache.transform;
    if (cache.transform) cmsDeleteTransform(cache.transform);
    cache.transform = nullptr;
    cache.inWord = inWord;
    cache.outWord = outWord;
    cache.made = true;

    cmsHPROFILE inProfile = nullptr, outProfile = nullptr;
    cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE;
    if (T_COLORSPACE(inWord) == PT_Lab && T_COLORSPACE(outWord) == PT_RGB) {
        // Lab words carry the v4 encoding (16-bit L on the full scale).
        inProfile = cmsCreateLab4Profile(nullptr);
        outProfile = cmsCreate_sRGBProfile();
    } else {
        // No profiles: only the sample layout changes.
        flags |= cmsFLAGS_NULLTRANSFORM;
    }
    cache.transform = cmsCreateTransform(inProfile, inWord, outProfile, outWord, INTENT_SATURATION, flags);
    // The transform keeps what it needs of the profiles.
    if (inProfile) cmsCloseProfile(inProfile);
    if (outProfile) cmsCloseProfile(outProfile);
    return cache.transform;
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

// Both formats carry words: through a cached Little CMS transform. False when
// Little CMS cannot convert the pair.
bool TransformRow(const void* source, void* destination, uint32_t s, uint32_t d, uint32_t count) {
    const bool narrow = !T_FLOAT(s) && T_BYTES(s) > 2;
    const uint32_t inWord = narrow ? (s & ~(kBytesField | kEndianBit)) | BYTES_SH(2) : s;
    cmsHTRANSFORM transform = GetTransform(inWord, d);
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
    if (IsEqual(to)) {
        MemCopy(destination, source,
                (static_cast<uint64_t>(count) * static_cast<uint64_t>(GetBitsPerPixel()) + 7) / 8);
        return;
    }
    if (count == 0) return;
    IxaThreadLocker locker(s_colorTransformLock, __LINE__, __FILE__);
    if (!m_tableOnly && !to.m_tableOnly) {
        if (ConvertSampleDepth(source, destination, m_cmsType, to.m_cmsType, count)) return;
        if (TransformRow(source, destination, m_cmsType, to.m_cmsType, count)) return;
    } else if (ConvertTableRow(*this, source, destination, to, count)) {
        return;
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
