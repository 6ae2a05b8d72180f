// An output accessor that takes rows and throws them away, for benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/imageaccessor.h"

// WriteRow only counts its calls in rows, so a caller can check how many rows a run delivered.
// ReadRow leaves the buffer untouched, and the size is whatever the constructor got.
class NullDestination : public ImageAccessor {
public:
    NullDestination(int32_t w, int32_t h, const PixelFormat& format) : m_width(w), m_height(h) { SetFormat(format); }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    void WriteRow(int32_t, int32_t, int32_t, const void* source, const void*) override {
        benchmark::DoNotOptimize(source);
        ++rows;
    }
    int64_t rows = 0;

private:
    int32_t m_width, m_height;
};
