// The neural network: a training step worked out by hand, initialisation,
// the record (round trip, version 2, damaged records), the float variant
// against the double one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/random.h"
#include "libs/gfxlib/neuralnetwork.h"

namespace {

// Calls Serialise twice. With nullptr it returns the record's size, then it fills the buffer, and
// both calls must report the same size.
std::vector<uint8_t> Serialised(NeuralNetwork& network) {
    std::vector<uint8_t> bytes(network.Serialise(nullptr));
    EXPECT_EQ(bytes.size(), network.Serialise(bytes.data()));
    return bytes;
}

// The first 4 bytes of a record hold the byte count of the rest of it.
uint32_t CountOf(const std::vector<uint8_t>& record) {
    uint32_t count;
    std::memcpy(&count, record.data(), 4);
    return count;
}

// Overwrites that count in place, so a record can claim fewer bytes than it holds.
void SetCount(std::vector<uint8_t>& record, uint32_t count) { std::memcpy(record.data(), &count, 4); }

// Four layers of 5, 4, 3 and 2 neurons, with learning rate 0.3 and momentum 0.1. The seed fixes
// the drawn weights.
std::unique_ptr<NeuralNetwork> SmallNetwork(int32_t seed = 7) {
    auto network = std::make_unique<NeuralNetwork>();
    const int32_t sizes[] = {5, 4, 3, 2};
    network->Initialise(4, sizes, 0.3, 0.1, seed);
    return network;
}

double Sigmoid(double s) { return 1.0 / (1.0 + std::exp(-s)); }

}  // namespace

TEST(NeuralNetwork, TrainStepByHand) {
    NeuralNetwork net;
    const int32_t sizes[] = {2, 2, 1};
    // Every weight, bias and previous change is overwritten below, so the seed has no effect on
    // the result.
    net.Initialise(3, sizes, 0.5, 0.25, 1);
    const double w1[2][2] = {{0.1, -0.2}, {0.4, 0.5}}, b1[2] = {0.3, -0.1};
    const double w2[2] = {0.6, -0.7}, b2 = 0.2;
    const double c1[2][2] = {{0.01, 0.02}, {-0.03, 0.04}}, cb1[2] = {-0.02, 0.05};
    const double c2[2] = {0.06, -0.01}, cb2 = 0.03;
    for (int j = 0; j < 2; ++j) {
        for (int k = 0; k < 2; ++k) {
            net.Weights(1, j)[k] = w1[j][k];
            net.PreviousChanges(1, j)[k] = c1[j][k];
        }
        net.Bias(1, j) = b1[j];
        net.PreviousBiasChange(1, j) = cb1[j];
        net.Weights(2, 0)[j] = w2[j];
        net.PreviousChanges(2, 0)[j] = c2[j];
    }
    net.Bias(2, 0) = b2;
    net.PreviousBiasChange(2, 0) = cb2;

    const double x[2] = {1.0, 0.5}, target = 0.9;
    // One back-propagation step on input (1, 0.5) towards 0.9, with rate 0.5 and momentum 0.25.
    net.Train(x, &target);

    // The hidden outputs are o10 = Sigmoid(0.3) ≈ 0.574 and o11 = Sigmoid(0.55) ≈ 0.634.
    const double o10 = Sigmoid(0.3 + 0.1 * 1.0 + -0.2 * 0.5);
    const double o11 = Sigmoid(-0.1 + 0.4 * 1.0 + 0.5 * 0.5);
    const double o2 = Sigmoid(0.2 + 0.6 * o10 + -0.7 * o11);
    // The output delta is o(1-o)(t-o). The hidden deltas go back through the output weights 0.6
    // and -0.7 as they were before the step.
    const double d2 = o2 * (1 - o2) * (target - o2);
    const double d1[2] = {o10 * (1 - o10) * (0.6 * d2), o11 * (1 - o11) * (-0.7 * d2)};
    const double o1[2] = {o10, o11};
    const double r = 0.5, m = 0.25;
    for (int j = 0; j < 2; ++j) {
        for (int k = 0; k < 2; ++k) {
            // New weight = old weight + momentum × previous change + delta × rate × input. The
            // stored previous change keeps only delta × rate × input, without the momentum term.
            EXPECT_NEAR(net.Weights(1, j)[k], w1[j][k] + m * c1[j][k] + d1[j] * r * x[k], 1e-15);
            EXPECT_NEAR(net.PreviousChanges(1, j)[k], d1[j] * r * x[k], 1e-15);
        }
        EXPECT_NEAR(net.Bias(1, j), b1[j] + m * cb1[j] + d1[j] * r, 1e-15);
        EXPECT_NEAR(net.PreviousBiasChange(1, j), d1[j] * r, 1e-15);
        EXPECT_NEAR(net.Weights(2, 0)[j], w2[j] + m * c2[j] + d2 * r * o1[j], 1e-15);
        EXPECT_NEAR(net.PreviousChanges(2, 0)[j], d2 * r * o1[j], 1e-15);
    }
    EXPECT_NEAR(net.Bias(2, 0), b2 + m * cb2 + d2 * r, 1e-15);
    EXPECT_NEAR(net.PreviousBiasChange(2, 0), d2 * r, 1e-15);
}

TEST(NeuralNetwork, TrainingLearnsAFunction) {
    // x AND NOT y from its four cases; plain back-propagation gets there.
    NeuralNetwork net;
    const int32_t sizes[] = {2, 3, 1};
    // Targets are 0.1 and 0.9 rather than 0 and 1. The 20000 steps cycle through the four cases in
    // order, 5000 times each.
    net.Initialise(3, sizes, 0.5, 0.1, 3);
    const double cases[4][3] = {{0, 0, 0.1}, {0, 1, 0.1}, {1, 0, 0.9}, {1, 1, 0.1}};
    for (int i = 0; i < 20000; ++i) net.Train(cases[i % 4], &cases[i % 4][2]);
    for (const auto& c : cases) EXPECT_NEAR(net.Forward(c)[0], c[2], 0.05) << c[0] << " " << c[1];
}

TEST(NeuralNetwork, InitialiseDrawsWeightsThenBiasPerNeuron) {
    auto a = SmallNetwork(11), b = SmallNetwork(11), c = SmallNetwork(12);
    // The same seed gives identical records and a different seed does not.
    EXPECT_EQ(Serialised(*a), Serialised(*b));
    EXPECT_NE(Serialised(*a), Serialised(*c));

    // Replays the seed. Each neuron of layer 1 takes its 5 input weights, then its bias, all drawn
    // from -1 to 1, and layer 2 continues with the next draw.
    Random random(11);
    for (int32_t j = 0; j < 4; ++j) {
        for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(a->Weights(1, j)[k], random.NextDouble(-1, 1));
        EXPECT_EQ(a->Bias(1, j), random.NextDouble(-1, 1));
        for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(a->PreviousChanges(1, j)[k], 0.0);
    }
    EXPECT_EQ(a->Weights(2, 0)[0], random.NextDouble(-1, 1));
    EXPECT_EQ(a->GetInputCount(), 5);
    EXPECT_EQ(a->GetOutputCount(), 2);
}

TEST(NeuralNetwork, RecordRoundTrip) {
    auto net = SmallNetwork();
    const double x[5] = {0.1, 0.9, 0.3, 0.5, 0.7}, t[2] = {0.2, 0.8};
    for (int i = 0; i < 3; ++i) net->Train(x, t);  // previous changes become non-zero
    const std::vector<uint8_t> record = Serialised(*net);
    // count, version, layers, 4 sizes, rate, momentum, 2 x (4 x 6 + 3 x 5 + 2 x 4) values
    EXPECT_EQ(record.size(), 4u + 4 + 4 + 16 + 16 + 2 * 47 * 8);
    // The count leaves out its own 4 bytes: 792 for this 796-byte record.
    EXPECT_EQ(CountOf(record), record.size() - 4);

    std::unique_ptr<NeuralNetwork> loaded(LoadNeuralNetwork(record.data()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Serialised(*loaded), record);
    EXPECT_EQ(loaded->GetLearningRate(), 0.3);
    EXPECT_EQ(loaded->GetMomentum(), 0.1);
    const double* expected = net->Forward(x);
    const double e0 = expected[0], e1 = expected[1];
    const double* out = loaded->Forward(x);
    EXPECT_EQ(out[0], e0);
    EXPECT_EQ(out[1], e1);
    // The output array is the network's own and is reused.
    const double y[5] = {0.9, 0.1, 0.7, 0.5, 0.3};
    EXPECT_EQ(loaded->Forward(y), out);

    // Loading into an existing network replaces everything in it.
    auto other = SmallNetwork(99);
    const int32_t sizes[] = {3, 1};
    // Reshaped to two layers of 3 and 1 before loading, so the load has to replace the shape as
    // well as the values.
    other->Initialise(2, sizes, 1, 1, 1);
    EXPECT_EQ(LoadNeuralNetwork(record.data(), other.get()), other.get());
    EXPECT_EQ(Serialised(*other), record);
}

TEST(NeuralNetwork, Version2RecordLoadsLikeVersion1) {
    auto net = SmallNetwork();
    const std::vector<uint8_t> v1 = Serialised(*net);
    // Copies the first 44 bytes: count, version, layer count, 4 sizes, rate and momentum. The
    // extra 4 bytes go in right after them.
    std::vector<uint8_t> v2(v1.begin(), v1.begin() + 4 + 8 + 16 + 16);
    const int32_t extra = 0x7EADBEEF;
    v2.insert(v2.end(), reinterpret_cast<const uint8_t*>(&extra), reinterpret_cast<const uint8_t*>(&extra) + 4);
    v2.insert(v2.end(), v1.begin() + 4 + 8 + 16 + 16, v1.end());
    // Byte 4 begins the version field, and the count grows by the 4 inserted bytes.
    v2[4] = 2;
    SetCount(v2, CountOf(v1) + 4);

    std::unique_ptr<NeuralNetwork> a(LoadNeuralNetwork(v2.data()));
    ASSERT_TRUE(a);
    // Loading this must give back the version 1 record, so the extra int is not kept.
    EXPECT_EQ(Serialised(*a), v1);
    std::unique_ptr<NeuralNetworkMatrix> b(LoadNeuralNetworkMatrix(v2.data())), c(LoadNeuralNetworkMatrix(v1.data()));
    ASSERT_TRUE(b && c);
    const double x[5] = {0.5, 0.25, 0.125, 1, 0};
    // The matrix loader must read both versions to the same forward result.
    EXPECT_EQ(b->Forward(x)[0], c->Forward(x)[0]);
}

TEST(NeuralNetwork, DamagedRecordsLoadAsNull) {
    auto net = SmallNetwork();
    const std::vector<uint8_t> good = Serialised(*net);
    auto withInt = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> r = good;
        std::memcpy(r.data() + offset, &value, 4);
        return r;
    };
    // truncated claims 8 bytes fewer than the values need, and headerOnly claims only 6 bytes.
    std::vector<uint8_t> truncated = good;
    SetCount(truncated, CountOf(good) - 8);
    std::vector<uint8_t> headerOnly = good;
    SetCount(headerOnly, 6);
    // withInt offsets: 4 is the version, 8 the layer count, 12 the first size and 16 the second.
    const struct {
        const char* what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"truncated", truncated},
        {"count shorter than the header", headerOnly},
        {"version 0", withInt(4, 0)},
        {"version 3", withInt(4, 3)},
        {"one layer", withInt(8, 1)},
        {"layer count past the bytes", withInt(8, 0x40000000)},
        {"empty layer", withInt(16, 0)},
        {"negative size", withInt(12, -5)},
        {"huge sizes", withInt(16, 0x7FFFFFFF)},
    };
    for (const auto& c : cases) {
        // A failed load into an existing network must return null and leave that network's record
        // unchanged. The matrix loader must fail too.
        auto existing = SmallNetwork(5);
        const std::vector<uint8_t> before = Serialised(*existing);
        EXPECT_EQ(LoadNeuralNetwork(c.record.data()), nullptr) << c.what;
        EXPECT_EQ(LoadNeuralNetwork(c.record.data(), existing.get()), nullptr) << c.what;
        EXPECT_EQ(Serialised(*existing), before) << c.what;
        EXPECT_EQ(LoadNeuralNetworkMatrix(c.record.data()), nullptr) << c.what;
    }
    // A null record must also load as null.
    EXPECT_EQ(LoadNeuralNetwork(nullptr), nullptr);
}

TEST(NeuralNetwork, MatrixAgreesWithDoubleToSinglePrecision) {
    // Sizes that are not multiples of 16, so the padding takes part.
    NeuralNetwork net;
    const int32_t sizes[] = {49, 24, 17, 33, 1};
    net.Initialise(5, sizes, 0.3, 0.1, 42);
    std::vector<uint8_t> record = Serialised(net);
    std::unique_ptr<NeuralNetworkMatrix> matrix(LoadNeuralNetworkMatrix(record.data()));
    ASSERT_TRUE(matrix);
    EXPECT_EQ(matrix->GetInputCount(), 49);
    EXPECT_EQ(matrix->GetOutputCount(), 1);
    Random random(3);
    double x[49];
    const double* last = nullptr;
    for (int i = 0; i < 200; ++i) {
        for (double& v : x) v = random.NextDouble(0, 1);
        const double expected = net.Forward(x)[0];
        const double* out = matrix->Forward(x);
        // 200 random inputs in [0, 1], each within a relative 2e-6 of the double result.
        EXPECT_NEAR(out[0], expected, 2e-6 * expected);
        if (last) {
            // Like the double variant, the matrix must return the same output array on every call.
            EXPECT_EQ(out, last);
        }
        last = out;
    }
}

TEST(NeuralNetwork, MatrixIsNeitherTrainedNorSerialised) {
    NeuralNetworkMatrix matrix;
    const int32_t sizes[] = {2, 1};
    matrix.Initialise(2, sizes, 0.3, 0.1, 1);
    const double x[2] = {0.5, 0.5}, t = 1;
    const double before = matrix.Forward(x)[0];
    // Train and Serialise must stop the program in debug builds. In other builds Serialise returns
    // 0, and the forward result stays as it was.
    EXPECT_DEBUG_DEATH(matrix.Train(x, &t), "");
    EXPECT_DEBUG_DEATH(EXPECT_EQ(matrix.Serialise(nullptr), 0u), "");
    EXPECT_EQ(matrix.Forward(x)[0], before);
}

TEST(NeuralNetwork, AllocDoubleArray) {
    int32_t count = -1;
    // With true the 5 values come back zero. The count goes out through the pointer, which may be
    // null, as in the second call.
    std::unique_ptr<double[]> a(AllocDoubleArray(5, &count, true));
    EXPECT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0.0);
    std::unique_ptr<double[]> b(AllocDoubleArray(3, nullptr, false));
    EXPECT_TRUE(b);
}
