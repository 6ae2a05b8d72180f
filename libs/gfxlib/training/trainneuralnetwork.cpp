// Trains the built-in enlargement network and writes it as the source file
// of s_neuralEnlargeNetwork.
//
// Samples: a random training photograph, pixel of its input grid and one of
// the eight mirror/transpose symmetries. The 7 x 7 window around the pixel is
// stretched exactly as the filter stretches it, the target is the truth's
// top-left sub-pixel under the same stretch, as the offset from the centre
// the network's output stands for. A window is kept with probability
// (range / stretched range)^2, the factor by which the stretch shrinks its
// error in the image, so narrow windows do not dominate. The learning rate
// decays exponentially over the draws.
//
// One thread, fixed seeds and the build's no-contraction flags: two runs
// write the same bytes.
//
// Usage: trainneuralnetwork OUTPUT.cpp [DRAWS] [PHOTO-FOLDER]
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/random.h"
#include "libs/gfxlib/neuralnetwork.h"
#include "libs/gfxlib/neuralwindow.h"
#include "libs/gfxlib/training/neuraltraining.h"

namespace {

constexpr int32_t kWeightSeed = 20240611;
constexpr int32_t kSampleSeed = 19660809;
constexpr uint64_t kDefaultDraws = 300000000;
constexpr double kFirstRate = 1.0;
constexpr double kLastRate = 0.001;
constexpr double kMomentum = 0.1;
// What the record states for whoever trains it further.
constexpr double kRecordRate = 0.3;
constexpr double kRecordMomentum = 0.1;

bool WriteRecordSource(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    std::fprintf(file,
                 "// The trained enlargement network. Written by libs/gfxlib/training/trainneuralnetwork\n"
                 "// (scripts/train-neural.sh); do not edit.\n"
                 "#include \"libs/gfxlib/neuralnetwork.h\"\n\n"
                 "alignas(8) const uint8_t s_neuralEnlargeNetwork[%zu] = {\n",
                 bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 16) {
        std::fprintf(file, "   ");
        for (size_t j = i; j < i + 16 && j < bytes.size(); ++j) std::fprintf(file, " 0x%02x,", bytes[j]);
        std::fprintf(file, "\n");
    }
    std::fprintf(file, "};\n");
    return std::fclose(file) == 0;
}

bool LoadSet(const std::string& folder, const std::vector<std::string>& names, std::vector<TruthAndInput>& set) {
    for (const std::string& name : names) {
        LumaImage photo;
        std::string error;
        if (!LoadPhotoLuminance(folder + "/" + name + ".jpg", photo, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        set.push_back(MakeTruthAndInput(photo));
    }
    return true;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp [DRAWS] [PHOTO-FOLDER]\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit;
    const std::string output = argv[1];
    const uint64_t draws = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : kDefaultDraws;
    const std::string folder = argc > 3 ? argv[3] : kNeuralPhotoFolder;
    const auto start = std::chrono::steady_clock::now();

    std::vector<TruthAndInput> training, heldOut;
    if (!LoadSet(folder, kNeuralTrainingPhotos, training) || !LoadSet(folder, kNeuralHeldOutPhotos, heldOut))
        return 1;

    const int32_t sizes[] = {49, 24, 24, 24, 24, 24, 1};
    NeuralNetwork network;
    network.Initialise(7, sizes, kFirstRate, kMomentum, kWeightSeed);

    Random random(kSampleSeed);
    const auto photoCount = static_cast<uint32_t>(training.size());
    const double decay = std::log(kLastRate / kFirstRate);
    uint64_t kept = 0;
    double errorSum = 0;
    uint64_t errorCount = 0;
    double window[kNeuralWindowCount];
    for (uint64_t n = 0; n < draws; ++n) {
        if (n > 0 && n % 10000000 == 0) {
            std::printf("%6.1f M draws  %5.2f %% kept  rate %.5f  rms %.5f  %.0f s\n", static_cast<double>(n) / 1e6,
                        100.0 * static_cast<double>(kept) / static_cast<double>(n), network.GetLearningRate(),
                        std::sqrt(errorSum / static_cast<double>(std::max<uint64_t>(errorCount, 1))), Seconds(start));
            std::fflush(stdout);
            errorSum = 0;
            errorCount = 0;
        }
        const TruthAndInput& photo = training[random.NextBelow(photoCount)];
        const LumaImage& input = photo.input;
        const int32_t x = 3 + static_cast<int32_t>(random.NextBelow(static_cast<uint32_t>(input.width - 6)));
        const int32_t y = 3 + static_cast<int32_t>(random.NextBelow(static_cast<uint32_t>(input.height - 6)));
        const uint32_t symmetry = random.NextBelow(8);
        const double keep = random.NextDouble(0.0, 1.0);
        for (int32_t r = 0; r < 7; ++r)
            for (int32_t c = 0; c < 7; ++c) window[r * 7 + c] = input.At(x - 3 + c, y - 3 + r);
        const NeuralStretch s = MeasureNeuralWindow(window);
        if (s.range < kNeuralFlatRange) continue;
        const double shrink = s.range / s.stretchedRange;
        if (keep >= shrink * shrink) continue;

        // Sub-pixel (sx, sy) becomes the top-left one by mirroring; the
        // transpose keeps the top-left where it is.
        const int32_t sx = static_cast<int32_t>(symmetry & 1), sy = static_cast<int32_t>((symmetry >> 1) & 1);
        StretchNeuralWindow(window, s);
        if (sx) MirrorWindowHorizontally(window);
        if (sy) MirrorWindowVertically(window);
        if (symmetry & 4) TransposeWindow(window);
        const double truth = photo.truth.At(2 * x + sx, 2 * y + sy);
        const double stretched = (truth - s.low) * s.stretchedRange / s.range + s.stretchedLow;
        const double target = std::clamp((stretched - window[24] + 1) / 2, 0.0, 1.0);

        if ((kept & 63) == 0) {
            const double e = network.Forward(window)[0] - target;
            errorSum += e * e;
            ++errorCount;
        }
        network.SetLearningRate(kFirstRate * std::exp(decay * static_cast<double>(n) / static_cast<double>(draws)));
        network.Train(window, &target);
        ++kept;

    }

    network.SetLearningRate(kRecordRate);
    network.SetMomentum(kRecordMomentum);
    std::vector<uint8_t> record(network.Serialise(nullptr));
    network.Serialise(record.data());
    if (!WriteRecordSource(output, record)) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("wrote %s (%zu bytes) after %.0f s\n", output.c_str(), record.size(), Seconds(start));

    // The record as the filter loads it.
    NeuralNetwork* loaded = LoadNeuralNetwork(record.data());
    double meanNetwork = 0, meanLanczos = 0;
    for (size_t i = 0; i < heldOut.size(); ++i) {
        const double pn = Psnr16(EnlargeWithNetwork(loaded, heldOut[i].input), heldOut[i].truth, 8);
        const double pl = Psnr16(EnlargeWithLanczos(heldOut[i].input), heldOut[i].truth, 8);
        std::printf("%-14s network %.3f dB  Lanczos %.3f dB  %+.3f dB\n", kNeuralHeldOutPhotos[i].c_str(), pn, pl,
                    pn - pl);
        meanNetwork += pn / static_cast<double>(heldOut.size());
        meanLanczos += pl / static_cast<double>(heldOut.size());
    }
    std::printf("%-14s network %.3f dB  Lanczos %.3f dB  %+.3f dB\n", "mean", meanNetwork, meanLanczos,
                meanNetwork - meanLanczos);
    delete loaded;
    return 0;
}
