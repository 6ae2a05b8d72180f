// Writes a noisy 8000 x 6000 16-bit RGB image as PNG through the codec (the
// default level 1, and level 6) to a file in the temporary folder, against
// libpng driven directly over stdio with the same rows and level; reads the
// level-1 file back through the codec. "MB/s" is megabytes of raw pixels.
//
//   bench_png_codec [--dump-raw=PATH] [benchmark options]
//
// --dump-raw writes the image as raw 16-bit big-endian R, G, B samples (for
// ImageMagick in bench/png_compare.sh) and exits.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/pngcodec.h"

namespace {

constexpr uint32_t kWidth = 8000, kHeight = 6000;
constexpr uint64_t kRowBytes = uint64_t{kWidth} * 6;

// Smooth gradients under sensor-like noise in the low bits: B, G, R samples
// of 16 bits, little-endian (format 25).
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes(kRowBytes * kHeight);
        uint32_t state = 0x12345678;
        uint8_t* p = bytes.data();
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t c = 0; c < 3; ++c, p += 2) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    const uint32_t base = c == 0 ? x * 65535 / kWidth : c == 1 ? y * 65535 / kHeight : (x + y) * 4;
                    const uint16_t value = static_cast<uint16_t>((base & 0xFFFF) ^ (state & 0x3FF));
                    p[0] = static_cast<uint8_t>(value);
                    p[1] = static_cast<uint8_t>(value >> 8);
                }
        return bytes;
    }();
    return image;
}

// The same samples as libpng stores them: R, G, B big-endian.
void ToFileOrder(const uint8_t* in, uint8_t* out) {
    for (uint32_t x = 0; x < kWidth; ++x, in += 6, out += 6) {
        out[0] = in[5], out[1] = in[4];  // R
        out[2] = in[3], out[3] = in[2];  // G
        out[4] = in[1], out[5] = in[0];  // B
    }
}

const std::vector<uint8_t>& FileOrderImage() {
    static const std::vector<uint8_t> image = [] {
        const std::vector<uint8_t>& source = Image();
        std::vector<uint8_t> bytes(source.size());
        for (uint32_t y = 0; y < kHeight; ++y) ToFileOrder(source.data() + y * kRowBytes, bytes.data() + y * kRowBytes);
        return bytes;
    }();
    return image;
}

std::string OutputPath(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/" + name;
}

void SetRate(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRowBytes * kHeight));
}

void BM_CodecWrite(benchmark::State& state) {
    const std::vector<uint8_t>& image = Image();
    const std::string path = OutputPath("bench_png_codec.png");
    ImageInfo info;
    info.Init(kWidth, kHeight, PixelFormat::FromCode(25), 300, 300);
    s_pngCompressionLevel = static_cast<int>(state.range(0));
    PngCodec codec;
    for (auto _ : state) {
        auto* file = new Win32DiskFile(path.c_str(), IxaFile::kCreate);
        FormatEncoder* encoder = codec.NewEncoder();
        bool ok = encoder->Open(file, info);
        ImageLine line;
        for (uint32_t row = 0; ok && row < kHeight; ++row) {
            line.Create(static_cast<int>(kWidth), info.GetPixelFormat(),
                        const_cast<uint8_t*>(image.data() + row * kRowBytes));
            ok = encoder->WriteNextRow(line);
        }
        ok = encoder->Finish() && ok;
        delete encoder;
        if (!ok) state.SkipWithError("write failed");
    }
    SetRate(state);
}
BENCHMARK(BM_CodecWrite)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same image through libpng over stdio, no codec around it: rows already
// in the file's sample order, no transformations.
void BM_LibpngWrite(benchmark::State& state) {
    const std::vector<uint8_t>& image = FileOrderImage();
    const std::string path = OutputPath("bench_png_libpng.png");
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (!out || !png || !info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            if (out) std::fclose(out);
            state.SkipWithError("libpng failed");
            break;
        }
        png_init_io(png, out);
        png_set_IHDR(png, info, kWidth, kHeight, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, static_cast<int>(state.range(0)));
        png_write_info(png, info);
        for (uint32_t row = 0; row < kHeight; ++row) png_write_row(png, image.data() + row * kRowBytes);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
    }
    SetRate(state);
}
BENCHMARK(BM_LibpngWrite)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CodecRead(benchmark::State& state) {
    const std::string path = OutputPath("bench_png_codec.png");
    PngCodec codec;
    for (auto _ : state) {
        auto* file = new Win32DiskFile(path.c_str(), IxaFile::kReadOnly);
        FormatDecoder* decoder = codec.CreateDecoder(file);
        bool ok = file->IsOpen() && decoder->BeginRead();
        if (ok) {
            ImageLine line(*decoder->GetInfo());
            for (uint32_t row = 0; ok && row < kHeight; ++row) ok = decoder->ReadNextRow(line);
        }
        DeleteDecoder(decoder);
        CloseFile(file);
        if (!ok) state.SkipWithError("read failed (run BM_CodecWrite/1 first)");
    }
    SetRate(state);
}
BENCHMARK(BM_CodecRead)->Unit(benchmark::kMillisecond)->Iterations(2);

bool DumpRaw(const char* path) {
    const std::vector<uint8_t>& image = Image();
    std::vector<uint8_t> row(kRowBytes);
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    bool ok = true;
    for (uint32_t y = 0; ok && y < kHeight; ++y) {
        ToFileOrder(image.data() + y * kRowBytes, row.data());
        ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--dump-raw=", 11) == 0) return DumpRaw(argv[i] + 11) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
