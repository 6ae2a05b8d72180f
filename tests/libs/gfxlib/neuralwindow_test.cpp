// The window evaluation of the neural enlargement: flat windows, the
// stretch and its undoing, the four mirrored evaluations and the transpose
// combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/random.h"
#include "libs/gfxlib/neuralnetwork.h"
#include "libs/gfxlib/neuralwindow.h"

namespace {

// Answers a fixed value and keeps what it was asked.
class FakeNetwork : public NeuralNetworkBase {
public:
    explicit FakeNetwork(double answer) : m_answer(answer) {}
    void Train(const double*, const double*) override {}
    const double* Forward(const double* inputs) override {
        asked.emplace_back(inputs, inputs + 49);
        return &m_answer;
    }
    void Initialise(int32_t, const int32_t*, double, double, int32_t) override {}
    uint32_t Serialise(uint8_t*) override { return 0; }
    int32_t GetInputCount() const override { return 49; }
    int32_t GetOutputCount() const override { return 1; }

    std::vector<std::vector<double>> asked;

private:
    double m_answer;
};

// A 7 x 7 window, row by row.
struct Window {
    double v[49];

    static Window Random(int32_t seed, double lo, double hi) {
        Window w;
        ::Random random(seed);
        for (double& x : w.v) x = random.NextDouble(lo, hi);
        return w;
    }
    Window Mirrored(void (*op)(double*)) const {
        Window w;
        std::copy(v, v + 49, w.v);
        op(w.v);
        return w;
    }
};

struct Prediction {
    double tl, tr, bl, br;
};

Prediction Evaluate(NeuralNetworkBase* net, const Window& w, bool combine) {
    const double* rows[7];
    for (int r = 0; r < 7; ++r) rows[r] = w.v + r * 7;
    double top[2], bottom[2];
    EvaluateNeuralWindow(net, rows, 0, top, bottom, combine);
    return {top[0], top[1], bottom[0], bottom[1]};
}

std::unique_ptr<NeuralNetwork> RandomNetwork() {
    auto net = std::make_unique<NeuralNetwork>();
    const int32_t sizes[] = {49, 12, 1};
    net->Initialise(3, sizes, 0.3, 0.1, 77);
    // Small weights keep the outputs near the middle, where every window
    // gives its own prediction.
    for (int32_t j = 0; j < 12; ++j)
        for (int32_t k = 0; k < 49; ++k) net->Weights(1, j)[k] *= 0.1;
    for (int32_t k = 0; k < 12; ++k) net->Weights(2, 0)[k] *= 0.1;
    net->Bias(2, 0) = 0;
    return net;
}

}  // namespace

TEST(NeuralWindow, WindowOperations) {
    double w[49];
    for (int i = 0; i < 49; ++i) w[i] = i;
    MirrorWindowHorizontally(w);
    EXPECT_EQ(w[0], 6);
    EXPECT_EQ(w[8], 12);
    MirrorWindowHorizontally(w);
    MirrorWindowVertically(w);
    EXPECT_EQ(w[0], 42);
    EXPECT_EQ(w[24], 24);
    EXPECT_EQ(w[48], 6);
    MirrorWindowVertically(w);
    TransposeWindow(w);
    EXPECT_EQ(w[1], 7);
    EXPECT_EQ(w[7 * 2 + 5], 5 * 7 + 2);
    EXPECT_EQ(w[24], 24);
}

TEST(NeuralWindow, FlatWindowGivesTheCentre) {
    Window w;
    for (double& x : w.v) x = 0.25;
    w.v[0] = 0.25 + 1.5e-5;  // range below 2e-5
    w.v[24] = 0.250001;
    FakeNetwork net(0.9);
    for (bool combine : {false, true}) {
        const Prediction p = Evaluate(&net, w, combine);
        EXPECT_EQ(p.tl, 0.250001);
        EXPECT_EQ(p.tr, 0.250001);
        EXPECT_EQ(p.bl, 0.250001);
        EXPECT_EQ(p.br, 0.250001);
    }
    EXPECT_TRUE(net.asked.empty());
}

TEST(NeuralWindow, NarrowWindowsAreStretchedAndTheResultUndone) {
    const double invPi = 1 / M_PI;
    const struct {
        double lo, hi, stretchedLow;
    } cases[] = {
        {0.40, 0.50, 0.40 - (0.05 + 0.40) * (invPi - 0.1)},
        {0.005, 0.105, 0.0},          // would go below 0
        {0.89, 0.99, 1 - invPi},      // would end above 1
        {0.10, 0.60, 0.10},           // wide: unchanged
    };
    for (const auto& c : cases) {
        Window w = Window::Random(5, c.lo, c.hi);
        w.v[3] = c.lo;
        w.v[45] = c.hi;
        const double range = c.hi - c.lo;
        const double stretchedRange = range < invPi ? invPi : range;
        // Output 0.5 means "no offset": every sub-pixel is the centre.
        FakeNetwork still(0.5);
        const Prediction p = Evaluate(&still, w, false);
        for (double x : {p.tl, p.tr, p.bl, p.br}) EXPECT_NEAR(x, w.v[24], 1e-12) << c.lo;
        ASSERT_EQ(still.asked.size(), 4u);
        const std::vector<double>& seen = still.asked[0];
        EXPECT_NEAR(*std::min_element(seen.begin(), seen.end()), c.stretchedLow, 1e-12) << c.lo;
        EXPECT_NEAR(*std::max_element(seen.begin(), seen.end()), c.stretchedLow + stretchedRange, 1e-12) << c.lo;
        EXPECT_NEAR(seen[24], (w.v[24] - c.lo) * stretchedRange / range + c.stretchedLow, 1e-12);

        // Output 1 is an offset of +1 in the stretched scale, clamped to 1.
        FakeNetwork up(1.0);
        const double expected = std::min(1.0, w.v[24] + range / stretchedRange);
        EXPECT_NEAR(Evaluate(&up, w, false).br, expected, 1e-12) << c.lo;
        FakeNetwork down(0.0);
        EXPECT_NEAR(Evaluate(&down, w, true).tl, std::max(0.0, w.v[24] - range / stretchedRange), 1e-12);
    }
}

TEST(NeuralWindow, FourMirroredEvaluations) {
    auto net = RandomNetwork();
    const Window w = Window::Random(9, 0.2, 0.7);
    for (bool combine : {false, true}) {
        const Prediction p = Evaluate(net.get(), w, combine);
        // Every sub-pixel is the top-left one of a mirrored window.
        const Prediction h = Evaluate(net.get(), w.Mirrored(MirrorWindowHorizontally), combine);
        EXPECT_EQ(h.tl, p.tr);
        EXPECT_EQ(h.tr, p.tl);
        EXPECT_EQ(h.bl, p.br);
        EXPECT_EQ(h.br, p.bl);
        const Prediction v = Evaluate(net.get(), w.Mirrored(MirrorWindowVertically), combine);
        EXPECT_EQ(v.tl, p.bl);
        EXPECT_EQ(v.br, p.tr);
        // The four differ on a random window.
        EXPECT_NE(p.tl, p.tr);
        EXPECT_NE(p.tl, p.bl);
    }
    // A window symmetric left to right predicts symmetric sub-pixels.
    Window s = w;
    for (int r = 0; r < 7; ++r)
        for (int c = 4; c < 7; ++c) s.v[r * 7 + c] = s.v[r * 7 + 6 - c];
    const Prediction p = Evaluate(net.get(), s, false);
    EXPECT_EQ(p.tl, p.tr);
    EXPECT_EQ(p.bl, p.br);
}

TEST(NeuralWindow, CombineAddsTheTransposedWindow) {
    auto net = RandomNetwork();
    const Window w = Window::Random(10, 0.0, 1.0);
    // With the transpose combined, the transposed window predicts the
    // transposed sub-pixels.
    const Prediction p = Evaluate(net.get(), w, true);
    const Prediction t = Evaluate(net.get(), w.Mirrored(TransposeWindow), true);
    EXPECT_NEAR(t.tl, p.tl, 1e-15);
    EXPECT_NEAR(t.tr, p.bl, 1e-15);
    EXPECT_NEAR(t.bl, p.tr, 1e-15);
    EXPECT_NEAR(t.br, p.br, 1e-15);
    // Without it the prediction is not symmetric.
    EXPECT_NE(Evaluate(net.get(), w, false).tr, Evaluate(net.get(), w.Mirrored(TransposeWindow), false).bl);

    // The combined offset is the sum of both outputs less one, against twice
    // the output less one alone; the network is asked twice as often.
    FakeNetwork fake(0.75);
    Window n = Window::Random(11, 0.1, 0.45);  // wide: no stretch
    n.v[3] = 0.1;
    n.v[45] = 0.45;
    EXPECT_NEAR(Evaluate(&fake, n, true).tl, n.v[24] + 0.5, 1e-12);
    EXPECT_EQ(fake.asked.size(), 8u);
    std::vector<double> transposed(n.v, n.v + 49);
    TransposeWindow(transposed.data());
    for (int i = 0; i < 49; ++i) EXPECT_NEAR(fake.asked[0][i], transposed[i], 1e-15);
    EXPECT_NEAR(Evaluate(&fake, n, false).tl, n.v[24] + 0.5, 1e-12);
    EXPECT_EQ(fake.asked.size(), 12u);
}

TEST(NeuralWindow, ColumnSelectsTheWindow) {
    // Rows wider than the window: the window starts at the given column.
    std::vector<double> data(7 * 20);
    Random random(4);
    for (double& x : data) x = random.NextDouble(0, 1);
    const double* rows[7];
    for (int r = 0; r < 7; ++r) rows[r] = data.data() + r * 20;
    Window w;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) w.v[r * 7 + c] = rows[r][9 + c];
    auto net = RandomNetwork();
    double top[2], bottom[2];
    EvaluateNeuralWindow(net.get(), rows, 9, top, bottom, true);
    const Prediction p = Evaluate(net.get(), w, true);
    EXPECT_EQ(top[0], p.tl);
    EXPECT_EQ(bottom[1], p.br);
}
