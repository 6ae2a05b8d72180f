// GIF files built field by field for the reader tests: LSB-first LZW codes
// of literal indices, tracking the decoder's code width, and a file of one
// image around them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/formats/byte_builder.h"

namespace formatstest {

// LSB-first code packing.
class BitWriter {
public:
    void Put(int code, int bits) {
        m_acc |= static_cast<uint32_t>(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_bytes.push_back(uint8_t(m_acc));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        if (m_count) m_bytes.push_back(uint8_t(m_acc));
        m_count = 0;
        m_acc = 0;
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_acc = 0;
    int m_count = 0;
};

// A valid code stream of literals only, tracking the decoder's code width;
// a clear code comes before the table fills unless clears is false: then the
// table fills and the codes go on at 12 bits, with one clear code before
// index clearAt if given. Extra codes (raw, at the width then current) may
// follow the pixels.
inline std::vector<uint8_t> LiteralCodes(const std::vector<uint8_t>& indices, int codeSize, bool endCode = true,
                                         bool clears = true, const std::vector<int>& extra = {},
                                         size_t clearAt = SIZE_MAX) {
    BitWriter w;
    const int clear = 1 << codeSize;
    int width = codeSize + 1;
    int next = clear + 2;
    bool previous = false;
    w.Put(clear, width);
    auto put = [&](int code) {
        w.Put(code, width);
        if (previous) {
            ++next;
            if (next > (1 << width) - 1 && width < 12) ++width;
        }
        previous = true;
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint8_t index = indices[i];
        if ((clears && next >= 4000) || i == clearAt) {
            w.Put(clear, width);
            width = codeSize + 1;
            next = clear + 2;
            previous = false;
        }
        put(index);
    }
    for (int code : extra) put(code);
    if (endCode) w.Put(clear + 1, width);
    return w.Finish();
}

struct GifSpec {
    std::string signature = "GIF89a";
    uint32_t screenWidth = 0;  // 0: the image's
    uint32_t screenHeight = 0;
    std::vector<uint8_t> globalPalette;  // 2^n entries of R, G, B, or none
    std::vector<uint8_t> localPalette;
    int transparent = -1;
    uint32_t width = 1;
    uint32_t height = 1;
    bool interlaced = false;
    int codeSize = 8;
    std::vector<uint8_t> data;  // the code stream
    size_t subBlock = 255;
    bool terminator = true;  // the zero-length sub-block
    bool trailer = true;
    std::vector<uint8_t> after;  // blocks between the image and the trailer
};

inline int PaletteBits(const std::vector<uint8_t>& palette) {
    int bits = 0;
    while ((2u << bits) * 3 < palette.size()) ++bits;
    return bits;
}

inline std::vector<uint8_t> MakeGif(const GifSpec& s) {
    ByteBuilder b;
    b.Text(s.signature.c_str());
    b.U16(s.screenWidth ? s.screenWidth : s.width).U16(s.screenHeight ? s.screenHeight : s.height);
    b.U8(s.globalPalette.empty() ? 0 : 0x80 | PaletteBits(s.globalPalette)).U8(0).U8(0);
    b.Raw(s.globalPalette);
    if (s.transparent >= 0) b.U8(0x21).U8(0xF9).U8(4).U8(1).U16(10).U8(uint32_t(s.transparent)).U8(0);
    b.U8(0x2C).U16(0).U16(0).U16(s.width).U16(s.height);
    uint32_t flags = s.interlaced ? 0x40 : 0;
    if (!s.localPalette.empty()) flags |= 0x80 | uint32_t(PaletteBits(s.localPalette));
    b.U8(flags).Raw(s.localPalette).U8(uint32_t(s.codeSize));
    for (size_t i = 0; i < s.data.size(); i += s.subBlock) {
        const size_t n = std::min(s.subBlock, s.data.size() - i);
        b.U8(uint32_t(n)).Raw(s.data.data() + i, n);
    }
    if (s.terminator) b.U8(0);
    b.Raw(s.after);
    if (s.trailer) b.U8(0x3B);
    return b.Bytes();
}

// 256 entries, entry i = (i, 255 - i, i / 2).
inline std::vector<uint8_t> RampPalette() {
    std::vector<uint8_t> p;
    for (int i = 0; i < 256; ++i) p.insert(p.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    return p;
}

inline std::vector<uint8_t> RampBgr(const std::vector<uint8_t>& indices) {
    std::vector<uint8_t> bgr;
    for (uint8_t i : indices) bgr.insert(bgr.end(), {uint8_t(i / 2), uint8_t(255 - i), i});
    return bgr;
}

}  // namespace formatstest
