// Writes the stand-in host's sample picture: gradients, hard-edged shapes and
// fine lines at 1200 x 800 RGB, with an sRGB profile and a little Exif, IPTC
// and XMP, through the project's TIFF writer.
#include <lcms2.h>
#include <wx/init.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/file.h"
#include "formats/codec.h"
#include "formats/exivmetadata.h"
#include "formats/tifcodec.h"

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

}  // namespace

int main(int argc, char** argv) {
    // A step above 1 keeps every step-th pixel of every step-th row: the
    // same picture, smaller, for the tests.
    const int step = argc == 3 ? std::atoi(argv[2]) : 1;
    if ((argc != 2 && argc != 3) || step < 1 || step > 100) {
        std::fprintf(stderr, "usage: amplora-make-sample OUTPUT.tif [STEP]\n");
        return 2;
    }
    const int width = kWidth / step, height = kHeight / step;
    wxInitializer init;
    InitMetadataSupport();
    RegisterFormatCodec(CreateTifCodec);
    int rc = 1;
    {
        ImageInfo info;
        PixelFormat format = PixelFormat::FromCode(19);
        info.Init(width, height, format, 150.0 / step, 150.0 / step);
        const std::vector<uint8_t> profile = SrgbProfile();
        if (!profile.empty()) info.SetIccProfile(profile.data(), static_cast<uint32_t>(profile.size()), "sRGB");
        std::unique_ptr<hlExiv> metadata(SampleMetadata());
        info.SetMetadata(metadata.get());

        auto* file = new Win32DiskFile(argv[1], Win32DiskFile::kCreate);
        FormatEncoder* encoder = file->IsOpen() ? NewEncoderForExtension("tif") : nullptr;
        if (!encoder) {
            CloseFile(file);
        } else {
            bool ok = encoder->Open(file, info);
            std::vector<uint8_t> full(static_cast<size_t>(kWidth) * 3);
            std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
            ImageLine line(width, format, row.data());
            for (int y = 0; ok && y < height; ++y) {
                DrawRow(y * step, full);
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) row[3 * x + c] = full[3 * (x * step) + c];
                ok = encoder->WriteNextRow(line);
            }
            ok = encoder->Finish() && ok;
            delete encoder;
            rc = ok ? 0 : 1;
        }
    }
    UnregisterFormatCodecs();
    if (rc != 0) std::fprintf(stderr, "amplora-make-sample: cannot write %s\n", argv[1]);
    return rc;
}
