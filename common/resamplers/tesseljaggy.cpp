/*
 * Finds staircase steps along edges and smooths them. TemplateKernel is a small weight grid with
 * an anchor; it can be mirrored, turned a quarter turn and correlated with one channel of a packed
 * image. JaggyTemplates builds, per level, step tests of growing length in eight orientations, the
 * 3 x 3 shapes that replace a matched pixel, and each test's dark/bright cell pairs.
 * SmoothJaggiesRow reads the edge image of the row, so that row must be computed first. For each
 * edged channel it tries the levels longest first and filters with the cheap pair check before
 * confirming with MatchJaggy. It then writes the best shape's correlation into the smoothed
 * window.
 */
#include "common/resamplers/tesseljaggy.h"

#include <algorithm>
#include <cstdlib>

#include "common/resamplers/tesselcore.h"

// Weights start at 0 and are stored row by row, width x height cells.
TemplateKernel::TemplateKernel(int32_t width, int32_t height, int32_t anchorX, int32_t anchorY)
    : m_width(width),
      m_height(height),
      m_anchorX(anchorX),
      m_anchorY(anchorY),
      m_weights(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {}

TemplateKernel TemplateKernel::Mirror() const {
    // Left-right flip: the anchor column is reflected and the anchor row kept.
    TemplateKernel k(m_width, m_height, m_width - 1 - m_anchorX, m_anchorY);
    for (int32_t r = 0; r < m_height; ++r)
        for (int32_t c = 0; c < m_width; ++c) k.At(r, c) = At(r, m_width - 1 - c);
    return k;
}

TemplateKernel TemplateKernel::Rotate() const {
    // Quarter turn: width and height swap, and cell (r, c) moves to (W - 1 - c, r), the anchor
    // with it; four turns give the kernel back.
    TemplateKernel k(m_height, m_width, m_anchorY, m_width - 1 - m_anchorX);
    for (int32_t r = 0; r < m_height; ++r)
        for (int32_t c = 0; c < m_width; ++c) k.At(m_width - 1 - c, r) = At(r, c);
    return k;
}

int32_t TemplateKernel::Correlate(int32_t channel, int32_t x, int32_t y, const uint32_t* image,
                                  int32_t imageWidth, int32_t imageHeight) const {
    // -1 when the kernel, placed with its anchor on (x, y), leaves the image; otherwise the
    // weighted sum of the channel's bytes.
    if (!Fits(x, y, imageWidth, imageHeight)) return -1;
    const int shift = 8 * channel;
    int32_t sum = 0;
    const int32_t* w = m_weights.data();
    for (int32_t r = 0; r < m_height; ++r) {
        const uint32_t* row = image + static_cast<size_t>(y - m_anchorY + r) * static_cast<size_t>(imageWidth) +
                              (x - m_anchorX);
        for (int32_t c = 0; c < m_width; ++c, ++w)
            sum += *w * static_cast<int32_t>((row[c] >> shift) & 255u);
    }
    return sum;
}

JaggyTemplates::JaggyTemplates() {
    for (int i = 0; i < kLevels; ++i) {
        Level& level = m_levels[i];
        // a is the step length: 2 on level 0, 3 on level 1 and so on. f = ceil(a / 2) anchor
        // positions gives 8f templates per level: f tests and their f mirrors, times four turns.
        const int32_t a = i + 2;
        const int32_t f = (a + 1) / 2;
        // The threshold grows by 510 per level; SmoothJaggiesRow compares correlations with it
        // divided by 16.
        level.threshold = 1275 + 510 * i;
        level.tests.resize(static_cast<size_t>(8 * f));
        level.shapes.resize(static_cast<size_t>(8 * f));
        for (int32_t j = 0; j < f; ++j) {
            // A dark row over a step that ends one column early.
            TemplateKernel test(a + 1, 3, a - 1 - j, 1);
            for (int32_t c = 0; c < a; ++c) {
                test.At(0, c) = -2;
                test.At(1, c) = 1;
            }
            // Column a: no weight on top, -1 in the middle where the step ends, and the bottom row
            // is all 1.
            test.At(0, a) = 0;
            test.At(1, a) = -1;
            for (int32_t c = 0; c <= a; ++c) test.At(2, c) = 1;

            // How much of the pixel the step covers.
            const double g = 0.5 - static_cast<double>(j + 1) / a;
            const double h = 0.5 - static_cast<double>(j) / a;
            const double u = g < 0 ? 0 + h * 0.5 : g + h;
            const double l = std::min((1 - u * 0.5) * 0.9 * 256, 256.0);
            TemplateKernel shape(3, 3, 1, 1);
            // The top weight is (256 - l) x 2 and the two lower ones are l, so the column sums to
            // 512 before truncation; the / 512 in SmoothJaggiesRow undoes this.
            shape.At(0, 1) = static_cast<int32_t>((256 - l) * 2);
            shape.At(1, 1) = static_cast<int32_t>(l);
            shape.At(2, 1) = static_cast<int32_t>(l);

            // Entries 0 .. f - 1 hold the tests and f .. 2f - 1 their mirrors.
            level.tests[static_cast<size_t>(j)] = test;
            level.shapes[static_cast<size_t>(j)] = shape;
            level.tests[static_cast<size_t>(f + j)] = test.Mirror();
            level.shapes[static_cast<size_t>(f + j)] = shape.Mirror();
        }
        // Each turn rotates the previous 2f entries into the next 2f, filling up to 8f - 1; shapes
        // turn with their tests, so index k keeps pairing them.
        for (int32_t turn = 1; turn < 4; ++turn)
            for (int32_t k = 0; k < 2 * f; ++k) {
                const size_t from = static_cast<size_t>(2 * f * (turn - 1) + k);
                const size_t to = static_cast<size_t>(2 * f * turn + k);
                level.tests[to] = level.tests[from].Rotate();
                level.shapes[to] = level.shapes[from].Rotate();
            }
        // The end of the step (the -1 cell) first: it rejects smooth ramps.
        level.pairs.reserve(level.tests.size() * static_cast<size_t>(4 * (a + 2)));
        // Pairs each negative cell with each of its 4-neighbours of weight 1, as anchor-relative
        // (x, y) of the dark cell and of the bright cell. The -1 cell yields 2 pairs and each -2
        // cell yields 1, so every test has a + 2 pairs, the count SmoothJaggiesRow steps by.
        for (const TemplateKernel& t : level.tests)
            for (int32_t weight : {-1, -2})
                for (int32_t y = 0; y < t.GetHeight(); ++y)
                    for (int32_t x = 0; x < t.GetWidth(); ++x) {
                        if (t.At(y, x) != weight) continue;
                        static const int32_t kSteps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
                        for (const auto& step : kSteps) {
                            const int32_t bx = x + step[0], by = y + step[1];
                            if (bx < 0 || by < 0 || bx >= t.GetWidth() || by >= t.GetHeight() || t.At(by, bx) != 1)
                                continue;
                            level.pairs.insert(level.pairs.end(), {x - t.GetAnchorX(), y - t.GetAnchorY(),
                                                                   bx - t.GetAnchorX(), by - t.GetAnchorY()});
                        }
                    }
    }
}

// Copies the test's cells of one channel into scratch, which must hold width x height ints, while
// taking their sum, minimum and maximum.
bool MatchJaggy(const JaggyTemplates& templates, int level, int index, int32_t channel, int32_t x, int32_t y,
                const uint32_t* image, int32_t imageWidth, int32_t imageHeight, int32_t* scratch) {
    const JaggyTemplates::Level& l = templates.GetLevel(level);
    const TemplateKernel& t = l.tests[static_cast<size_t>(index)];
    if (!t.Fits(x, y, imageWidth, imageHeight)) return false;
    const int shift = 8 * channel;
    const int32_t w = t.GetWidth(), h = t.GetHeight();
    int32_t sum = 0, minimum = 255, maximum = 0;
    int32_t* cell = scratch;
    for (int32_t r = 0; r < h; ++r) {
        const uint32_t* row = image + static_cast<size_t>(y - t.GetAnchorY() + r) * static_cast<size_t>(imageWidth) +
                              (x - t.GetAnchorX());
        for (int32_t c = 0; c < w; ++c) {
            const int32_t v = static_cast<int32_t>((row[c] >> shift) & 255u);
            *cell++ = v;
            sum += v;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    }
    const int32_t cells = w * h;
    const int32_t mean = sum / cells;
    // Cells between low and high binarise to the middle and fail the match. Example: cells 0 and
    // 255 with mean 127 give low 63 and high 191.
    const int32_t low = (minimum + mean) / 2, high = (maximum + mean) / 2;
    // The threshold 255 x (2a + 1) is the largest correlation a binarised
    // neighbourhood can reach (and its negation the smallest): it is reached
    // exactly when every cell of positive weight is 255 and every cell of
    // negative weight 0, or the reverse. So the cells are compared one by
    // one and the first that breaks the pattern ends the test.
    const int32_t* weights = t.GetWeights();
    int32_t polarity = 0;
    for (int32_t i = 0; i < cells; ++i) {
        const int32_t w = weights[i];
        if (w == 0) continue;
        const int32_t v = scratch[i];
        if (v >= low && v <= high) return false;  // binarised to 128
        // +1 when a positive-weight cell is bright or a negative-weight cell is dark. Every
        // weighted cell must agree, so only the pattern or its exact inverse matches.
        const int32_t sign = (w > 0) == (v > high) ? 1 : -1;
        if (polarity == 0)
            polarity = sign;
        else if (sign != polarity)
            return false;
    }
    // False too when the test has no weighted cell.
    return polarity != 0;
}

namespace {

// Whether the dark cells of the pairs all lie strictly on one side of their
// bright cells (all darker, or all brighter): a match binarises every dark
// cell below `low` and every bright one above `high >= low`, or the reverse.
// offsets are linear from the anchor pixel; each pair is compared as soon
// as it is read.
inline bool StepPairsAgree(const uint32_t* anchor, const int32_t* offsets, int32_t count, int shift) {
    // offsets[2i] is pair i's dark cell and offsets[2i + 1] its bright cell.
    auto value = [anchor, shift](int32_t offset) { return static_cast<int32_t>((anchor[offset] >> shift) & 255u); };
    const int32_t dark0 = value(offsets[0]), bright0 = value(offsets[1]);
    // An equal first pair cannot lie strictly on opposite sides.
    if (dark0 == bright0) return false;
    const bool rising = bright0 > dark0;
    // Brightest dark and darkest bright cell (falling: darkest dark and
    // brightest bright).
    int32_t darkEdge = dark0, brightEdge = bright0;
    // Example, rising: pairs (10, 200) and (30, 180) leave darkEdge 30 below brightEdge 180. A
    // further pair (190, 250) lifts darkEdge to 190 >= 180 and fails.
    for (int32_t i = 1; i < count; ++i) {
        const int32_t dark = value(offsets[2 * i]), bright = value(offsets[2 * i + 1]);
        if (rising) {
            darkEdge = std::max(darkEdge, dark);
            brightEdge = std::min(brightEdge, bright);
            if (darkEdge >= brightEdge) return false;
        } else {
            darkEdge = std::min(darkEdge, dark);
            brightEdge = std::max(brightEdge, bright);
            if (darkEdge <= brightEdge) return false;
        }
    }
    return true;
}

}  // namespace

// Computes smoothed row r from the source window; a channel whose edge byte is at most 16 is
// copied unchanged.
void TesselCore::SmoothJaggiesRow(int32_t r) {
    const JaggyTemplates& templates = m_tables->jaggies;
    const uint32_t* source = m_source;
    const uint32_t* sourceRow = Image(m_source, r);
    uint32_t* edgeRow = Image(m_edge, r);
    uint32_t* out = Image(m_smoothed, r);
    const int32_t w = m_width, h = m_height;
    for (int32_t x = 0; x < w; ++x) {
        // Polled per pixel; on abort the rest of the row stays unwritten.
        if (m_params->PollAbort()) return;
        uint32_t pixel = 0;
        for (int32_t c = 0; c < m_channels; ++c) {
            const int shift = 8 * c;
            const uint32_t original = (sourceRow[x] >> shift) & 255u;
            if (((edgeRow[x] >> shift) & 255u) <= 16) {
                pixel |= original << shift;
                continue;
            }
            // The longest matching step decides, within it the strongest
            // correlation (the first on ties).
            int level = JaggyTemplates::kLevels - 1;
            int best = -1;
            int32_t bestCorrelation = -1;
            for (; level >= 0; --level) {
                const JaggyTemplates::Level& l = templates.GetLevel(level);
                const int count = static_cast<int>(l.tests.size());
                // Each test has a + 2 pairs, with a = level + 2 (see JaggyTemplates).
                const int32_t pairCount = level + 4;
                const int32_t* offsets = m_jaggyPairs[level].data();
                for (int k = 0; k < count; ++k, offsets += 2 * pairCount) {
                    // Cheapest check first: the fit, then the pair order, then the full binarised
                    // match, and only then the correlation.
                    if (!l.tests[static_cast<size_t>(k)].Fits(x, r, w, h)) continue;
                    if (!StepPairsAgree(sourceRow + x, offsets, pairCount, shift)) continue;
                    if (!MatchJaggy(templates, level, k, c, x, r, source, w, h, m_jaggyScratch)) continue;
                    const int32_t d = std::abs(l.tests[static_cast<size_t>(k)].Correlate(c, x, r, source, w, h));
                    if (d > bestCorrelation) {
                        bestCorrelation = d;
                        best = k;
                    }
                }
                if (best >= 0) break;
            }
            // best < 0 is tested first, so level -1 is never looked up. Otherwise the correlation
            // must exceed threshold / 16; on level 0 that means more than 79.
            if (best < 0 || bestCorrelation <= (templates.GetLevel(level).threshold >> 4)) {
                pixel |= original << shift;
                continue;
            }
            // The shape's weights sum to about 512, so / 512 gives a weighted mean of the anchor's
            // column pixels; & 255 keeps one byte.
            const int32_t v =
                templates.GetLevel(level).shapes[static_cast<size_t>(best)].Correlate(c, x, r, source, w, h) / 512;
            pixel |= (static_cast<uint32_t>(v) & 255u) << shift;
            // Sets this channel's edge measure to 255 after a replacement.
            edgeRow[x] |= 255u << shift;
        }
        out[x] = pixel;
    }
}
