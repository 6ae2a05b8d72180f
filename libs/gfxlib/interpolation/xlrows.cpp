#include "libs/gfxlib/interpolation/xlrows.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <atomic>

// The fast road, one build per instruction set; the processor's features
// decide at run time which one may run, so the program still runs where AVX2
// is missing.

namespace xl {
namespace baseline {
#include "libs/gfxlib/interpolation/xlrows.inc"
}  // namespace baseline
}  // namespace xl

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
namespace xl {
namespace avx2 {
// The target region does not define the instruction set's macro.
#define AMPLORA_XL_AVX2 1
#include "libs/gfxlib/interpolation/xlrows.inc"
#undef AMPLORA_XL_AVX2
}  // namespace avx2
}  // namespace xl
#pragma GCC pop_options
#endif

namespace xl {

namespace {

std::atomic<RowKernels> g_rowKernels{GetBestRowKernels()};

}  // namespace

bool IsRowKernelsSupported(RowKernels set) {
    switch (set) {
        case RowKernels::kReference:
        case RowKernels::kBaseline: return true;
#if defined(__x86_64__)
        case RowKernels::kAvx2: return __builtin_cpu_supports("avx2");
#endif
        default: return false;
    }
}

RowKernels GetBestRowKernels() {
    static const RowKernels best = [] {
#if defined(__x86_64__)
        __builtin_cpu_init();
#endif
        return IsRowKernelsSupported(RowKernels::kAvx2) ? RowKernels::kAvx2 : RowKernels::kBaseline;
    }();
    return best;
}

bool SetRowKernels(RowKernels set) {
    if (!IsRowKernelsSupported(set)) return false;
    g_rowKernels.store(set, std::memory_order_relaxed);
    return true;
}

RowKernels GetRowKernels() { return g_rowKernels.load(std::memory_order_relaxed); }

RowRenderer GetRowRenderer(RowKernels set) {
    switch (set) {
        case RowKernels::kBaseline: return &baseline::RenderRow;
#if defined(__x86_64__)
        case RowKernels::kAvx2: return &avx2::RenderRow;
#endif
        default: return nullptr;
    }
}

float EdgeDirectedValueFast(const float n[5][5], float dx, float dy, float sx, float sy, float g2, double epsilon,
                            float edgeThreshold, float edgeRamp, double sharpnessTerm, float* edgeWeight) {
    return baseline::EdgeDirected(baseline::PaddedGrid(n), dx, dy, sx, sy, g2, epsilon, edgeThreshold, edgeRamp,
                                  sharpnessTerm, edgeWeight);
}

}  // namespace xl
