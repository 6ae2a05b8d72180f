// Writes the stand-in host's sample picture: gradients, hard-edged shapes and
// fine lines at 1200 x 800 RGB, with an sRGB profile and a little Exif, IPTC
// and XMP, through the project's TIFF writer. For the tests also as CMYK (in
// the host's CMYK profile, which it carries) or Lab, at 8 or 16 bits.
#include <lcms2.h>
#include <wx/init.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "base/file.h"
#include "formats/codec.h"
#include "formats/exivmetadata.h"
#include "formats/tifcodec.h"
#include "host/hostcolor.h"
#include "host/hostdocument.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

void Pixel(std::vector<uint8_t>& row, int x, int r, int g, int b) {
    row[3 * x] = static_cast<uint8_t>(r);
    row[3 * x + 1] = static_cast<uint8_t>(g);
    row[3 * x + 2] = static_cast<uint8_t>(b);
}

void DrawRow(int y, std::vector<uint8_t>& row) {
    for (int x = 0; x < kWidth; ++x) {
        // Background: a horizontal hue sweep fading to grey towards the bottom.
        const double t = static_cast<double>(x) / (kWidth - 1);
        const double fade = static_cast<double>(y) / (kHeight - 1);
        const double r = 0.5 + 0.5 * std::cos(2 * M_PI * t);
        const double g = 0.5 + 0.5 * std::cos(2 * M_PI * (t - 1.0 / 3));
        const double b = 0.5 + 0.5 * std::cos(2 * M_PI * (t - 2.0 / 3));
        auto mix = [fade](double c) { return static_cast<int>(std::lround(255 * (c * (1 - fade) + 0.5 * fade))); };
        Pixel(row, x, mix(r), mix(g), mix(b));

        // Hard-edged shapes: a black disc, a white square, a red triangle.
        const double dx = x - 300.0, dy = y - 250.0;
        if (dx * dx + dy * dy <= 140.0 * 140.0) Pixel(row, x, 16, 16, 16);
        if (x >= 520 && x < 760 && y >= 120 && y < 360) Pixel(row, x, 250, 250, 250);
        if (y >= 140 && y < 380 && std::abs(x - 960) <= (y - 140) / 2) Pixel(row, x, 220, 30, 40);

        // Fine lines: one-pixel stripes and a diagonal hairline grid.
        if (y >= 480 && y < 700 && x >= 100 && x < 500 && (x % 2 == 0)) Pixel(row, x, 0, 0, 0);
        if (y >= 480 && y < 700 && x >= 560 && x < 960 && (y % 3 == 0)) Pixel(row, x, 0, 0, 120);
        if (y >= 480 && y < 700 && x >= 1000 && x < 1160 && ((x + y) % 12 == 0 || (x - y + 1200) % 12 == 0))
            Pixel(row, x, 255, 255, 255);
        // A 16-step grey wedge along the bottom.
        if (y >= 730 && y < 780 && x >= 100 && x < 1100) {
            const int v = ((x - 100) / 62) * 17;
            Pixel(row, x, v, v, v);
        }
    }
}

std::vector<uint8_t> SrgbProfile() {
    std::vector<uint8_t> bytes;
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    if (profile) cmsCloseProfile(profile);
    return bytes;
}

hlExiv* SampleMetadata() {
    auto* metadata = new hlExiv;
    ExivMetadataBlock* block = metadata->GetExifData();
    block->exif["Exif.Image.Artist"] = "Amplora sample";
    block->exif["Exif.Image.ImageDescription"] = "Gradients, shapes and fine lines";
    block->exif["Exif.Photo.DateTimeOriginal"] = "2026:01:01 12:00:00";
    block->iptc["Iptc.Application2.Caption"] = "Amplora sample picture";
    block->iptc["Iptc.Application2.Keywords"] = "sample";
    block->xmp["Xmp.dc.title"] = "lang=\"x-default\" Amplora sample";
    block->xmp["Xmp.dc.creator"] = "Amplora";
    return metadata;
}

// The file's pixel format for the picture's model and depth.
PixelFormat FormatOf(const HostSourceImage& picture) {
    const bool deep = picture.bits == 16;
    switch (picture.model) {
        case HostModel::Cmyk: return PixelFormat::FromCode(deep ? 28 : 23);
        case HostModel::Lab: return deep ? s_lab16Format : s_lab8Format;
        case HostModel::Gray: return PixelFormat::FromCode(deep ? 11 : 10);
        default: return PixelFormat::FromCode(deep ? 24 : 19);
    }
}

// 16-bit samples on the editor's scale, which its 16-bit documents hold
// exactly (as the files such an editor writes do): the tests can then ask
// for the very values back. CMYK inks are stored inverted there.
void KeepToEditorScale(HostSourceImage& picture) {
    if (picture.bits != 16) return;
    const bool inverted = picture.model == HostModel::Cmyk;
    for (size_t i = 0; i < picture.samples.size(); i += 2) {
        uint16_t v;
        std::memcpy(&v, &picture.samples[i], 2);
        const uint32_t h = HostSample16(inverted ? 65535u - v : v);
        const auto back = static_cast<uint16_t>(2 * h - (h >> 15));
        v = inverted ? static_cast<uint16_t>(65535 - back) : back;
        std::memcpy(&picture.samples[i], &v, 2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: amplora-make-sample OUTPUT.tif [STEP] [--model rgb|cmyk|lab] [--bits 8|16] [--cmyk-profile PATH]\n";
    // A step above 1 keeps every step-th pixel of every step-th row: the
    // same picture, smaller, for the tests.
    int step = 1, bits = 8;
    HostModel model = HostModel::Rgb;
    std::string cmykProfile = kDefaultCmykProfilePath;
    bool ok = argc >= 2;
    for (int i = 2; ok && i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--model" && i + 1 < argc) {
            const std::string name = argv[++i];
            model = name == "cmyk" ? HostModel::Cmyk : name == "lab" ? HostModel::Lab : HostModel::Rgb;
            ok = name == "cmyk" || name == "lab" || name == "rgb";
        } else if (arg == "--bits" && i + 1 < argc) {
            bits = std::atoi(argv[++i]);
            ok = bits == 8 || bits == 16;
        } else if (arg == "--cmyk-profile" && i + 1 < argc) {
            cmykProfile = argv[++i];
        } else if (i == 2) {
            step = std::atoi(argv[i]);
            ok = step >= 1 && step <= 100;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const int width = kWidth / step, height = kHeight / step;

    HostSourceImage picture;
    picture.width = width;
    picture.height = height;
    picture.samples.resize(static_cast<size_t>(width) * height * 3);
    std::vector<uint8_t> full(static_cast<size_t>(kWidth) * 3);
    for (int y = 0; y < height; ++y) {
        DrawRow(y * step, full);
        uint8_t* row = &picture.samples[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) row[3 * x + c] = full[3 * (x * step) + c];
    }
    picture.iccProfile = SrgbProfile();
    if (model != HostModel::Rgb || bits != 8) {
        HostSourceImage converted;
        std::string error;
        if (model == HostModel::Rgb) {
            converted = picture;
            converted.bits = 16;
            converted.samples.resize(picture.samples.size() * 2);
            for (size_t i = 0; i < picture.samples.size(); ++i) {
                const uint16_t v = static_cast<uint16_t>(picture.samples[i] * 257);
                std::memcpy(&converted.samples[2 * i], &v, 2);
            }
        } else if (!ConvertHostPicture(picture, model, bits, cmykProfile, converted, &error)) {
            std::fprintf(stderr, "amplora-make-sample: %s\n", error.c_str());
            return 1;
        }
        // Lab files go without a profile, as they usually do.
        if (model == HostModel::Lab) converted.iccProfile.clear();
        KeepToEditorScale(converted);
        picture = std::move(converted);
    }

    wxInitializer init;
    InitMetadataSupport();
    RegisterFormatCodec(CreateTifCodec);
    int rc = 1;
    {
        ImageInfo info;
        PixelFormat format = FormatOf(picture);
        info.Init(width, height, format, 150.0 / step, 150.0 / step);
        if (!picture.iccProfile.empty())
            info.SetIccProfile(picture.iccProfile.data(), static_cast<uint32_t>(picture.iccProfile.size()),
                               model == HostModel::Cmyk ? "CMYK" : "sRGB");
        std::unique_ptr<hlExiv> metadata(SampleMetadata());
        info.SetMetadata(metadata.get());

        auto* file = new Win32DiskFile(argv[1], Win32DiskFile::kCreate);
        FormatEncoder* encoder = file->IsOpen() ? NewEncoderForExtension("tif") : nullptr;
        if (!encoder) {
            CloseFile(file);
        } else {
            bool written = encoder->Open(file, info);
            for (int y = 0; written && y < height; ++y) {
                ImageLine line(width, format, picture.samples.data() + picture.RowBytes() * static_cast<size_t>(y));
                written = encoder->WriteNextRow(line);
            }
            written = encoder->Finish() && written;
            delete encoder;
            rc = written ? 0 : 1;
        }
    }
    UnregisterFormatCodecs();
    if (rc != 0) std::fprintf(stderr, "amplora-make-sample: cannot write %s\n", argv[1]);
    return rc;
}
