// Jaggy smoothing of the Tessel core: stair-step edges of the source are
// found with small test templates of six step lengths in eight
// orientations, and where one matches, the pixel becomes a weighted
// average across the step (its shape kernel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A small integer kernel whose anchor cell lies on the tested pixel.
class TemplateKernel {
public:
    TemplateKernel() = default;
    TemplateKernel(int32_t width, int32_t height, int32_t anchorX, int32_t anchorY);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetAnchorX() const { return m_anchorX; }
    int32_t GetAnchorY() const { return m_anchorY; }
    int32_t& At(int32_t row, int32_t column) { return m_weights[static_cast<size_t>(row * m_width + column)]; }
    int32_t At(int32_t row, int32_t column) const { return m_weights[static_cast<size_t>(row * m_width + column)]; }
    const int32_t* GetWeights() const { return m_weights.data(); }

    // Mirrored left to right.
    TemplateKernel Mirror() const;
    // Turned by a quarter.
    TemplateKernel Rotate() const;
    // Whether the kernel lies inside an image of the size with its anchor
    // on (x, y).
    bool Fits(int32_t x, int32_t y, int32_t imageWidth, int32_t imageHeight) const {
        return x >= m_anchorX && y >= m_anchorY && imageWidth - x >= m_width - m_anchorX &&
               imageHeight - y >= m_height - m_anchorY;
    }
    // The sum of weight x channel byte of the packed pixel under each cell,
    // anchor on (x, y); -1 when the kernel does not fit.
    int32_t Correlate(int32_t channel, int32_t x, int32_t y, const uint32_t* image, int32_t imageWidth,
                      int32_t imageHeight) const;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_anchorX = 0;
    int32_t m_anchorY = 0;
    std::vector<int32_t> m_weights;
};

// The test templates and shape kernels of the six step lengths.
class JaggyTemplates {
public:
    static constexpr int kLevels = 6;
    // The largest template has 3 x 8 cells.
    static constexpr int kMaxCells = 24;

    struct Level {
        std::vector<TemplateKernel> tests;
        std::vector<TemplateKernel> shapes;
        int32_t threshold = 0;
        // Per test template, a + 2 (level + 4) pairs of cells (dark x, dark
        // y, bright x, bright y relative to the anchor): each cell of
        // negative weight with each neighbour of weight +1. A match needs
        // the dark cells strictly on one side of the bright ones: a cheap
        // test before the full one.
        std::vector<int32_t> pairs;
    };

    // Builds every level; throws std::bad_alloc when memory runs out.
    JaggyTemplates();

    const Level& GetLevel(int level) const { return m_levels[level]; }

private:
    Level m_levels[kLevels];
};

// Whether test template index of the level matches the channel at (x, y)
// of the image exactly, after binarising the bytes under it around their
// mean. scratch holds kMaxCells ints.
bool MatchJaggy(const JaggyTemplates& templates, int level, int index, int32_t channel, int32_t x, int32_t y,
                const uint32_t* image, int32_t imageWidth, int32_t imageHeight, int32_t* scratch);
