// A resize job for benchmarks: keeps the graphics library started, uses no
// preview cache and never aborts.
#pragma once

#include "common/resizebase.h"

class BenchJob : public ResizeBase {
public:
    BenchJob() : ResizeBase(false, false) {}
    bool UsePreviewCache() override { return false; }
    bool OnProgress(float, float) override { return false; }
};
