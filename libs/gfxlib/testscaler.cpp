/*
 * Nearest-neighbour scaling for tests: each destination pixel takes the source pixel at its own
 * position times the source-to-destination size ratio, plus the source origin. GetSourceRect reads
 * the settings from the host parameters at each call. Prepare caches the settings and the thread's
 * input accessor for ProcessRow. ProcessRow renders through RenderRow and turns a false return or
 * a failed allocation into a failed run. Initialize gives each instance a random colour, used both
 * for tinting and for choosing the delay.
 */
#include "libs/gfxlib/testscaler.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>

#include "base/threads.h"

namespace {

// trunc(v x source size / destination size + offset) as an int, saturated
// (a destination size of 0 gives infinite positions).
int32_t MapCoordinate(double v, double sourceSize, double destSize, double offset) {
    // For example, v = 10, a source size of 100, a destination size of 50 and an offset of 3.5
    // give trunc(23.5) = 23. A ratio of 0/0 gives NaN, and NaN maps to 0.
    const double r = std::trunc(v * sourceSize / destSize + offset);
    // Only NaN compares unequal to itself.
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

}  // namespace

void SimpleScaler::Initialize() {
    // Each instance (one per worker thread) has its own tint.
    m_colour = std::rand();
}

SimpleScaler::Settings SimpleScaler::ReadSettings() const {
    const FilterParams* p = m_host->GetParams();
    const auto real = [p](const char* name) { return p->GetReal(p->Find(name)); };
    const auto integer = [p](const char* name) { return p->GetInt(p->Find(name)); };
    Settings s;
    s.posterize = integer("posterize") != 0;
    s.showThreads = integer("ShowThreads") != 0;
    s.sx = real("sourceX");
    s.sy = real("sourceY");
    s.sw = real("sourceWidth");
    s.sh = real("sourceHeight");
    s.dx = integer("destX");
    s.dy = integer("destY");
    s.dw = integer("destWidth");
    s.dh = integer("destHeight");
    s.slow = integer("slow");
    s.randomDelays = integer("RandomDelays") != 0;
    return s;
}

void SimpleScaler::GetSourceRect(IntRect& r, int32_t) {
    const Settings s = ReadSettings();
    const int32_t x0 = MapCoordinate(r.x, s.sw, s.dw, s.sx);
    const int32_t y0 = MapCoordinate(r.y, s.sh, s.dh, s.sy);
    // For example, r = (0, 0, 10, 10) at a ratio of 2 with offset 0 gives x0 = 0 and x1 = 24, so
    // the width is 25. The width is computed in 64 bits because saturated ends can overflow 32-bit
    // arithmetic.
    const int32_t x1 = MapCoordinate(static_cast<double>(r.x) + r.width + 2, s.sw, s.dw, s.sx);
    const int32_t y1 = MapCoordinate(static_cast<double>(r.y) + r.height + 2, s.sh, s.dh, s.sy);
    r = IntRect(x0, y0, static_cast<int32_t>(int64_t{x1} - x0 + 1), static_cast<int32_t>(int64_t{y1} - y0 + 1));
}

// Must precede ProcessRow: RenderRow uses only these cached values.
void SimpleScaler::Prepare() {
    m_settings = ReadSettings();
    m_input = m_host->GetInput(0, m_threadIndex);
}

void SimpleScaler::ProcessRow(int32_t x, int32_t y, int32_t w, ImageAccessor* output) {
    // Nothing is written or committed for an empty row.
    if (w <= 0) return;
    // A row that cannot be made (no input, or no memory for its source row)
    // is left uncommitted and ends the run as failed.
    try {
        if (!RenderRow(x, y, w, output)) m_host->SetFailed();
    } catch (const std::bad_alloc&) {
        m_host->SetFailed();
    }
}

bool SimpleScaler::RenderRow(int32_t x, int32_t y, int32_t w, ImageAccessor* output) {
    const Settings& s = m_settings;
    if (!m_input) return false;
    const int32_t x0 = MapCoordinate(x, s.sw, s.dw, s.sx);
    const int32_t sourceY = MapCoordinate(y, s.sh, s.dh, s.sy);
    // Uses the same two extra columns as GetSourceRect, so the row read matches the declared area.
    const int64_t sourceWidth =
        int64_t{MapCoordinate(static_cast<double>(x) + w + 2, s.sw, s.dw, s.sx)} - x0 + 1;
    const PixelFormat& inFormat = m_input->GetFormat();
    const int32_t inBytes = inFormat.GetBytesPerPixel();
    // Caps one source row at 2^28 bytes.
    if (sourceWidth <= 0 || sourceWidth > (int64_t{1} << 28) / (inBytes ? inBytes : 1)) return false;
    m_row.resize(static_cast<size_t>(sourceWidth * inBytes));
    m_input->ReadRowEdged(x0, sourceY, static_cast<int32_t>(sourceWidth), m_row.data(), this);

    auto* out = static_cast<uint8_t*>(output->GetRowBuffer(x + s.dx, y + s.dy, w, this));
    if (!out) return false;
    const PixelFormat& outFormat = output->GetFormat();
    const int32_t n = outFormat.GetChannelCount();
    const int32_t bits = outFormat.GetBitsPerChannel();
    const int32_t outBytes = outFormat.GetBytesPerPixel();
    const uint8_t tint[4] = {static_cast<uint8_t>(m_colour), static_cast<uint8_t>(m_colour >> 8),
                             static_cast<uint8_t>(m_colour >> 16), static_cast<uint8_t>(m_colour >> 24)};
    // Samples past the input pixel's end are not read.
    const int32_t channelBytes = bits == 16 ? 2 : 1;
    // The channel size follows the output's depth.
    const int32_t channels = std::min(n, inBytes / channelBytes);
    for (int32_t i = 0; i < w; ++i) {
        int64_t sc = int64_t{MapCoordinate(static_cast<double>(x) + i, s.sw, s.dw, s.sx)} - x0;
        // Clamps into the row that was read.
        if (sc < 0 || sc >= sourceWidth) sc = sc < 0 ? 0 : sourceWidth - 1;
        const uint8_t* src = m_row.data() + sc * inBytes;
        uint8_t* dst = out + int64_t{i} * outBytes;
        if (bits == 8) {
            for (int32_t j = 0; j < channels; ++j) {
                uint32_t v = src[j];
                // Keeps the top 4 bits.
                if (s.posterize) v &= 0xF0;
                // Averages with the tint: v = 200 and a tint of 100 give 150.
                if (s.showThreads && j < 4) v = (tint[j] + v) / 2;
                dst[j] = static_cast<uint8_t>(v);
            }
        } else if (bits == 16) {
            for (int32_t j = 0; j < channels; ++j) {
                uint16_t v;
                std::memcpy(&v, src + 2 * j, 2);
                // Keeps the top 2 bits.
                if (s.posterize) v &= 0xC000;
                // The tint byte is lifted to the 16-bit range at half weight: a tint of 255 adds
                // 32640 to v / 2.
                if (s.showThreads && j < 4) v = static_cast<uint16_t>(tint[j] * 128 + v / 2);
                std::memcpy(dst + 2 * j, &v, 2);
            }
        }
    }
    if (s.slow > 0) IxaThread::Sleep(s.slow);
    // Sleeps 25 or 50 ms, chosen by the colour's low bit.
    if (s.randomDelays) IxaThread::Sleep(((m_colour & 1) + 1) * 25);
    output->CommitRow(this);
    return true;
}
