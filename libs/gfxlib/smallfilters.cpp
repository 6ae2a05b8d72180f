/*
 * Holds four row filters working on 16-bit channels: an area-averaging down-sampler, film grain
 * drawn from a seeded noise table, unsharp masking whose single kernel mixes sharpening and blur
 * and whose result is clamped to a band around the local minimum and maximum, and a plain copy.
 * Each filter reads its parameters and gets its input in Prepare. ProcessRow first switches the
 * output to the filter's working format, then writes one row through GetRowBuffer and CommitRow,
 * or a zero row when the input or format cannot be used. Finish frees the per-run buffers that
 * Initialize clears.
 */
#include "libs/gfxlib/smallfilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/random.h"

namespace {

inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// Whether a double fits an int32 coordinate with room to spare.
inline bool Fits(double v) { return std::fabs(v) < 1e9; }

// Copies input row (x, y, width) into the output row (x', y').
void CopyRow(ImageAccessor* input, ImageAccessor* output, int32_t sx, int32_t sy, int32_t x, int32_t y,
             int32_t width, const void* client) {
    // When there is no input or the pixel sizes differ, the output row is zero-filled instead of
    // copied.
    void** rows = input ? input->GetRows(IntRect(sx, sy, width, 1), client) : nullptr;
    void* out = output->GetRowBuffer(x, y, width, client);
    if (!out) return;
    const size_t bytes = static_cast<size_t>(std::max(width, 0)) * output->GetFormat().GetBytesPerPixel();
    if (rows && input->GetFormat().GetBytesPerPixel() == output->GetFormat().GetBytesPerPixel())
        std::memcpy(out, rows[0], bytes);
    else
        std::memset(out, 0, bytes);
    output->CommitRow(client);
}

}  // namespace

// ---------------------------------------------------------------------------
// Down-sampler

DownSampler::~DownSampler() = default;

void DownSampler::Initialize() { m_accumulator.clear(); }

// Areas whose mapped coordinates do not fit are reduced to an empty rect so ToIntRect cannot
// overflow.
void DownSampler::GetSourceRect(IntRect& rect, int32_t) {
    const DoubleRect d = MapRect(rect);
    if (!Fits(d.x) || !Fits(d.y) || !Fits(d.x + d.width) || !Fits(d.y + d.height)) {
        rect = IntRect(0, 0, 0, 0);
        return;
    }
    rect = d.ToIntRect();
}

// The buffer only ever grows; past m_growthLimit or on bad_alloc it returns false, and ProcessRow
// then writes a zero row.
bool DownSampler::Reserve(size_t entries) {
    if (m_accumulator.size() >= entries) return true;
    if (entries > m_growthLimit) return false;
    try {
        m_accumulator.resize(entries);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void DownSampler::Prepare() {
    const FilterParams* p = GetParams();
    const double sx = gfx16::ReadReal(p, "sourceX"), sy = gfx16::ReadReal(p, "sourceY");
    const double sw = gfx16::ReadReal(p, "sourceWidth"), sh = gfx16::ReadReal(p, "sourceHeight");
    const double dx = gfx16::ReadReal(p, "destX"), dy = gfx16::ReadReal(p, "destY");
    const double dw = gfx16::ReadReal(p, "destWidth"), dh = gfx16::ReadReal(p, "destHeight");
    // A destination coordinate d maps to source d * scale + off. Example: source 0 to 1000 onto
    // destination 0 to 250 gives scale 4 and offset 0, so destination pixel 10 covers source 40 to
    // 44. A zero destination size makes the scale non-finite, Fits then fails and rows come out
    // zero.
    m_scaleX = sw / dw;
    m_scaleY = sh / dh;
    m_offX = sx - m_scaleX * dx;
    m_offY = sy - m_scaleY * dy;
    m_input = gfx16::PrepareInput(m_host, m_threadIndex, &m_format);
    // Rows of the part's width then never allocate.
    if (m_rect.width > 0) Reserve(static_cast<size_t>(m_rect.width) * (m_format.GetChannelCount() + 1));
}

void DownSampler::Finish() {
    m_accumulator.clear();
    m_accumulator.shrink_to_fit();
}

// Positions and weights are fixed point with 14 fraction bits, 16384 being one source pixel. g is
// the first output pixel's start relative to the row's first column, e is each output pixel's
// source width, and B is the weight of this source row. acc holds n + 1 entries per output pixel:
// weighted channel sums, then the total weight.
void DownSampler::Accumulate(const uint16_t* row, int32_t rowWidth, int32_t width, int32_t n, int32_t stride,
                             uint32_t B, int64_t g, int64_t e) {
    uint64_t* acc = m_accumulator.data();
    const auto add = [&](uint64_t* a, int64_t column, uint32_t q) {
        if (column < 0 || column >= rowWidth) return;
        const uint16_t* s = row + column * stride;
        for (int32_t c = 0; c < n; ++c) a[c] += (uint64_t{q} * s[c]) >> 14;
        a[n] += q;
    };
    // Whole-pixel start and exactly one source pixel per output pixel: each output pixel takes one
    // column; at full row weight the value is added directly, which equals (16384 * s) >> 14.
    if ((g & 0x3FFF) == 0 && e == 16384) {
        int64_t column = g >> 14;
        for (int32_t k = 0; k < width; ++k, ++column, acc += n + 1) {
            if (B == 16384) {
                if (column < 0 || column >= rowWidth) continue;
                const uint16_t* s = row + column * stride;
                for (int32_t c = 0; c < n; ++c) acc[c] += s[c];
                acc[n] += 16384;
            } else {
                add(acc, column, B);
            }
        }
        return;
    }
    // Positions in 1/16384 source pixels: 64 bits, as 32 would overflow past
    // source column 131072.
    int64_t j = g >> 14;
    // Example: g 8192 (half a pixel) and e 40960 (2.5 pixels): the first output pixel weighs
    // column 0 by half and columns 1 and 2 fully, 2.5 pixels in all; the next starts at 49152 and
    // takes column 3 and 4 fully and column 5 by half.
    for (int32_t k = 0; k < width; ++k, acc += n + 1) {
        add(acc, j, ((16384u - static_cast<uint32_t>(g & 0x3FFF)) * B) >> 14);
        const int64_t t = g + e;
        if ((t >> 14) > (g >> 14)) {
            ++j;
            for (; j < (t >> 14); ++j) add(acc, j, B);
        }
        if ((t & 0x3FFF) != 0) add(acc, t >> 14, (B * static_cast<uint32_t>(t & 0x3FFF)) >> 14);
        g = t;
    }
}

void DownSampler::ProcessRow(int32_t x, int32_t y, int32_t w, ImageAccessor* output) {
    gfx16::UseFormat(output, m_format);
    if (w <= 0) return;
    const int32_t n = m_format.GetChannelCount();
    const int32_t stride = m_format.GetBytesPerPixel() / 2;
    // A is the source area of this output row, in source coordinates.
    const DoubleRect A(x * m_scaleX + m_offX, y * m_scaleY + m_offY, w * m_scaleX, m_scaleY);
    if (!m_input || n <= 0 || m_format.GetBitsPerChannel() != 16 || !Fits(A.x) || !Fits(A.y) ||
        !Fits(A.x + A.width) || !Fits(A.y + A.height) || !(A.width >= 0) || !(A.height >= 0) ||
        !Reserve(static_cast<size_t>(w) * (n + 1))) {
        gfx16::WriteZeroRow(output, x, y, w, this);
        return;
    }
    // Only the entries this row uses are cleared.
    std::fill_n(m_accumulator.begin(), static_cast<size_t>(w) * (n + 1), 0);
    const IntRect I = A.ToIntRect();
    const double ax = A.x - I.x, ay = A.y - I.y;
    const double last = (A.y + A.height) + 1.0 - (static_cast<double>(I.y) + I.height);
    const auto e = static_cast<int64_t>(A.width / w * 16384.0);
    const auto g = static_cast<int64_t>(std::floor(ax * 16384.0));
    for (int32_t i = 0; i < I.height; ++i) {
        uint32_t B = 16384;
        if (i == 0)
            B = static_cast<uint32_t>((1.0 - (ay - std::floor(ay))) * 16384.0);
        else if (i == I.height - 1)
            B = static_cast<uint32_t>(last * 16384.0);
        // Rows of zero weight are not read.
        if (B != 0) {
            void** rows = m_input->GetRows(IntRect(I.x, I.y + i, I.width, 1), this);
            if (rows) Accumulate(static_cast<const uint16_t*>(rows[0]), I.width, w, n, stride, B, g, e);
        }
        // On abort the row is left uncommitted.
        if (m_host->IsAborted()) return;
    }
    auto* out = static_cast<uint16_t*>(output->GetRowBuffer(x, y, w, this));
    if (!out) return;
    const uint64_t* acc = m_accumulator.data();
    for (int32_t k = 0; k < w; ++k, acc += n + 1, out += stride) {
        if (acc[n] == 0) {
            // A sliver too thin to weigh anything (enlargements beyond 16384x):
            // the first source pixel of the pixel's area.
            const int32_t column = I.x + static_cast<int32_t>((g + int64_t{k} * e) >> 14);
            void** rows = m_input->GetRows(IntRect(column, I.y, 1, 1), this);
            for (int32_t c = 0; c < n; ++c) out[c] = rows ? static_cast<const uint16_t*>(rows[0])[c] : 0;
            continue;
        }
        // Turns the sums into a weighted mean: two full columns of value 1000 give a channel sum
        // of 2000 and a weight of 32768, so D is about 0.5 and the output about 1000.
        const double D = 16384.24 / static_cast<double>(acc[n]);
        for (int32_t c = 0; c < n; ++c)
            out[c] = Clamp16(static_cast<int64_t>(static_cast<double>(acc[c]) * D));
    }
    output->CommitRow(this);
}

// ---------------------------------------------------------------------------
// Film grain

FilmGrain::~FilmGrain() = default;

void FilmGrain::Initialize() { m_table.clear(); }

// Reads are shifted by the same offsets ProcessRow applies.
void FilmGrain::GetSourceRect(IntRect& rect, int32_t) {
    rect.x += gfx16::ReadInt(GetParams(), "Xoffset");
    rect.y += gfx16::ReadInt(GetParams(), "Yoffset");
}

void FilmGrain::Prepare() {
    const FilterParams* p = GetParams();
    const double g = gfx16::ReadReal(p, "Film Grain", 1.0);
    // Example: grain 1 gives 9000, grain 0.5 gives 0.5^1.2 * 9000, truncated to 3917; the result
    // is capped at 9000.
    m_amplitude = static_cast<int32_t>(std::min(std::trunc(std::pow(g, 1.2) * 9000.0), 9000.0));
    if (!(m_amplitude >= 0)) m_amplitude = 0;
    m_active = m_amplitude != 0;
    // The seed depends only on the amplitude, so equal settings always build the same table.
    Random random(static_cast<int32_t>(static_cast<uint32_t>(m_amplitude) - 0x3FFE8532u));
    // The table always has 16384 entries, even when inactive, since ProcessRow checks for that
    // size.
    m_table.assign(16384, 0);
    if (m_active)
        for (int32_t& v : m_table) v = random.NextInRange(-m_amplitude, m_amplitude);
    m_xOffset = gfx16::ReadInt(p, "Xoffset");
    m_yOffset = gfx16::ReadInt(p, "Yoffset");
    m_input = gfx16::PrepareInput(m_host, m_threadIndex, &m_format);
}

void FilmGrain::Finish() {
    m_table.clear();
    m_table.shrink_to_fit();
}

void FilmGrain::ProcessRow(int32_t x, int32_t y, int32_t w, ImageAccessor* output) {
    gfx16::UseFormat(output, m_format);
    if (w <= 0) return;
    void** rows = m_input ? m_input->GetRows(IntRect(x + m_xOffset, y + m_yOffset, w, 1), this) : nullptr;
    if (!rows || m_format.GetBitsPerChannel() != 16 || m_table.size() != 16384) {
        gfx16::WriteZeroRow(output, x, y, w, this);
        return;
    }
    auto* out = static_cast<uint16_t*>(output->GetRowBuffer(x, y, w, this));
    if (!out) return;
    const int32_t n = m_format.GetChannelCount();
    const int32_t colour = m_active ? std::min(m_format.GetColorChannelCount(), n) : 0;
    const int32_t stride = m_format.GetBytesPerPixel() / 2;
    const auto* in = static_cast<const uint16_t*>(rows[0]);
    // Each row's starting point in the table depends only on y, so rows come out the same
    // whichever thread or order renders them; pixels then walk the table, wrapping at 16384.
    Random random(y);
    uint32_t index = random.NextBelow(16384);
    for (int32_t i = 0; i < w; ++i, in += stride, out += stride) {
        const int32_t l = m_table[index];
        index = (index + 1) & 16383;
        for (int32_t c = 0; c < colour; ++c) {
            const int32_t m = in[c];
            // Noise is scaled by brightness: at m 32768 and l 9000 the change is (24576 * 9000) >>
            // 15 = 6750, at m 0 it is 4500, so dark pixels change less but still change.
            out[c] = Clamp16(m + ((((m + 65536) >> 2) * l) >> 15));
        }
        // Channels past the colour ones, and every channel when the grain is off, are copied
        // unchanged.
        for (int32_t c = colour; c < n; ++c) out[c] = in[c];
    }
    output->CommitRow(this);
}

// ---------------------------------------------------------------------------
// Unsharp masking

UnsharpMasking::~UnsharpMasking() = default;

void UnsharpMasking::Initialize() { m_kernel.clear(); }

void UnsharpMasking::GetSourceRect(IntRect& rect, int32_t) {
    const FilterParams* p = GetParams();
    const double radius = gfx16::ReadReal(p, "radius"), blur = gfx16::ReadReal(p, "blur");
    const double intensity = gfx16::ReadReal(p, "intensity");
    const bool pass = (radius < 0.01 || intensity < 0.01) && blur < 0.001;
    // The rect grows by the larger of the rounded-up radius and blur.
    auto grow = static_cast<int32_t>(std::max(std::ceil(radius), std::ceil(blur)));
    // The rows read reach at least two pixels out for the band.
    if (!pass) grow = std::max(grow, 2);
    rect.Inflate(grow, grow, grow, grow);
    rect.x += gfx16::ReadInt(p, "Xoffset");
    rect.y += gfx16::ReadInt(p, "Yoffset");
}

void UnsharpMasking::Prepare() {
    const FilterParams* p = GetParams();
    m_input = gfx16::PrepareInput(m_host, m_threadIndex, &m_format);
    m_bytesPerPixel = m_format.GetBytesPerPixel();
    m_channels = m_format.GetChannelCount();
    m_bits = m_format.GetBitsPerChannel();
    m_xOffset = gfx16::ReadInt(p, "Xoffset");
    m_yOffset = gfx16::ReadInt(p, "Yoffset");
    const double blur = gfx16::ReadReal(p, "Blur"), radius = gfx16::ReadReal(p, "Radius");
    const double intensity = gfx16::ReadReal(p, "Intensity");
    m_noSharpen = radius < 0.01 || intensity < 0.01;
    m_noBlur = blur < 0.001;
    m_passThrough = m_noSharpen && m_noBlur;
    m_kernel.clear();
    m_r = 0;
    m_k = 1;
    if (m_passThrough) return;
    // Example: radius 2.3 and blur 0 give r 3 and a 7 x 7 kernel.
    m_r = static_cast<int32_t>(std::max(std::trunc(std::ceil(radius)), std::trunc(std::ceil(blur))));
    m_k = 2 * m_r + 1;
    const int32_t k = m_k, r = m_r;
    std::vector<double> g1(static_cast<size_t>(k) * k), g2(static_cast<size_t>(k) * k);
    // At a distance equal to the radius the sharpening weight falls to e^-3, about 0.05.
    const double E = m_noSharpen ? 0.0 : 3.0 / (radius * radius);
    const double D = 1.0 / (blur + 0.01);
    double S1 = 0, S2 = 0;
    for (int32_t j = 0; j < k; ++j)
        for (int32_t i = 0; i < k; ++i) {
            const double dx = i - r, dy = j - r;
            const size_t cell = static_cast<size_t>(j) * k + i;
            g1[cell] = std::exp(-(dx * E * dx)) * std::exp(-(dy * E * dy));
            g2[cell] = std::exp(-(dx * D * dx)) * std::exp(-(dy * D * dy));
            S1 += g1[cell];
            S2 += g2[cell];
        }
    double a1 = 0, a2 = 0;
    // The sharpening part is negative, subtracting a Gaussian-blurred copy scaled by intensity;
    // the blur part is normalised to sum to 4096.
    if (!m_noSharpen) a1 = std::fabs(S1) > 1e-7 ? -(intensity * 4096.0 / S1) : S1;
    if (!m_noBlur) a2 = std::fabs(S2) > 1e-7 ? 4096.0 / S2 : S2;
    m_kernel.assign(static_cast<size_t>(k) * k, 0);
    int64_t rest = 0;
    const size_t centre = static_cast<size_t>(r) * k + r;
    for (size_t cell = 0; cell < m_kernel.size(); ++cell) {
        if (cell == centre) continue;
        double v = 0;
        if (!m_noSharpen) v += a1 * g1[cell];
        if (!m_noBlur) v += a2 * g2[cell];
        m_kernel[cell] = static_cast<int32_t>(std::floor(v + 0.5));
        rest += m_kernel[cell];
    }
    // Weights are in 1/4096 units. The centre takes 4096 minus the rounded off-centre weights, so
    // the kernel sums to exactly 4096 and a flat area keeps its value after the shift by 12 below.
    m_kernel[centre] = static_cast<int32_t>(4096 - rest);
}

void UnsharpMasking::Finish() {
    m_kernel.clear();
    m_kernel.shrink_to_fit();
}

void UnsharpMasking::ProcessRow(int32_t x, int32_t y, int32_t w, ImageAccessor* output) {
    gfx16::UseFormat(output, m_format);
    if (w <= 0) return;
    if (m_passThrough) {
        CopyRow(m_input, output, x + m_xOffset, y + m_yOffset, x, y, w, this);
        return;
    }
    const int32_t R = WindowRadius();
    // R is WindowRadius(); the kernel reads rows R - r to R + r and the band reads rows R - 2 to R
    // + 2 of the 2R + 1 fetched, so R must be at least r and at least 2.
    void** rows = m_input && m_bits == 16 && !m_kernel.empty()
                      ? m_input->GetRows(IntRect(x + m_xOffset - R, y + m_yOffset - R, w + 2 * R, 2 * R + 1), this)
                      : nullptr;
    if (!rows) {
        gfx16::WriteZeroRow(output, x, y, w, this);
        return;
    }
    auto* out = static_cast<uint16_t*>(output->GetRowBuffer(x, y, w, this));
    if (!out) return;
    const int32_t n = m_channels, stride = m_bytesPerPixel / 2, k = m_k, r = m_r;
    const int64_t full = (int64_t{1} << m_bits) - 1;
    for (int32_t i = 0; i < w; ++i, out += stride) {
        for (int32_t c = 0; c < n; ++c) {
            int64_t sum = 0;
            const int32_t* kernel = m_kernel.data();
            for (int32_t j = 0; j < k; ++j) {
                const uint16_t* row = static_cast<const uint16_t*>(rows[R - r + j]) + (i + R - r) * stride + c;
                for (int32_t q = 0; q < k; ++q) sum += int64_t{kernel[q]} * row[q * stride];
                kernel += k;
            }
            // Minimum and maximum of the 5 x 5 neighbourhood of this channel.
            int64_t lo = full, hi = 0;
            for (int32_t j = -2; j <= 2; ++j) {
                const uint16_t* row = static_cast<const uint16_t*>(rows[R + j]) + (i + R - 2) * stride + c;
                for (int32_t q = 0; q < 5; ++q) {
                    lo = std::min<int64_t>(lo, row[q * stride]);
                    hi = std::max<int64_t>(hi, row[q * stride]);
                }
            }
            const int64_t v = sum >> 12;
            // The band runs from 0.8 times the local minimum up to 0.8 times the local maximum
            // plus 0.2 of full scale. Example: lo 10000 and hi 20000 give 7998 and 29115, limiting
            // overshoot at edges.
            const int64_t lowBand = (lo * 3276) >> 12;
            const int64_t highBand = (full * 820 + hi * 3276) >> 12;
            out[c] = Clamp16(v < lowBand ? lowBand : std::min(v, highBand));
        }
    }
    output->CommitRow(this);
}

// ---------------------------------------------------------------------------
// Copy

void DummyFilter::ProcessRow(int32_t x, int32_t y, int32_t w, ImageAccessor* output) {
    // The output takes the input's format before copying; without an input, CopyRow writes a zero
    // row.
    ImageAccessor* input = m_host->GetInput(0, m_threadIndex);
    if (input) gfx16::UseFormat(output, input->GetFormat());
    CopyRow(input, output, x, y, x, y, w, this);
}
