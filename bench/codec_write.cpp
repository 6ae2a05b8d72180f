// Writes an 8000 x 6000 16-bit RGB image (a gradient plus 6 bits of noise)
// as a save job feeds it: rows in format 25 (B, G, R samples), converted to
// format 24 by the framework, through the TIFF writer into a file on disk,
// uncompressed, with LZW and with Deflate. Bytes are the image's 288 MB of
// samples. The files are kept in $AMPLORA_BENCH_DIR when it is set
// (bench/compare_codecs.sh hands the uncompressed one to other tools), else
// in a temporary folder that is removed afterwards.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/filesys.h"
#include "formats/codec.h"
#include "formats/tifcodec.h"

namespace {

constexpr uint32_t kWidth = 8000, kHeight = 6000;
constexpr uint32_t kDistinctRows = 256;  // more than a strip sees: compression is unaffected

// Rows of the source image; row y of the image is row y % kDistinctRows.
const std::vector<std::vector<uint16_t>>& SourceRows() {
    static const std::vector<std::vector<uint16_t>> rows = [] {
        std::vector<std::vector<uint16_t>> r(kDistinctRows, std::vector<uint16_t>(kWidth * 3));
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < kDistinctRows; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    const uint32_t gradient = (x * 65535u / kWidth + y * 97u + c * 8000u) & 0xFFC0u;
                    r[y][x * 3 + c] = static_cast<uint16_t>(gradient | (seed >> 26));
                }
        return r;
    }();
    return rows;
}

struct BenchFolder {
    BenchFolder() {
        if (const char* dir = std::getenv("AMPLORA_BENCH_DIR")) {
            path = dir;
            return;
        }
        char pattern[] = "/tmp/codec_write.XXXXXX";
        if (::mkdtemp(pattern)) path = pattern, temporary = true;
    }
    ~BenchFolder() {
        if (!temporary) return;
        for (const char* name : {"none", "lzw", "deflate"}) ::unlink((path + "/codec_write_" + name + ".tif").c_str());
        ::rmdir(path.c_str());
    }
    std::string path;
    bool temporary = false;
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

void TiffWrite(benchmark::State& state, int compression, const char* name) {
    static const bool registered = [] {
        RegisterFormatCodec(CreateTifCodec);
        return true;
    }();
    (void)registered;
    s_tiffCompression = compression;
    const auto& rows = SourceRows();
    const String path((Folder().path + "/codec_write_" + name + ".tif").c_str());
    ImageInfo info;
    info.Init(kWidth, kHeight, PixelFormat::FromCode(25), 300, 300);
    ImageLine line(static_cast<int>(kWidth), PixelFormat::FromCode(25));
    Win32DiskFileSys files;
    for (auto _ : state) {
        FormatEncoder* encoder = NewEncoderForExtension("tif");
        IxaFile* file = files.Create(path);
        bool ok = encoder && file && encoder->Open(file, info);
        for (uint32_t y = 0; ok && y < kHeight; ++y) {
            line.SetData(const_cast<uint16_t*>(rows[y % kDistinctRows].data()));
            ok = encoder->WriteNextRow(line);
        }
        ok = encoder && encoder->Finish() && ok;
        delete encoder;
        if (!ok) state.SkipWithError("the TIFF was not written");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 6);
}

void BM_TiffWriteNone(benchmark::State& state) { TiffWrite(state, -1, "none"); }
void BM_TiffWriteLzw(benchmark::State& state) { TiffWrite(state, 1, "lzw"); }
void BM_TiffWriteDeflate(benchmark::State& state) { TiffWrite(state, 2, "deflate"); }

}  // namespace

BENCHMARK(BM_TiffWriteNone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TiffWriteLzw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TiffWriteDeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
