// A resize job for benchmarks: keeps the graphics library started, uses no
// preview cache and never aborts.
#pragma once

#include "common/resizebase.h"

class BenchJob : public ResizeBase {
public:
    BenchJob() : ResizeBase(false, false) {}
    void DoProcessCleanUp() override {}
    void OnStart() override {}
    void OnStop() override {}
    void OnFinished() override {}
    bool UsePreviewCache() override { return false; }
    bool OnProgress(float, float) override { return false; }
};
