// The trained built-in network: its layout, the two variants on it, its
// bytes, and its 2x against Lanczos on a drawn picture and on photographs it
// was not trained on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/random.h"
#include "libs/gfxlib/neuralnetwork.h"
#include "libs/gfxlib/training/neuraltraining.h"

namespace {

uint32_t BuiltInCount() {
    uint32_t count;
    std::memcpy(&count, s_neuralEnlargeNetwork, 4);
    return count;
}

// A picture of edges and gradients, 4 x 4 samples averaged per pixel: waves
// of light, a darker disc and a brighter tilted square over them.
LumaImage DrawnPicture(int32_t size) {
    const double s = size;
    const auto value = [s](double x, double y) {
        const double u = x / s, v = y / s, pi = 3.141592653589793;
        double l = 0.5 + 0.3 * std::sin(8 * pi * u) * std::cos(6 * pi * v);
        if (std::hypot(u - 0.3, v - 0.35) < 0.2) l -= 0.25;
        const double a = 0.5, ru = (u - 0.68) * std::cos(a) + (v - 0.65) * std::sin(a);
        const double rv = -(u - 0.68) * std::sin(a) + (v - 0.65) * std::cos(a);
        if (std::fabs(ru) < 0.15 && std::fabs(rv) < 0.15) l += 0.25;
        return std::clamp(l, 0.0, 1.0);
    };
    LumaImage image;
    image.width = image.height = size;
    image.values.resize(static_cast<size_t>(size) * size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            double sum = 0;
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t i = 0; i < 4; ++i) sum += value(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
            image.At(x, y) = sum / 16;
        }
    return image;
}

}  // namespace

TEST(NeuralEnlargeRecord, Layout) {
    EXPECT_EQ(BuiltInCount(), 58052u);
    std::unique_ptr<NeuralNetwork> net(LoadNeuralNetwork(s_neuralEnlargeNetwork));
    ASSERT_TRUE(net);
    EXPECT_EQ(net->GetLayerCount(), 7);
    EXPECT_EQ(net->GetInputCount(), 49);
    EXPECT_EQ(net->GetOutputCount(), 1);
    EXPECT_EQ(net->GetLearningRate(), 0.3);
    EXPECT_EQ(net->GetMomentum(), 0.1);

    // Serialising gives back the built-in bytes, count included.
    std::vector<uint8_t> bytes(net->Serialise(nullptr));
    ASSERT_EQ(bytes.size(), 58056u);
    net->Serialise(bytes.data());
    EXPECT_EQ(std::memcmp(bytes.data(), s_neuralEnlargeNetwork, bytes.size()), 0);

    // Trained: not the weights the loader draws before reading the record.
    NeuralNetwork drawn;
    const int32_t sizes[] = {49, 24, 24, 24, 24, 24, 1};
    drawn.Initialise(7, sizes, 0.3, 0.1, 305419896);
    int32_t same = 0;
    for (int32_t j = 0; j < 24; ++j)
        for (int32_t k = 0; k < 49; ++k) same += drawn.Weights(1, j)[k] == net->Weights(1, j)[k];
    EXPECT_EQ(same, 0);
}

TEST(NeuralEnlargeRecord, VariantsAgree) {
    std::unique_ptr<NeuralNetwork> net(LoadNeuralNetwork(s_neuralEnlargeNetwork));
    std::unique_ptr<NeuralNetworkMatrix> matrix(LoadNeuralNetworkMatrix(s_neuralEnlargeNetwork));
    ASSERT_TRUE(net && matrix);
    EXPECT_EQ(matrix->GetInputCount(), 49);
    EXPECT_EQ(matrix->GetOutputCount(), 1);
    Random random(2024);
    double window[49];
    for (int i = 0; i < 500; ++i) {
        // Windows as the filter hands them over: at least a 1/pi range inside [0, 1].
        const double lo = random.NextDouble(0, 0.68), hi = random.NextDouble(lo + 0.32, 1);
        for (double& v : window) v = random.NextDouble(lo, hi);
        const double d = net->Forward(window)[0];
        const double f = matrix->Forward(window)[0];
        EXPECT_GT(d, 0.0);
        EXPECT_LT(d, 1.0);
        EXPECT_GT(f, 0.0);
        EXPECT_LT(f, 1.0);
        EXPECT_NEAR(f, d, 1e-5);
    }
}

TEST(NeuralEnlargeRecord, HoldsItsOwnAgainstLanczosOnADrawnPicture) {
    // The truth is the picture halved, the input halved again (64 x 64). The
    // committed record scores about 0.9 dB above Lanczos there, and about
    // 17 dB above the weights the loader draws before it reads a record.
    const TruthAndInput picture = MakeTruthAndInput(DrawnPicture(256));
    std::unique_ptr<NeuralNetwork> trained(LoadNeuralNetwork(s_neuralEnlargeNetwork));
    ASSERT_TRUE(trained);
    NeuralNetwork untrained;
    const int32_t sizes[] = {49, 24, 24, 24, 24, 24, 1};
    untrained.Initialise(7, sizes, 0.3, 0.1, 305419896);
    const double lanczos = Psnr16(EnlargeWithLanczos(picture.input), picture.truth, 4);
    const double network = Psnr16(EnlargeWithNetwork(trained.get(), picture.input), picture.truth, 4);
    const double guessing = Psnr16(EnlargeWithNetwork(&untrained, picture.input), picture.truth, 4);
    EXPECT_GT(network, lanczos - 1.0);
    EXPECT_GT(network, guessing + 10.0);
}

TEST(NeuralEnlargeRecord, BeatsLanczosOnAHeldOutPhotograph) {
    const std::string path = std::string(kNeuralPhotoFolder) + "/FreshFlower.jpg";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs the photographs of mate-backgrounds";
    LumaImage photo;
    std::string error;
    ASSERT_TRUE(LoadPhotoLuminance(path, photo, error)) << error;
    const TruthAndInput full = MakeTruthAndInput(photo);
    // A 256 x 256 crop from the middle and the truth it stands for.
    const int32_t x = (full.input.width - 256) / 2, y = (full.input.height - 256) / 2;
    const LumaImage input = CropImage(full.input, x, y, 256, 256);
    const LumaImage truth = CropImage(full.truth, 2 * x, 2 * y, 512, 512);

    std::unique_ptr<NeuralNetwork> net(LoadNeuralNetwork(s_neuralEnlargeNetwork));
    const double lanczos = Psnr16(EnlargeWithLanczos(input), truth, 8);
    const double network = Psnr16(EnlargeWithNetwork(net.get(), input), truth, 8);
    // About +1 dB with the committed record.
    EXPECT_GT(network, lanczos + 0.5);
}
