// The test scaler: a nearest-neighbour filter for exercising multi-threaded
// runs. It can sleep after each row ("slow" milliseconds, or 25/50 ms with
// "RandomDelays"), tint the first four channels with the instance's own
// colour ("ShowThreads") and keep only the top bits of each sample
// ("posterize"). 8- and 16-bit channels are written; other depths are left
// unwritten. A row that cannot be made (no input, or a source row beyond
// 256 MiB or without memory) is not committed and fails the run.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/gfxlib/gfxfilter.h"

class SimpleScaler : public GfxFilter {
public:
    void Initialize() override;
    void Prepare() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;
    // The input area of an output rectangle, two output columns and rows
    // beyond its end included.
    void GetSourceRect(IntRect& rect, int32_t input) override;

    int32_t GetColour() const { return m_colour; }
    void SetColour(int32_t colour) { m_colour = colour; }

private:
    struct Settings {
        double sx = 0, sy = 0, sw = 0, sh = 0;
        int32_t dx = 0, dy = 0, dw = 0, dh = 0;
        int32_t slow = 0;
        bool posterize = false, showThreads = false, randomDelays = false;
    };
    Settings ReadSettings() const;
    // False when the row cannot be made (it is then not committed).
    bool RenderRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output);

    int32_t m_colour = 0;
    Settings m_settings;
    ImageAccessor* m_input = nullptr;
    std::vector<uint8_t> m_row;
};
