/*
 * Tests PixelFormat::ConvertRow and ConvertPaletteRow against hand-worked samples and against
 * Little CMS transforms built inside the tests themselves. Formats come either from table codes
 * through F or from Little CMS format words through Custom. The Convert helper fills the
 * destination with a marker value first, so any element the converter leaves alone shows up in the
 * comparison. Several tests read GetColorTransformsMade before and after repeated conversions and
 * assert that repeating a pair of formats makes no new transforms. Two tests read a CMYK profile
 * from the file system and fail when it is absent.
 */
#include "base/rowconvert.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/pixelconvert.h"
#include "base/pixelformat.h"

namespace {

// F takes a table code; Custom builds a format from a Little CMS format word.
PixelFormat F(int code) { return PixelFormat::FromCode(code); }
PixelFormat Custom(uint32_t word) { return PixelFormat().InitCustom(word); }

// destElements counts elements of T, not bytes; fill marks whatever the conversion does not write,
// and fallback goes straight to ConvertRow.
template <typename T>
std::vector<T> Convert(const PixelFormat& from, const void* source, const PixelFormat& to, uint32_t count,
                       size_t destElements, T fill, bool fallback = true) {
    std::vector<T> out(destElements, fill);
    from.ConvertRow(source, out.data(), to, count, fallback);
    return out;
}

// Reads the i-th 16-bit sample in host byte order; memcpy avoids an unaligned read from the byte
// buffer.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t i) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + 2 * i, 2);
    return v;
}

class RowConvertTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests.
    static void SetUpTestSuite() { IgnoreColorManagementErrors(); }
};

TEST_F(RowConvertTest, EightToSixteenAndBackIsIdentity) {
    struct Pair {
        PixelFormat narrow, wide;
    };
    // Table-only pairs, word pairs and a custom pair: each goes its own way.
    const Pair pairs[] = {{F(22), F(27)},
                          {F(20), F(25)},
                          {F(19), F(24)},
                          {F(10), F(11)},
                          {F(12), F(13)},
                          {F(23), F(28)},
                          {Custom(TYPE_RGBA_8), Custom(TYPE_RGBA_16)}};
    for (const Pair& p : pairs) {
        const int32_t channels = p.narrow.GetChannelCount();
        const uint32_t count = 256;
        std::vector<uint8_t> source(count * p.narrow.GetBytesPerPixel());
        // Byte i is i * 7 + i / 256, so successive bytes differ and the pattern shifts after every
        // 256 bytes.
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 256);
        const auto wide =
            Convert<uint8_t>(p.narrow, source.data(), p.wide, count, count * p.wide.GetBytesPerPixel(), 0);
        // Each 8-bit sample b must widen to b * 257, so 0x80 becomes 0x8080; the wide pixel stride
        // in 16-bit units is bytes per pixel / 2, and only the first `channels` samples of each
        // pixel are checked.
        for (uint32_t i = 0; i < count; ++i)
            for (int32_t c = 0; c < channels; ++c)
                ASSERT_EQ(Word(wide, i * (p.wide.GetBytesPerPixel() / 2) + c),
                          source[i * p.narrow.GetBytesPerPixel() + c] * 257)
                    << p.narrow.GetId() << " pixel " << i << " channel " << c;
        // The narrowed row is compared with the whole source buffer, bytes beyond the channels
        // included.
        const auto back = Convert<uint8_t>(p.wide, wide.data(), p.narrow, count, source.size(), 0);
        EXPECT_EQ(back, source) << p.narrow.GetId();
    }
}

// Channel order reversed (RGB and BGR, CMYK and KYMC), with or without a
// change of depth: the same samples as Little CMS's format-only transform,
// over every sample value.
TEST_F(RowConvertTest, ReversedOrderMatchesLittleCmsForEverySample) {
    struct Pair {
        uint32_t from, to;
    };
    const Pair pairs[] = {{TYPE_RGB_8, TYPE_BGR_8},   {TYPE_BGR_8, TYPE_RGB_8},   {TYPE_RGB_16, TYPE_BGR_16},
                          {TYPE_RGB_16, TYPE_BGR_8},  {TYPE_BGR_16, TYPE_RGB_8},  {TYPE_RGB_8, TYPE_BGR_16},
                          {TYPE_CMYK_16, TYPE_KYMC_8}, {TYPE_KYMC_8, TYPE_CMYK_16}};
    for (const Pair& p : pairs) {
        // Labels each failure with the pair's format words in hex.
        SCOPED_TRACE(testing::Message() << std::hex << p.from << " to " << p.to);
        const PixelFormat from = Custom(p.from), to = Custom(p.to);
        // Every sample value, once in each channel.
        const uint32_t values = T_BYTES(p.from) == 1 ? 256u : 65536u;
        const uint32_t channels = T_CHANNELS(p.from);
        const uint32_t count = values;
        std::vector<uint8_t> source(static_cast<size_t>(count) * from.GetBytesPerPixel());
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t c = 0; c < channels; ++c) {
                // Channel c is offset by c * 4099 modulo the range, so the channels of a pixel
                // differ; for 8-bit pixel 0 they are 0, 3, 6.
                const uint32_t v = (i + c * 4099u) % values;
                if (T_BYTES(p.from) == 1)
                    source[i * channels + c] = static_cast<uint8_t>(v);
                else
                    std::memcpy(&source[2 * (i * channels + c)], &v, 2);
            }
        const size_t outBytes = static_cast<size_t>(count) * to.GetBytesPerPixel();
        // Different fills here (0xAA) and for theirs (0x55) make any byte that only one side
        // leaves unwritten fail the comparison.
        const auto ours = Convert<uint8_t>(from, source.data(), to, count, outBytes, 0xAA);
        // With null profiles and cmsFLAGS_NULLTRANSFORM, Little CMS only reformats the samples, so
        // the reference changes layout and depth without any colour change.
        cmsHTRANSFORM transform =
            cmsCreateTransform(nullptr, p.from, nullptr, p.to, INTENT_PERCEPTUAL, cmsFLAGS_NULLTRANSFORM);
        ASSERT_NE(transform, nullptr);
        std::vector<uint8_t> theirs(outBytes, 0x55);
        cmsDoTransform(transform, source.data(), theirs.data(), count);
        cmsDeleteTransform(transform);
        EXPECT_EQ(ours, theirs);
    }
}

TEST_F(RowConvertTest, DepthAndFlavourPathKeepsTheHighBitsAndInverts) {
    const uint8_t bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    // 0x32009 (inverted 8-bit gray) to 0x30009: every byte inverted.
    const auto inverted = Convert<uint8_t>(Custom(0x32009), bytes, F(10), 6, 6, 0x55);
    // 0x00 becomes 0xFF and 0x7F becomes 0x80.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(inverted[i], 0xFF - bytes[i]) << i;

    // 8-bit gray to the word of 16-bit gray: b x 257.
    const auto wide = Convert<uint16_t>(F(10), bytes, Custom(TYPE_GRAY_16), 6, 6, 0);
    // The 16-bit gray word is taken as uint16_t, so 0x80 must read 0x8080.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(wide[i], bytes[i] * 257) << i;

    // 16 to 8 bits takes the high byte, where Little CMS would round.
    const uint16_t words[] = {0x12FF, 0x1280, 0xFFFF, 0x00FF};
    // Truncation: 0x12FF gives 0x12 rather than the nearer 0x13.
    const auto narrow = Convert<uint8_t>(Custom(TYPE_GRAY_16), words, F(10), 4, 4, 0);
    EXPECT_EQ(narrow, (std::vector<uint8_t>{0x12, 0x12, 0xFF, 0x00}));
    const auto narrowInverted = Convert<uint8_t>(Custom(TYPE_GRAY_16_REV), words, F(10), 4, 4, 0);
    // The high byte is taken first, then inverted: 0x12 gives 0xED, and 0x00FF gives 0xFF.
    EXPECT_EQ(narrowInverted, (std::vector<uint8_t>{0xED, 0xED, 0x00, 0xFF}));
}

TEST_F(RowConvertTest, AlphaGrayToArgb) {
    const uint8_t gray8[] = {0x40, 0x80, 0xFF, 0x00};
    // F(12) reads gray then alpha, so 0x40, 0x80 becomes alpha 0x80 with gray 0x40 in all three
    // colour bytes.
    const auto argb = Convert<uint32_t>(F(12), gray8, F(22), 2, 2, 0);
    EXPECT_EQ(argb, (std::vector<uint32_t>{0x80404040u, 0x00FFFFFFu}));

    const uint16_t gray16[] = {0x4012, 0x80FE};
    // Narrowing keeps the high bytes: 0x4012 gives 0x40 and 0x80FE gives alpha 0x80.
    EXPECT_EQ(Convert<uint32_t>(F(13), gray16, F(22), 1, 1, 0), (std::vector<uint32_t>{0x80404040u}));
    // Into F(27) all 16 bits survive, the gray word repeated three times and alpha last.
    EXPECT_EQ(Convert<uint16_t>(F(13), gray16, F(27), 1, 4, 0),
              (std::vector<uint16_t>{0x4012, 0x4012, 0x4012, 0x80FE}));
    // 8-bit alpha-gray to 64-bit ARGB is drawn pixel by pixel.
    EXPECT_EQ(Convert<uint16_t>(F(12), gray8, F(27), 1, 4, 0),
              (std::vector<uint16_t>{0x4040, 0x4040, 0x4040, 0x8080}));
    // Without the fallback this pair is not drawn, so all four words keep the fill 7.
    EXPECT_EQ(Convert<uint16_t>(F(12), gray8, F(27), 1, 4, 7, false), (std::vector<uint16_t>(4, 7)));
}

TEST_F(RowConvertTest, TableRowsNeedTheFallbackToBeDrawn) {
    const uint8_t bgr[] = {1, 2, 3, 4, 5, 6};
    // With the fallback off, the table-to-table row stays at its fill.
    EXPECT_EQ(Convert<uint32_t>(F(20), bgr, F(21), 2, 2, 0xAAAAAAAAu, false),
              (std::vector<uint32_t>(2, 0xAAAAAAAAu)));
    const auto drawn = Convert<uint32_t>(F(20), bgr, F(21), 2, 2, 0xAAAAAAAAu);
    // Only the low 24 bits are checked; the first source byte lands lowest.
    EXPECT_EQ(drawn[0] & 0xFFFFFF, 0x030201u);
    EXPECT_EQ(drawn[1] & 0xFFFFFF, 0x060504u);

    // A row longer than the pieces the fallback draws at once.
    const uint32_t count = (1u << 20) + 9;
    std::vector<uint8_t> source(3 * static_cast<size_t>(count));
    // A period of 251, which is coprime to the 3-byte pixel, gives neighbouring pixels different
    // samples.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i % 251);
    const auto long32 = Convert<uint32_t>(F(20), source.data(), F(21), count, count, 0);
    for (uint32_t i : {0u, (1u << 20) - 1, 1u << 20, count - 1}) {
        const uint32_t expected =
            source[3 * size_t{i}] | source[3 * size_t{i} + 1] << 8 | source[3 * size_t{i} + 2] << 16;
        EXPECT_EQ(long32[i] & 0xFFFFFF, expected) << i;
    }
}

TEST_F(RowConvertTest, AlphaBecomesOpaqueWhenTheSourceHasNone) {
    // Through a layout-only transform, which leaves the destination's alpha alone.
    const uint8_t rgb[] = {0x10, 0x20, 0x30};
    // The fill's 0x12 alpha becomes 0xFF, and F(19)'s first byte lands in bits 16 to 23, the
    // reverse of F(20).
    EXPECT_EQ(Convert<uint32_t>(F(19), rgb, F(22), 1, 1, 0x12345678u), (std::vector<uint32_t>{0xFF102030u}));
    // Through the fallback, whose same-layout copy would carry the unused byte.
    const uint32_t rgb32[] = {0x00102030u, 0x7F405060u};
    // Both the 0x00 and the 0x7F fourth bytes become 0xFF.
    EXPECT_EQ(Convert<uint32_t>(F(21), rgb32, F(22), 2, 2, 0),
              (std::vector<uint32_t>{0xFF102030u, 0xFF405060u}));
    const uint16_t rgb64[] = {1, 2, 3, 0};
    // The fourth word 0 becomes 0xFFFF.
    EXPECT_EQ(Convert<uint16_t>(F(26), rgb64, F(27), 1, 4, 0), (std::vector<uint16_t>{1, 2, 3, 0xFFFF}));
}

TEST_F(RowConvertTest, AlphaIsCopiedFromWhereTheWordPutsIt) {
    // RGBA 16-bit to BGRA 8-bit: the high byte of alpha.
    const uint16_t rgba16[] = {0x1111, 0x2222, 0x3333, 0xABCD};
    // The channels reverse into the word, each narrowed to its high byte: 0x1111 gives 0x11 and
    // alpha 0xABCD gives 0xAB.
    EXPECT_EQ(Convert<uint32_t>(Custom(TYPE_RGBA_16), rgba16, F(22), 1, 1, 0),
              (std::vector<uint32_t>{0xAB112233u}));
    // ARGB keeps alpha in front.
    const uint8_t argb8[] = {0x80, 0x11, 0x22, 0x33};
    EXPECT_EQ(Convert<uint32_t>(Custom(TYPE_ARGB_8), argb8, F(22), 1, 1, 0),
              (std::vector<uint32_t>{0x80112233u}));
    // 8 to 16 bits repeats the byte.
    const uint8_t rgba8[] = {1, 2, 3, 0x9A};
    // Byte b becomes b * 257, and BGRA order puts the third source sample first.
    EXPECT_EQ(Convert<uint16_t>(Custom(TYPE_RGBA_8), rgba8, Custom(TYPE_BGRA_16), 1, 4, 0),
              (std::vector<uint16_t>{0x0303, 0x0202, 0x0101, 0x9A9A}));
}

TEST_F(RowConvertTest, LabWhiteBecomesSrgbWhite) {
    const uint8_t lab8[] = {255, 128, 128};
    // In 8-bit Lab, 255, 128, 128 is L 100 with a and b at 0; each result may miss 255 by up to 2.
    const auto rgb8 = Convert<uint8_t>(Custom(TYPE_Lab_8), lab8, F(20), 1, 3, 0);
    const int expected8[] = {254, 255, 254};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb8[c], expected8[c], 2) << c;

    // 16-bit Lab: L on the full scale, a and b centred at 0x8000.
    const uint16_t lab16[] = {0xFFFF, 0x8000, 0x8000};
    const auto rgb16 = Convert<uint16_t>(Custom(TYPE_Lab_16), lab16, F(24), 1, 3, 0);
    const int expected16[] = {0xFFFF, 0xFFFF, 0xFFFF};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb16[c], expected16[c], 0x100) << c;

    // Rows of pairs in turn (a Lab file's rows read into ARGB convert twice)
    // stay right and make each pair's transform once, not once a row.
    const uint8_t bgr[] = {9, 8, 7};
    // A Lab pair and a plain 8-bit reorder pair alternate ten times; at most two transforms may be
    // made in all.
    const uint64_t before = GetColorTransformsMade();
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(Convert<uint8_t>(Custom(TYPE_Lab_8), lab8, F(20), 1, 3, 0)[1], 255, 2);
        EXPECT_EQ(Convert<uint8_t>(F(20), bgr, F(19), 1, 3, 0), (std::vector<uint8_t>{7, 8, 9}));
    }
    EXPECT_LE(GetColorTransformsMade() - before, 2u);
}

// Little CMS's own result for a row, through the profiles given.
template <typename In, typename Out>
std::vector<Out> Reference(cmsHPROFILE from, uint32_t inWord, cmsHPROFILE to, uint32_t outWord, const In* row,
                           uint32_t count, size_t outElements, cmsUInt32Number intent, cmsUInt32Number flags) {
    // out starts zeroed; if the transform cannot be made, the failure is recorded and the zeros
    // are returned.
    std::vector<Out> out(outElements);
    cmsHTRANSFORM t = cmsCreateTransform(from, inWord, to, outWord, intent, flags);
    EXPECT_NE(t, nullptr);
    if (t) {
        cmsDoTransform(t, row, out.data(), count);
        cmsDeleteTransform(t);
    }
    return out;
}

TEST_F(RowConvertTest, LabIsComputedAsLittleCmsComputesItWithoutATable) {
    std::mt19937 random(7);
    const uint32_t count = 4000;
    std::vector<uint8_t> lab8(3 * count);
    for (uint8_t& v : lab8) v = static_cast<uint8_t>(random());
    // Saturated cyans, which a precalculated table gets wrong by tens of levels.
    const uint8_t cyans[][3] = {{222, 84, 109}, {230, 83, 114}, {210, 95, 100}};
    // The first three pixels are overwritten with these cyans so the check always includes them.
    for (size_t i = 0; i < 3; ++i) std::memcpy(&lab8[3 * i], cyans[i], 3);
    // 16-bit samples: a and b 256 steps a unit around 32768 (within -127..127,
    // where Little CMS takes them as they are).
    std::vector<uint16_t> lab16(3 * count);
    // L samples are the 8-bit value times 257 plus a random low byte; a and b are clamped to 1
    // through 254, then multiplied by 256 with a random low byte.
    for (size_t i = 0; i < lab16.size(); ++i)
        lab16[i] = static_cast<uint16_t>(i % 3 == 0 ? lab8[i] * 257 + (random() & 0xFF)
                                                    : std::clamp<int>(lab8[i], 1, 254) * 256 + (random() & 0xFF));

    std::vector<cmsCIELab> values(count);
    // The doubles mirror the 16-bit samples: L over 0 to 100, with a and b as (x - 32768) / 256,
    // so 0x8000 is 0.
    for (uint32_t i = 0; i < count; ++i)
        values[i] = {lab16[3 * i] * 100.0 / 65535, (lab16[3 * i + 1] - 32768) / 256.0,
                     (lab16[3 * i + 2] - 32768) / 256.0};
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // No optimisation and no cache, so Little CMS evaluates each pixel rather than interpolating a
    // precalculated table.
    const cmsUInt32Number exact = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    const auto ref8 = Reference<uint8_t, uint8_t>(lab, TYPE_Lab_8, srgb, TYPE_RGB_8, lab8.data(), count, 3 * count,
                                                  INTENT_RELATIVE_COLORIMETRIC, exact);
    const auto ref16 = Reference<cmsCIELab, uint16_t>(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_16, values.data(), count,
                                                      3 * count, INTENT_RELATIVE_COLORIMETRIC, exact);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);

    const auto rgb8 = Convert<uint8_t>(Custom(TYPE_Lab_8), lab8.data(), F(19), count, 3 * count, 0);
    const auto bgra8 = Convert<uint8_t>(Custom(TYPE_Lab_8), lab8.data(), F(22), count, 4 * count, 0);
    const auto rgb16 = Convert<uint16_t>(Custom(TYPE_Lab_16), lab16.data(), F(24), count, 3 * count, 0);
    const auto bgra16 = Convert<uint16_t>(Custom(TYPE_Lab_16), lab16.data(), F(27), count, 4 * count, 0);
    // 8-bit results must land within 1 level and 16-bit within 64. The BGRA rows must equal the
    // RGB rows exactly with channel c at index 2 - c.
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(rgb8[3 * i + c], ref8[3 * i + c], 1) << "pixel " << i << " channel " << c;
            ASSERT_EQ(bgra8[4 * i + 2 - c], rgb8[3 * i + c]) << i;
            ASSERT_NEAR(rgb16[3 * i + c], ref16[3 * i + c], 64) << "pixel " << i << " channel " << c;
            ASSERT_EQ(bgra16[4 * i + 2 - c], rgb16[3 * i + c]) << i;
        }
    // Lab carries no alpha, so the first pixel's alpha must be opaque at both depths.
    EXPECT_EQ(bgra8[3], 0xFF);
    EXPECT_EQ(bgra16[3], 0xFFFF);
    // Extra samples come along.
    const uint8_t laba[] = {255, 128, 128, 0x42};
    // The fourth sample 0x42 must appear as the alpha byte.
    EXPECT_EQ(Convert<uint8_t>(Custom(0xA0099), laba, F(22), 1, 4, 0)[3], 0x42);
}

// A CMYK profile from Debian's libgs-common, which scripts/install-deps.sh installs.
std::vector<uint8_t> CmykProfile() {
    std::vector<uint8_t> bytes;
    // The unique_ptr calls fclose on every return path; a file that cannot be opened yields an
    // empty vector.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("/usr/share/color/icc/ghostscript/default_cmyk.icc", "rb"),
                                               std::fclose);
    if (!file) return bytes;
    int c;
    while ((c = std::fgetc(file.get())) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

TEST_F(RowConvertTest, CmykBecomesRgbThroughItsProfileElseByTheInkFormula) {
    const std::vector<uint8_t> bytes = CmykProfile();
    // An empty vector stops the test here.
    ASSERT_FALSE(bytes.empty()) << "the CMYK profile of libgs-common is missing";
    const SourceColorProfile profile{bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     ColorProfileKey(bytes.data(), static_cast<uint32_t>(bytes.size()))};
    std::mt19937 random(3);
    const uint32_t count = 500;
    std::vector<uint8_t> cmyk8(4 * count);
    for (uint8_t& v : cmyk8) v = static_cast<uint8_t>(random());
    std::vector<uint16_t> cmyk16(4 * count);
    for (size_t i = 0; i < cmyk16.size(); ++i) cmyk16[i] = static_cast<uint16_t>(random());

    cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The exact equality below requires ConvertRow with a profile to give the same bytes as
    // relative colorimetric with these flags.
    const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE;
    const auto ref8 = Reference<uint8_t, uint8_t>(cmyk, TYPE_CMYK_8, srgb, TYPE_BGR_8, cmyk8.data(), count, 3 * count,
                                                  INTENT_RELATIVE_COLORIMETRIC, flags);
    const auto ref16 = Reference<uint16_t, uint16_t>(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, cmyk16.data(), count,
                                                     3 * count, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);

    std::vector<uint8_t> bgr(3 * count);
    // The 8-bit pair is checked against TYPE_BGR_8 and the 16-bit pair against TYPE_RGB_16.
    F(23).ConvertRow(cmyk8.data(), bgr.data(), F(20), count, true, &profile);
    EXPECT_EQ(bgr, ref8);
    std::vector<uint16_t> rgb16(3 * count);
    F(28).ConvertRow(cmyk16.data(), rgb16.data(), F(24), count, true, &profile);
    EXPECT_EQ(rgb16, ref16);
    // With an extra plane: the colours the same, the extra sample copied.
    std::vector<uint8_t> cmyka(5 * count), bgra(4 * count);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(&cmyka[5 * i], &cmyk8[4 * i], 4);
        cmyka[5 * i + 4] = static_cast<uint8_t>(i);
    }
    // The fifth sample, i cut to a byte, must reach the alpha byte while the colours match the
    // four-channel reference.
    Custom(TYPE_CMYKA_8).ConvertRow(cmyka.data(), bgra.data(), F(22), count, true, &profile);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(0, std::memcmp(&bgra[4 * i], &ref8[3 * i], 3)) << i;
        ASSERT_EQ(bgra[4 * i + 3], static_cast<uint8_t>(i)) << i;
    }

    // Without a profile, or with one of another model, the ink formula of
    // the pixel drawing, in rows.
    const uint8_t srgbBytes[] = {0};
    const SourceColorProfile notCmyk{srgbBytes, 1, ColorProfileKey(srgbBytes, 1)};
    // Both a null pointer and notCmyk must give exactly PixelToArgb32 of each pixel, read as a
    // host-order 32-bit word, with the fallback off.
    for (const SourceColorProfile* p : {static_cast<const SourceColorProfile*>(nullptr), &notCmyk}) {
        std::vector<uint32_t> argb(count);
        F(23).ConvertRow(cmyk8.data(), argb.data(), F(22), count, false, p);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, &cmyk8[4 * i], 4);
            ASSERT_EQ(argb[i], PixelToArgb32(v, F(23))) << i;
        }
    }
}

TEST_F(RowConvertTest, CustomFormatsChangeLayoutIntoTableFormatsOfTheirModel) {
    // CMYK with an extra plane, as the host delivers it, into the CMYK a file takes.
    const uint8_t cmyka[] = {1, 2, 3, 4, 0x80, 5, 6, 7, 8, 0x90};
    // The extra samples 0x80 and 0x90 are dropped, and the fallback is off, so the layout change
    // alone must do this.
    EXPECT_EQ(Convert<uint8_t>(Custom(0x600A1), cmyka, F(23), 2, 8, 0, false),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    const uint16_t cmyka16[] = {100, 200, 300, 400, 500};
    EXPECT_EQ(Convert<uint16_t>(Custom(0x600A2), cmyka16, F(28), 1, 4, 0, false),
              (std::vector<uint16_t>{100, 200, 300, 400}));
    const uint16_t rgba16[] = {1, 2, 3, 4};
    // F(27) stores the three colours in reverse order with alpha last: 1, 2, 3, 4 become 3, 2, 1,
    // 4.
    EXPECT_EQ(Convert<uint16_t>(Custom(TYPE_RGBA_16), rgba16, F(27), 1, 4, 0, false),
              (std::vector<uint16_t>{3, 2, 1, 4}));
}

TEST_F(RowConvertTest, EachPairInUseMakesItsTransformOnce) {
    const std::vector<uint8_t> bytes = CmykProfile();
    ASSERT_FALSE(bytes.empty());
    const SourceColorProfile profile{bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     ColorProfileKey(bytes.data(), static_cast<uint32_t>(bytes.size()))};
    const uint8_t cmyk[4] = {10, 20, 30, 40}, rgb[3] = {1, 2, 3};
    const uint16_t rgba16[4] = {1, 2, 3, 4};
    uint8_t out[8];
    // The four calls cover a profile pair twice with different outputs, a plain reorder and a
    // 16-bit to 8-bit pair.
    auto round = [&] {
        F(23).ConvertRow(cmyk, out, F(20), 1, true, &profile);
        F(19).ConvertRow(rgb, out, F(22), 1, true);
        Custom(TYPE_RGBA_16).ConvertRow(rgba16, out, F(22), 1, true);
        F(23).ConvertRow(cmyk, out, F(19), 1, true, &profile);
    };
    // The first round runs before counting, so any transforms it makes are excluded from the
    // check.
    round();
    const uint64_t made = GetColorTransformsMade();
    for (int i = 0; i < 50; ++i) round();
    EXPECT_EQ(GetColorTransformsMade(), made);
}

TEST_F(RowConvertTest, InvertedCmykThroughLittleCmsIsInvertedOnce) {
    // An extra channel keeps the pair off the depth-and-flavour path.
    const uint8_t cmyka[] = {0x00, 0x10, 0x80, 0xFF, 0x07};
    // 0x10 must become 65535 - 0x1010 = 61423. Inverting twice would return the uninverted
    // samples, which this rejects.
    const auto cmyk16 =
        Convert<uint16_t>(Custom(TYPE_CMYKA_8 | FLAVOR_SH(1)), cmyka, Custom(TYPE_CMYK_16), 1, 4, 0);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(cmyk16[c], 65535 - cmyka[c] * 257) << c;

    const uint16_t inverted16[] = {0x0000, 0x1000, 0x8000, 0xFFFF};
    constexpr uint32_t kCmyka16 = COLORSPACE_SH(PT_CMYK) | EXTRA_SH(1) | CHANNELS_SH(4) | BYTES_SH(2);
    // The fill 0x1234 in the extra sample must be replaced by 0xFFFF.
    const auto withAlpha =
        Convert<uint16_t>(Custom(TYPE_CMYK_16_REV), inverted16, Custom(kCmyka16), 1, 5, 0x1234);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(withAlpha[c], 65535 - inverted16[c]) << c;
    EXPECT_EQ(withAlpha[4], 0xFFFF);
}

TEST_F(RowConvertTest, WideSamplesAreNarrowedToSixteenBits) {
    constexpr uint32_t kRgb24 = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(3);
    // Three little-endian bytes 0x56, 0x34, 0x12 form 0x123456, whose top 16 bits are 0x1234.
    const uint8_t rgb24[] = {0x56, 0x34, 0x12, 0xCC, 0xBB, 0xAA, 0x03, 0x02, 0x01};
    EXPECT_EQ(Convert<uint16_t>(Custom(kRgb24), rgb24, Custom(TYPE_RGB_16), 1, 3, 0),
              (std::vector<uint16_t>{0x1234, 0xAABB, 0x0102}));

    constexpr uint32_t kGray32 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(4);
    const uint32_t gray32[] = {0x89ABCDEFu, 0x00010000u};
    EXPECT_EQ(Convert<uint16_t>(Custom(kGray32), gray32, Custom(TYPE_GRAY_16), 2, 2, 0),
              (std::vector<uint16_t>{0x89AB, 0x0001}));
    // 0x89ABCDEF narrows to 0x89 in each colour byte, with alpha 0xFF.
    EXPECT_EQ(Convert<uint32_t>(Custom(kGray32), gray32, F(22), 1, 1, 0),
              (std::vector<uint32_t>{0xFF898989u}));
    // Big-endian samples give their first two bytes.
    const uint8_t gray32be[] = {0x12, 0x34, 0x56, 0x78};
    // With big-endian samples the first two bytes 0x12, 0x34 give 0x1234.
    EXPECT_EQ(Convert<uint16_t>(Custom(kGray32 | ENDIAN16_SH(1)), gray32be, Custom(TYPE_GRAY_16), 1, 1, 0),
              (std::vector<uint16_t>{0x1234}));

    // Alpha is copied from the narrowed samples.
    constexpr uint32_t kRgba32 = COLORSPACE_SH(PT_RGB) | EXTRA_SH(1) | CHANNELS_SH(3) | BYTES_SH(4);
    const uint32_t rgba32[] = {0x11110000u, 0x22220000u, 0x33330000u, 0xDEADBEEFu};
    // The fourth sample 0xDEADBEEF gives alpha 0xDEAD.
    EXPECT_EQ(Convert<uint16_t>(Custom(kRgba32), rgba32, Custom(TYPE_RGBA_16), 1, 4, 0),
              (std::vector<uint16_t>{0x1111, 0x2222, 0x3333, 0xDEAD}));
}

TEST_F(RowConvertTest, RowsNothingCanConvertStayUnchangedAndAreReportedOnce) {
    // Records every logged text so the count can be checked; the previous target is restored
    // before the count is read.
    struct RecordingLog : wxLog {
        void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { texts.push_back(text); }
        std::vector<wxString> texts;
    } log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    // Little CMS writes no 32-bit integer samples and the raster knows no words.
    constexpr uint32_t kRgb24 = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(3);
    constexpr uint32_t kRgb32 = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(4);
    const uint8_t rgb24[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Three identical conversions with no path must each leave the fill untouched.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Convert<uint32_t>(Custom(kRgb24), rgb24, Custom(kRgb32), 1, 3, 0x5A5A5A5Au),
                  (std::vector<uint32_t>(3, 0x5A5A5A5Au)));
    // A table format into a word the raster cannot write.
    const uint32_t argb = 0xFF102030u;
    EXPECT_EQ(Convert<uint16_t>(F(21), &argb, Custom(TYPE_GRAY_16), 1, 1, 0x7777),
              (std::vector<uint16_t>{0x7777}));
    wxLog::SetActiveTarget(previous);
    // One text in total across all four failed calls.
    EXPECT_EQ(log.texts.size(), 1u);
}

TEST_F(RowConvertTest, PaletteIndicesAreReadFromTheLowBitsUp) {
    // Entries 4 to 15 are zero.
    const uint32_t palette[16] = {0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0x80FF0000u};
    const uint8_t bits = 0b00000101;
    std::vector<uint32_t> out(8);
    // F(2) reads bit 0 first, so 0b101 gives indices 1, 0, 1 followed by zeros.
    ConvertPaletteRow(&bits, out.data(), F(2), F(22), 8, palette);
    EXPECT_EQ(out, (std::vector<uint32_t>{palette[1], palette[0], palette[1], palette[0], palette[0],
                                          palette[0], palette[0], palette[0]}));

    const uint8_t nibbles[] = {0x21, 0x03};
    out.assign(4, 0);
    // F(4) takes the low nibble first: 0x21 gives 1 then 2, and 0x03 gives 3 then 0.
    ConvertPaletteRow(nibbles, out.data(), F(4), F(22), 4, palette);
    EXPECT_EQ(out, (std::vector<uint32_t>{palette[1], palette[2], palette[3], palette[0]}));

    const uint8_t indices[] = {3, 2};
    std::vector<uint8_t> bgr(6);
    // Entry 3, 0x80FF0000, writes bytes 00 00 FF, and entry 2 writes FF 00 00; alpha has no place
    // in the output.
    ConvertPaletteRow(indices, bgr.data(), F(5), F(20), 2, palette);
    EXPECT_EQ(bgr, (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));

    // No palette: a plain row conversion.
    const uint8_t gray[] = {0x40, 0x80};
    out.assign(1, 0);
    // The gray and alpha pair converts as in AlphaGrayToArgb.
    ConvertPaletteRow(gray, out.data(), F(12), F(22), 1, nullptr);
    EXPECT_EQ(out[0], 0x80404040u);

    // Rows longer than the expansion buffer.
    const uint32_t count = 3000;
    // 3000 two-bit indices fill 750 bytes.
    std::vector<uint8_t> packed(count / 4);
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> rgb(3 * count);
    ConvertPaletteRow(packed.data(), rgb.data(), F(3), F(20), count, palette);
    for (uint32_t i = 0; i < count; ++i) {
        // Index i sits at bits 2 * (i % 4) of byte i / 4, low bits first.
        const uint32_t entry = palette[(packed[i / 4] >> (2 * (i % 4))) & 3];
        ASSERT_EQ(rgb[3 * i] | rgb[3 * i + 1] << 8 | rgb[3 * i + 2] << 16, entry & 0xFFFFFF) << i;
    }
}

}  // namespace
