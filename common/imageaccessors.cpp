#include "common/imageaccessors.h"

#include <algorithm>
#include <cstring>

#include "base/ixaimage.h"
#include "base/rowconvert.h"
#include "common/filterdoc.h"
#include "common/resizebase.h"
#include "formats/codec.h"
#include "image/apimage.h"

namespace {

// Whether pixels of a and b hold the same channels in the same order at 8 or
// 16 bits each, so values move channel by channel; either may carry padding
// after its channels (formats 21 and 26).
bool IsSameLayout(const PixelFormat& a, const PixelFormat& b) {
    const int32_t ab = a.GetBitsPerChannel(), bb = b.GetBitsPerChannel();
    return (ab == 8 || ab == 16) && (bb == 8 || bb == 16) && a.GetChannelCount() == b.GetChannelCount() &&
           a.GetChannelCount() > 0 && a.GetInfo().colorModel == b.GetInfo().colorModel &&
           a.IsCustom() == b.IsCustom() && a.GetBytesPerPixel() >= a.GetChannelCount() * ab / 8 &&
           b.GetBytesPerPixel() >= b.GetChannelCount() * bb / 8;
}

// Whether one of a and b lays its colours R, G, B (formats 19 and 24) and the
// other B, G, R (20, 21, 25, 26): the same values in reverse order.
bool IsReversedLayout(const PixelFormat& a, const PixelFormat& b) {
    auto rgb = [](const PixelFormat& f) { return f.Is(19) || f.Is(24); };
    auto bgr = [](const PixelFormat& f) { return f.Is(20) || f.Is(21) || f.Is(25) || f.Is(26); };
    return !a.IsCustom() && !b.IsCustom() && ((rgb(a) && bgr(b)) || (bgr(a) && rgb(b)));
}

// count pixels of channels values from in (8 or 16 bits) to out (8 or 16
// bits), each side stepped by its bytes per pixel, in reverse channel order
// with Reverse; padding in out is zeroed. 8 to 16 bits is v * 257, 16 to 8
// the high byte.
template <class In, class Out, bool Reverse>
void MoveChannels(const uint8_t* in, size_t inStep, uint8_t* out, size_t outStep, int32_t count, int32_t channels) {
    const size_t used = sizeof(Out) * static_cast<size_t>(channels);
    const bool dense = !Reverse && inStep == sizeof(In) * channels && outStep == used;
    auto convert = [](In v) -> Out {
        if constexpr (sizeof(In) == sizeof(Out)) return v;
        else if constexpr (sizeof(In) == 1) return static_cast<Out>(v * 257u);
        else return static_cast<Out>(v >> 8);
    };
    if (dense) {
        const In* src = reinterpret_cast<const In*>(in);
        Out* dst = reinterpret_cast<Out*>(out);
        const size_t total = static_cast<size_t>(count) * channels;
        if constexpr (sizeof(In) == sizeof(Out)) std::memcpy(dst, src, total * sizeof(In));
        else
            for (size_t i = 0; i < total; ++i) dst[i] = convert(src[i]);
        return;
    }
    for (int32_t p = 0; p < count; ++p, in += inStep, out += outStep) {
        const In* src = reinterpret_cast<const In*>(in);
        Out* dst = reinterpret_cast<Out*>(out);
        if constexpr (Reverse) {
            // Only three colours are ever reversed.
            dst[0] = convert(src[2]);
            dst[1] = convert(src[1]);
            dst[2] = convert(src[0]);
        } else {
            for (int32_t c = 0; c < channels; ++c) dst[c] = convert(src[c]);
        }
        if (outStep > used) std::memset(out + used, 0, outStep - used);
    }
}

template <bool Reverse>
void MoveLayout(const uint8_t* in, const PixelFormat& inFormat, uint8_t* out, const PixelFormat& outFormat,
                int32_t count) {
    const size_t inStep = static_cast<size_t>(inFormat.GetBytesPerPixel());
    const size_t outStep = static_cast<size_t>(outFormat.GetBytesPerPixel());
    const int32_t channels = inFormat.GetChannelCount();
    const bool in8 = inFormat.GetBitsPerChannel() == 8, out8 = outFormat.GetBitsPerChannel() == 8;
    if (in8 && out8) MoveChannels<uint8_t, uint8_t, Reverse>(in, inStep, out, outStep, count, channels);
    else if (in8) MoveChannels<uint8_t, uint16_t, Reverse>(in, inStep, out, outStep, count, channels);
    else if (out8) MoveChannels<uint16_t, uint8_t, Reverse>(in, inStep, out, outStep, count, channels);
    else MoveChannels<uint16_t, uint16_t, Reverse>(in, inStep, out, outStep, count, channels);
}

// Moves the pixels when the two layouts allow it; false otherwise. Little
// CMS, the other road, would round 16-bit values to the nearest byte, so the
// same job would give other bytes in formats of the other channel order.
bool MoveIfLayoutsMatch(const uint8_t* in, const PixelFormat& inFormat, uint8_t* out, const PixelFormat& outFormat,
                        int32_t count) {
    if (IsSameLayout(inFormat, outFormat)) {
        MoveLayout<false>(in, inFormat, out, outFormat, count);
        return true;
    }
    if (IsReversedLayout(inFormat, outFormat)) {
        MoveLayout<true>(in, inFormat, out, outFormat, count);
        return true;
    }
    return false;
}

}  // namespace

// ---- ImageAccessorBase

ImageAccessorBase::ImageAccessorBase(ResizeBase* job) : m_job(job), m_encoder(job->GetEncoder()) {
    if (FilterDoc* doc = job->GetDocument())
        SetFormat(doc->GetImage().GetWorkingPixelFormat().WithBitsPerChannel(16));
}

bool ImageAccessorBase::IsBottomUp() const { return m_encoder && m_encoder->IsBottomUp(); }

void ImageAccessorBase::ReadRow(int32_t x, int32_t y, int32_t n, void* out, const void* /*client*/) {
    if (n <= 0) return;
    const int32_t height = GetHeight();
    if (height <= 0) {
        std::memset(out, 0, static_cast<size_t>(n) * m_format.GetBytesPerPixel());
        return;
    }
    DoReadRow(x, std::clamp(y, 0, height - 1), n, static_cast<uint8_t*>(out));
}

void ImageAccessorBase::ReadSpan(int32_t x, int32_t n, const uint8_t* rowStart, const PixelFormat& rowFormat,
                                 int32_t rowWidth, uint8_t* out) const {
    const size_t pixelBytes = static_cast<size_t>(m_format.GetBytesPerPixel());
    if (n <= 0) return;
    if (rowWidth <= 0 || !rowStart) {
        std::memset(out, 0, pixelBytes * n);
        return;
    }
    auto repeat = [&](int32_t column, int32_t count) {
        ConvertRowsTo16(column, 1, rowStart, rowFormat, out);
        for (int32_t i = 1; i < count; ++i) std::memcpy(out + pixelBytes * i, out, pixelBytes);
        out += pixelBytes * count;
        n -= count;
    };
    if (x < 0) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(n, -static_cast<int64_t>(x)));
        repeat(0, count);
        x += count;
    }
    if (n > 0 && x < rowWidth) {
        const int32_t count = std::min(n, rowWidth - x);
        ConvertRowsTo16(x, count, rowStart, rowFormat, out);
        out += pixelBytes * count;
        n -= count;
    }
    if (n > 0) repeat(rowWidth - 1, n);
}

void ImageAccessorBase::ConvertRowsTo16(int32_t x, int32_t count, const uint8_t* rowStart,
                                        const PixelFormat& rowFormat, uint8_t* out) const {
    if (count <= 0) return;
    const int32_t bits = rowFormat.GetBitsPerPixel();
    const uint64_t bitOffset = static_cast<uint64_t>(x) * static_cast<uint64_t>(bits);
    if (MoveIfLayoutsMatch(rowStart + bitOffset / 8, rowFormat, out, m_format, count)) return;
    if (bitOffset % 8 == 0) {
        ConvertPaletteRow(rowStart + bitOffset / 8, out, rowFormat, m_format, static_cast<uint32_t>(count),
                          nullptr);
        return;
    }
    // A packed pixel that does not start a byte: one at a time, moved to bit 0.
    const size_t pixelBytes = static_cast<size_t>(m_format.GetBytesPerPixel());
    const uint32_t mask = (1u << bits) - 1u;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t at = bitOffset + static_cast<uint64_t>(i) * bits;
        const uint8_t pixel = static_cast<uint8_t>((rowStart[at / 8] >> (at % 8)) & mask);
        ConvertPaletteRow(&pixel, out + pixelBytes * i, rowFormat, m_format, 1, nullptr);
    }
}

// ---- ImageAccessorSourceImage

ImageAccessorSourceImage::ImageAccessorSourceImage(ResizeBase* job)
    : ImageAccessorBase(job), m_image(job->GetDocument() ? &job->GetDocument()->GetImage() : nullptr) {}

int32_t ImageAccessorSourceImage::GetWidth() const { return m_image ? m_image->GetSize().width : 0; }

int32_t ImageAccessorSourceImage::GetHeight() const { return m_image ? m_image->GetSize().height : 0; }

void ImageAccessorSourceImage::DoReadRow(int32_t x, int32_t y, int32_t n, uint8_t* out) {
    const int32_t width = GetWidth();
    if (IsBottomUp()) y = GetHeight() - 1 - y;
    // Only the columns the span reads are fetched (a preview reads a small
    // part of each row): those inside the row, or the edge column that a
    // span beyond the row repeats.
    const int32_t first = std::clamp(x, 0, std::max(width - 1, 0));
    const int32_t end = static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + n, first + 1, std::max(width, 1)));
    // The line cache is not locked: the methods' reads are serialised.
    const uint8_t* span = m_image && width > 0 ? m_image->GetLinePointer(first, y, end - first) : nullptr;
    if (!span) {
        m_job->SetFailed();
        std::memset(out, 0, static_cast<size_t>(n) * m_format.GetBytesPerPixel());
        return;
    }
    // Whole bytes per pixel (the line cache serves no other working format):
    // the row's column 0 lies first pixels before the span.
    const PixelFormat& format = m_image->GetWorkingPixelFormat();
    const uint8_t* row = span - static_cast<int64_t>(first) * format.GetBytesPerPixel();
    ReadSpan(x, n, row, format, width, out);
}

// ---- ImageAccessorDestEncoder

ImageAccessorDestEncoder::ImageAccessorDestEncoder(ResizeBase* job, IxaImage* raster)
    : ImageAccessorBase(job), m_raster(raster) {}

int32_t ImageAccessorDestEncoder::GetWidth() const {
    const ImageInfo* info = m_encoder ? m_encoder->GetInfo() : nullptr;
    return info ? static_cast<int32_t>(info->GetWidth()) : 0;
}

int32_t ImageAccessorDestEncoder::GetHeight() const {
    const ImageInfo* info = m_encoder ? m_encoder->GetInfo() : nullptr;
    return info ? static_cast<int32_t>(info->GetHeight()) : 0;
}

void ImageAccessorDestEncoder::WriteRow(int32_t /*x*/, int32_t y, int32_t n, const void* row,
                                        const void* /*client*/) {
    ImageLine* line = m_job->GetLineBuffer(y);
    if (!line || !line->GetData() || !m_encoder) {
        m_job->SetFailed();
        return;
    }
    ConvertRowsFrom16(std::min(n, line->GetWidth()), static_cast<const uint8_t*>(row), line->GetData(),
                      line->GetPixelFormat());
    if (!m_encoder->WriteNextRow(*line)) {
        m_job->SetFailed();
        return;
    }
    ++m_rowsWritten;
}

void ImageAccessorDestEncoder::ConvertRowsFrom16(int32_t count, const uint8_t* row16, uint8_t* out,
                                                 const PixelFormat& outFormat) const {
    if (count <= 0) return;
    if (MoveIfLayoutsMatch(row16, m_format, out, outFormat, count)) return;
    ConvertPaletteRow(row16, out, m_format, outFormat, static_cast<uint32_t>(count), nullptr);
}

void ImageAccessorDestEncoder::DoReadRow(int32_t x, int32_t y, int32_t n, uint8_t* out) {
    if (IsBottomUp()) y = GetHeight() - 1 - y;
    if (!m_raster || !m_raster->GetBits() || y < 0 || y >= m_raster->GetHeight()) return;
    ReadSpan(x, n, m_raster->GetBits() + static_cast<int64_t>(y) * m_raster->GetStride(), m_raster->GetFormat(),
             m_raster->GetWidth(), out);
}
