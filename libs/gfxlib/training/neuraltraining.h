// What training the enlargement network and checking it share: photographs
// as luminance, the truth and input grids made from them, the network's and
// Lanczos' 2x enlargements and their PSNR against the truth.
//
// The photographs are JPEG files read with libjpeg here, a stand-in until the
// training can load them through the program's own image reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NeuralNetworkBase;

// The nature photographs of the mate-backgrounds package (GPL-2+).
constexpr const char* kNeuralPhotoFolder = "/usr/share/backgrounds/mate/nature";
// Every fourth by name is held out of training and used to measure it.
inline const std::vector<std::string> kNeuralTrainingPhotos = {
    "Aqua", "Blinds", "Dune", "Garden", "GreenMeadow", "LadyBird", "Storm", "TwoWings", "Wood"};
inline const std::vector<std::string> kNeuralHeldOutPhotos = {"FreshFlower", "RainDrops", "YellowFlower"};

// Luminance in [0, 1], row by row.
struct LumaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<double> values;

    double& At(int32_t x, int32_t y) { return values[static_cast<size_t>(y) * width + x]; }
    double At(int32_t x, int32_t y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// The photograph's luminance as the enlargement filter computes it from
// 16-bit RGB. False with a message when the file cannot be read.
bool LoadPhotoLuminance(const std::string& path, LumaImage& image, std::string& error);
// Its red, green and blue channels (8-bit samples x 257, over 65535), for
// whole-colour comparisons.
bool LoadPhotoRgb(const std::string& path, LumaImage* rgb, std::string& error);
// Both; rgb may be null.
bool LoadPhoto(const std::string& path, LumaImage& image, LumaImage* rgb, std::string& error);
// Each 2 x 2 block averaged; odd last rows and columns dropped.
LumaImage HalveImage(const LumaImage& image);
LumaImage CropImage(const LumaImage& image, int32_t x, int32_t y, int32_t width, int32_t height);

// The truth a photograph stands for (halved once, which washes out JPEG
// blocks and noise) and the input the network enlarges (halved again).
struct TruthAndInput {
    LumaImage truth;
    LumaImage input;
};
TruthAndInput MakeTruthAndInput(const LumaImage& photo);

// 2x through the network's window evaluation (transpose combined, edges
// clamped), and through the Lanczos resize method on 16-bit values.
LumaImage EnlargeWithNetwork(NeuralNetworkBase* network, const LumaImage& input);
LumaImage EnlargeWithLanczos(const LumaImage& input);

// PSNR of two images as 16-bit values, less a border; the common area only.
double Psnr16(const LumaImage& a, const LumaImage& b, int32_t border);
