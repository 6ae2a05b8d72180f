// The row kernels of the classic resampler: the scalar reference and vector
// variants for SSE4.1 and AVX2, which give the same samples bit for bit.
// One variant is picked per process from the processor's features; tests and
// benchmarks may pick another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class ResizeBase;

// One destination row.
struct ClassicRowPass {
    const uint16_t* const* rows;  // the taps source rows, window columns
    uint16_t* out;
    int32_t width;
    int32_t channels;
    int32_t taps;
    int64_t x;  // 16.16 window position of the first pixel
    int64_t stepX;
    int32_t slots;           // horizontal weight slots; pixel c uses slot c mod slots
    const int32_t* weights;  // cached: slots x taps^2 integer weights of this row
    const void* vectorWeights;  // cached, vector kernels: slots x GetVectorWeightBytes
    const double* wx;        // otherwise: slots x taps column weights
    const double* wyScaled;  // and taps row weights x 8192
    int32_t* scratch;        // taps^2 ints (run-time tap count only)
    ResizeBase* job;
    std::atomic<uint64_t>* done;
    uint64_t doneBefore;
};

// Integer weight of tap (i, j): trunc(wy[i] x 8192 x wx[j]); yScaled holds
// wy x 8192, which is exact, so the product is the same.
inline int32_t ClassicTapWeight(double yScaled, double x) { return static_cast<int32_t>(yScaled * x); }

// Returns the pixels finished: the width, or fewer when the job aborted.
using ClassicRowFunction = int32_t (*)(const ClassicRowPass&);

enum class ClassicKernelSet { kScalar, kSse41, kAvx2 };

// Whether this processor can run the set.
bool IsKernelSetSupported(ClassicKernelSet set);
// The best set this processor supports, found once.
ClassicKernelSet GetBestKernelSet();
// The set passes use from now on (the best one until changed); a set the
// processor lacks is refused. For tests and benchmarks.
bool SetKernelSet(ClassicKernelSet set);
ClassicKernelSet GetKernelSet();

// The row function of the set for the tap count, channel count and weight
// source; the scalar one wherever the set has no kernel of its own (odd or
// other tap counts, more than four channels).
ClassicRowFunction SelectRowFunction(ClassicKernelSet set, int32_t taps, int32_t channels, bool cached);
// Bytes of one slot's weights in the layout of the set's cached kernels; 0
// when the row function of that set takes the integer weights.
size_t GetVectorWeightBytes(ClassicKernelSet set, int32_t taps, int32_t channels);
// Writes one slot's taps x taps integer weights in that layout.
void BuildVectorWeights(ClassicKernelSet set, int32_t taps, int32_t channels, const int32_t* weights,
                        void* out);
