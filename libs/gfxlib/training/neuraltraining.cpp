/*
 * Helpers for training and checking the neural doubling on single-channel images of doubles. JPEG
 * photos are decoded through libjpeg with a longjmp error handler into a weighted luminance and,
 * optionally, three RGB planes in [0, 1]. MakeTruthAndInput halves a photo twice to get a truth
 * and an input at half the truth's size. EnlargeWithNetwork doubles the input through the
 * network's 7-row windows, and EnlargeWithLanczos doubles it through a Lanczos resampler driven by
 * an accessor and an idle job. Psnr16 compares two results at 16-bit precision.
 */
#include "libs/gfxlib/training/neuraltraining.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base/imageaccessor.h"
#include "common/resamplers/classicfilters.h"
#include "common/resizebase.h"
#include "libs/gfxlib/neuralwindow.h"

namespace {

// manager must stay first so that the err pointer can be cast back to the whole struct in
// OnJpegError.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's exiting error handler: it keeps the formatted message, then jumps back to
// DecodeJpeg's setjmp.
void OnJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

// Clamps, then rounds: 0.5 gives 32767.5 + 0.5, which is 32768.
uint16_t To16(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// One channel of 16-bit samples over a luminance image, read and written;
// rows inside only (the resampler folds outside coordinates itself).
class LumaAccessor : public ImageAccessor {
public:
    explicit LumaAccessor(LumaImage& image) : m_image(image) { SetFormat(PixelFormat().InitCustom((1u << 3) | 2)); }
    int32_t GetWidth() const override { return m_image.width; }
    int32_t GetHeight() const override { return m_image.height; }
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void*) override {
        auto* out = static_cast<uint16_t*>(destination);
        for (int32_t i = 0; i < width; ++i) out[i] = To16(m_image.At(x + i, y));
    }
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void*) override {
        // Rows that do not fit wholly inside the image are dropped entirely.
        if (y < 0 || y >= m_image.height || x < 0 || x + width > m_image.width) return;
        const auto* in = static_cast<const uint16_t*>(source);
        for (int32_t i = 0; i < width; ++i) m_image.At(x + i, y) = in[i] / 65535.0;
    }

private:
    LumaImage& m_image;
};

// A resize job whose hooks all do nothing and that uses no preview cache.
class QuietJob : public ResizeBase {
public:
    QuietJob() : ResizeBase(true, false) {}
    void DoProcessCleanUp() override {}
    void OnStart() override {}
    void OnStop() override {}
    void OnFinished() override {}
    bool UsePreviewCache() override { return false; }
    bool OnProgress(float, float) override { return false; }
};

}  // namespace

namespace {

// Only trivially destructible locals here: longjmp leaves this frame.
// rgb (optional): the three channels as well, in [0, 1].
bool DecodeJpeg(FILE* file, LumaImage& image, LumaImage* rgb, std::vector<uint8_t>& row, char* message) {
    jpeg_decompress_struct info;
    JpegError jerr;
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = OnJpegError;
    // Non-zero only when OnJpegError jumps back; the message is copied out and the decompressor
    // freed.
    if (setjmp(jerr.jump)) {
        std::memcpy(message, jerr.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Asks for RGB output, so each scanline holds 3 bytes per pixel, matching the row buffer's
    // size.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = static_cast<int32_t>(info.output_width);
    image.height = static_cast<int32_t>(info.output_height);
    image.values.assign(static_cast<size_t>(image.width) * image.height, 0.0);
    if (rgb)
        for (int32_t c = 0; c < 3; ++c) rgb[c] = image;
    row.resize(static_cast<size_t>(image.width) * 3);
    while (info.output_scanline < info.output_height) {
        const auto y = static_cast<int32_t>(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int32_t x = 0; x < image.width; ++x) {
            // Multiplying by 257 maps 255 to 65535.
            const double r = row[x * 3] * 257.0, g = row[x * 3 + 1] * 257.0, b = row[x * 3 + 2] * 257.0;
            image.At(x, y) = g * 8.957045853360799e-6 + b * 1.739528496223392e-6 + r * 4.56244754711223e-6;
            if (rgb) {
                rgb[0].At(x, y) = r / 65535.0;
                rgb[1].At(x, y) = g / 65535.0;
                rgb[2].At(x, y) = b / 65535.0;
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool LoadPhotoLuminance(const std::string& path, LumaImage& image, std::string& error) {
    return LoadPhoto(path, image, nullptr, error);
}

bool LoadPhotoRgb(const std::string& path, LumaImage* rgb, std::string& error) {
    LumaImage luminance;
    // The luminance is decoded into a local and discarded.
    return LoadPhoto(path, luminance, rgb, error);
}

bool LoadPhoto(const std::string& path, LumaImage& image, LumaImage* rgb, std::string& error) {
    // The file is closed whether or not decoding succeeds; an error message is prefixed with the
    // path.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> row;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = DecodeJpeg(file, image, rgb, row, message);
    std::fclose(file);
    if (!ok) error = path + ": " + message;
    return ok;
}

// Averages 2 x 2 blocks; an odd last row or column is dropped, so 5 x 3 becomes 2 x 1.
LumaImage HalveImage(const LumaImage& image) {
    LumaImage half;
    half.width = image.width / 2;
    half.height = image.height / 2;
    half.values.resize(static_cast<size_t>(half.width) * half.height);
    for (int32_t y = 0; y < half.height; ++y)
        for (int32_t x = 0; x < half.width; ++x)
            half.At(x, y) = (image.At(2 * x, 2 * y) + image.At(2 * x + 1, 2 * y) + image.At(2 * x, 2 * y + 1) +
                             image.At(2 * x + 1, 2 * y + 1)) *
                            0.25;
    return half;
}

LumaImage CropImage(const LumaImage& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    LumaImage crop;
    crop.width = width;
    crop.height = height;
    crop.values.resize(static_cast<size_t>(width) * height);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) crop.At(c, r) = image.At(x + c, y + r);
    return crop;
}

// For example, a 203 x 150 photo gives a truth of 101 x 75 and an input of 50 x 37, after which
// the truth is cropped to 100 x 74.
TruthAndInput MakeTruthAndInput(const LumaImage& photo) {
    TruthAndInput t;
    t.truth = HalveImage(photo);
    t.input = HalveImage(t.truth);
    // The truth covers exactly the input's pixels.
    t.truth = CropImage(t.truth, 0, 0, t.input.width * 2, t.input.height * 2);
    return t;
}

LumaImage EnlargeWithNetwork(NeuralNetworkBase* network, const LumaImage& input) {
    // The input with three clamped pixels around it, so every window is whole.
    const int32_t pw = input.width + 6, ph = input.height + 6;
    std::vector<double> padded(static_cast<size_t>(pw) * ph);
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x)
            padded[static_cast<size_t>(y) * pw + x] =
                input.At(std::clamp(x - 3, 0, input.width - 1), std::clamp(y - 3, 0, input.height - 1));
    LumaImage out;
    out.width = input.width * 2;
    out.height = input.height * 2;
    out.values.resize(static_cast<size_t>(out.width) * out.height);
    const double* rows[7];
    for (int32_t y = 0; y < input.height; ++y) {
        // Row r of the window is padded row y + r, so rows[3] is input row y.
        for (int32_t r = 0; r < 7; ++r) rows[r] = padded.data() + static_cast<size_t>(y + r) * pw;
        for (int32_t x = 0; x < input.width; ++x) {
            double top[2], bottom[2];
            EvaluateNeuralWindow(network, rows, x, top, bottom, true);
            // Each input pixel yields a 2 x 2 block of the output.
            out.At(2 * x, 2 * y) = top[0];
            out.At(2 * x + 1, 2 * y) = top[1];
            out.At(2 * x, 2 * y + 1) = bottom[0];
            out.At(2 * x + 1, 2 * y + 1) = bottom[1];
        }
    }
    return out;
}

LumaImage EnlargeWithLanczos(const LumaImage& input) {
    LumaImage out;
    out.width = input.width * 2;
    out.height = input.height * 2;
    out.values.assign(static_cast<size_t>(out.width) * out.height, 0.0);
    // A copy, since the accessor needs a non-const image.
    LumaImage in = input;
    LumaAccessor source(in);
    LumaAccessor destination(out);
    QuietJob job;
    FilterLanczos lanczos;
    // Maps the whole input onto the whole doubled output.
    lanczos.Resample(&source,
                     FloatRect(0, 0, static_cast<float>(input.width), static_cast<float>(input.height)),
                     &destination, IntRect(0, 0, out.width, out.height), &job, false, 0);
    return out;
}

double Psnr16(const LumaImage& a, const LumaImage& b, int32_t border) {
    const int32_t w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    double sum = 0;
    int64_t count = 0;
    // Only the overlap of both images counts, less border pixels on every side.
    for (int32_t y = border; y < h - border; ++y)
        for (int32_t x = border; x < w - border; ++x) {
            const double d = static_cast<double>(To16(a.At(x, y))) - To16(b.At(x, y));
            sum += d * d;
            ++count;
        }
    // No pixels compared gives 0, and identical images give 999.
    if (count == 0) return 0;
    const double mse = sum / static_cast<double>(count);
    if (mse == 0) return 999;
    // For example, an MSE of 65535^2 / 100 gives 20 dB.
    return 10.0 * std::log10(65535.0 * 65535.0 / mse);
}
