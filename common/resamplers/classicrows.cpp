/*
 * Produces one destination row of a classic resample as 16-bit samples. Each pixel sums taps x
 * taps source samples times integer weights scaled by 8192, then shifts and clamps the sum.
 * ResampleRow is specialised by tap count, channel count and weight source, and ForTaps and
 * ForChannels pick the specialisation. SSE4.1 and AVX2 builds of a shared kernel file may replace
 * it. The kernel set in use is a process-wide atomic that starts at the best set the processor
 * supports, and SelectRowFunction falls back to the scalar code when that set offers no function.
 */
#include "common/resamplers/classicrows.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstring>

#include "common/resizebase.h"

namespace {

// --- The scalar kernel: the reference.

inline uint16_t ToSample(uint32_t sum) {
    // The weights carry a factor 8192 = 2^13, so the shift returns to sample units. Reading the
    // wrapped unsigned sum as signed makes a sum pushed below zero by negative lobes clamp to 0,
    // not 65535. Example: weights summing to 8192 over samples of 1000 give 8192000 >> 13 = 1000.
    const int32_t v = static_cast<int32_t>(sum) >> 13;
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// kTaps and kChannels of 0 take the counts from the pass.
template <int kTaps, int kChannels, bool kCached>
int32_t ResampleRow(const ClassicRowPass& p) {
    // Locals, so that the per-pixel abort poll makes nothing reload.
    const int32_t taps = kTaps ? kTaps : p.taps;
    const int32_t channels = kChannels ? kChannels : p.channels;
    const int32_t area = taps * taps;
    const int32_t width = p.width;
    const int32_t slots = p.slots;
    const int64_t stepX = p.stepX;
    const uint16_t* const* const rows = p.rows;
    const int32_t* const weights = p.weights;
    const double* const wxAll = p.wx;
    const double* const wyScaled = p.wyScaled;
    ResizeBase* const job = p.job;
    std::atomic<uint64_t>* const done = p.done;
    const uint64_t doneBefore = p.doneBefore;
    // With a run-time tap count the size is not known here, so a one-element array keeps the
    // declaration legal and the formed weights go to the pass's scratch instead.
    int32_t localWeights[kTaps ? kTaps * kTaps : 1];
    int32_t* const formed = kTaps ? localWeights : p.scratch;

    uint16_t* out = p.out;
    int64_t x = p.x;
    int32_t slot = 0;
    for (int32_t c = 0; c < width; ++c) {
        // Polled before each pixel; the return value is the count of pixels already written, so
        // the caller knows where the row stopped.
        if (job->TestAbort()) return c;
        // The integer part of the 16.16 position is the window's first source column; for example,
        // x = 0x28000 (2.5) with three channels starts at element 6 of each row.
        const size_t offset = static_cast<size_t>(x >> 16) * static_cast<size_t>(channels);
        x += stepX;
        const int32_t* w;
        // Cached rows read the slot's ready taps x taps weights; otherwise the weights are formed
        // per pixel from the row weights x 8192 and the slot's column weights, with the same
        // truncation as ClassicTapWeight.
        if constexpr (kCached) {
            w = weights + static_cast<size_t>(slot) * static_cast<size_t>(area);
        } else {
            const double* wx = wxAll + static_cast<size_t>(slot) * static_cast<size_t>(taps);
            for (int32_t i = 0; i < taps; ++i)
                for (int32_t j = 0; j < taps; ++j)
                    formed[i * taps + j] = ClassicTapWeight(wyScaled[i], wx[j]);
            w = formed;
        }
        // Slots repeat with period slots, matching the pattern of weights computed for this row.
        if (++slot == slots) slot = 0;

        // Sums wrap as 32-bit integers; unsigned arithmetic makes that defined.
        if constexpr (kChannels != 0) {
            uint32_t acc[kChannels] = {};
            for (int32_t i = 0; i < taps; ++i) {
                const uint16_t* s = rows[i] + offset;
                for (int32_t j = 0; j < taps; ++j) {
                    const uint32_t wij = static_cast<uint32_t>(w[i * taps + j]);
                    for (int32_t ch = 0; ch < kChannels; ++ch) acc[ch] += wij * s[j * kChannels + ch];
                }
            }
            for (int32_t ch = 0; ch < kChannels; ++ch) out[ch] = ToSample(acc[ch]);
        } else {
            for (int32_t ch = 0; ch < channels; ++ch) {
                uint32_t acc = 0;
                for (int32_t i = 0; i < taps; ++i) {
                    const uint16_t* s = rows[i] + offset + ch;
                    for (int32_t j = 0; j < taps; ++j)
                        acc += static_cast<uint32_t>(w[i * taps + j]) * s[static_cast<size_t>(j) * channels];
                }
                out[ch] = ToSample(acc);
            }
        }
        out += channels;
        // Stored only after the pixel is written, so an abort at the next poll leaves the counter
        // at doneBefore plus the returned count.
        done->store(doneBefore + static_cast<uint64_t>(c) + 1, std::memory_order_relaxed);
    }
    return width;
}

template <int kTaps, bool kCached>
ClassicRowFunction ForChannels(int32_t channels) {
    // One to four channels get fixed-size accumulator arrays; any other count falls to the
    // run-time loop (kChannels 0).
    switch (channels) {
        case 1:
            return &ResampleRow<kTaps, 1, kCached>;
        case 2:
            return &ResampleRow<kTaps, 2, kCached>;
        case 3:
            return &ResampleRow<kTaps, 3, kCached>;
        case 4:
            return &ResampleRow<kTaps, 4, kCached>;
        default:
            return &ResampleRow<kTaps, 0, kCached>;
    }
}

template <bool kCached>
ClassicRowFunction ForTaps(int32_t taps, int32_t channels) {
    // Only 2, 4 and 6 taps, the counts of the classic filters, get a fixed tap count; any other
    // count uses the run-time loop.
    switch (taps) {
        case 2:
            return ForChannels<2, kCached>(channels);
        case 4:
            return ForChannels<4, kCached>(channels);
        case 6:
            return ForChannels<6, kCached>(channels);
        default:
            return ForChannels<0, kCached>(channels);
    }
}

}  // namespace

// --- The vector kernels, one build per instruction set; the processor's
// features decide at run time which one may run, so the program still runs
// where AVX2 (or SSE4.1) is missing.

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("sse4.1")
namespace {
namespace sse41 {
#include "common/resamplers/classicrows_vector.inc"
}  // namespace sse41
}  // namespace
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
namespace avx2 {
// The target region does not define the instruction set's macro.
#define AMPLORA_BUILD_AVX2 1
#include "common/resamplers/classicrows_vector.inc"
#undef AMPLORA_BUILD_AVX2
}  // namespace avx2
}  // namespace
#pragma GCC pop_options
#endif

namespace {

// Initialised during static start-up. GetBestKernelSet keeps its result in a function-local
// static, so it is computed on this first call whatever the order of initialisation.
std::atomic<ClassicKernelSet> g_kernelSet{GetBestKernelSet()};

}  // namespace

bool IsKernelSetSupported(ClassicKernelSet set) {
    switch (set) {
        case ClassicKernelSet::kScalar: return true;
#if defined(__x86_64__)
        // __builtin_cpu_supports tests the running processor, not the flags the file was built
        // with.
        case ClassicKernelSet::kSse41: return __builtin_cpu_supports("sse4.1");
        case ClassicKernelSet::kAvx2: return __builtin_cpu_supports("avx2");
#endif
        default: return false;
    }
}

ClassicKernelSet GetBestKernelSet() {
    static const ClassicKernelSet best = [] {
#if defined(__x86_64__)
        // __builtin_cpu_init must run before __builtin_cpu_supports when that is used during
        // static initialisation, as g_kernelSet's initialiser does.
        __builtin_cpu_init();
#endif
        if (IsKernelSetSupported(ClassicKernelSet::kAvx2)) return ClassicKernelSet::kAvx2;
        if (IsKernelSetSupported(ClassicKernelSet::kSse41)) return ClassicKernelSet::kSse41;
        return ClassicKernelSet::kScalar;
    }();
    return best;
}

bool SetKernelSet(ClassicKernelSet set) {
    if (!IsKernelSetSupported(set)) return false;
    // Relaxed: no other data is published together with the set.
    g_kernelSet.store(set, std::memory_order_relaxed);
    return true;
}

ClassicKernelSet GetKernelSet() { return g_kernelSet.load(std::memory_order_relaxed); }

// Only the SSE4.1 and AVX2 sets have selectors, and they return null for tap and channel counts
// they do not cover.
ClassicRowFunction SelectRowFunction(ClassicKernelSet set, int32_t taps, int32_t channels, bool cached) {
    ClassicRowFunction vector = nullptr;
#if defined(__x86_64__)
    if (set == ClassicKernelSet::kSse41)
        vector = sse41::Select(taps, channels, cached);
    else if (set == ClassicKernelSet::kAvx2)
        vector = avx2::Select(taps, channels, cached);
#endif
    if (vector) return vector;
    return cached ? ForTaps<true>(taps, channels) : ForTaps<false>(taps, channels);
}

size_t GetVectorWeightBytes(ClassicKernelSet set, int32_t taps, int32_t channels) {
#if defined(__x86_64__)
    if (set == ClassicKernelSet::kSse41) return sse41::WeightBytes(taps, channels);
    if (set == ClassicKernelSet::kAvx2) return avx2::WeightBytes(taps, channels);
#endif
    (void)set;
    (void)taps;
    (void)channels;
    return 0;
}

// Does nothing for the scalar set or off x86, where GetVectorWeightBytes reported 0 bytes.
void BuildVectorWeights(ClassicKernelSet set, int32_t taps, int32_t channels, const int32_t* weights,
                        void* out) {
#if defined(__x86_64__)
    if (set == ClassicKernelSet::kSse41)
        sse41::BuildWeights(taps, channels, weights, out);
    else if (set == ClassicKernelSet::kAvx2)
        avx2::BuildWeights(taps, channels, weights, out);
#else
    (void)set;
    (void)taps;
    (void)channels;
    (void)weights;
    (void)out;
#endif
}
