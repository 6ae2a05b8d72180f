#include "fuzz/fuzz_decoder.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "base/file.h"
#include "base/rowconvert.h"
#include "formats/imageinfo.h"
#include "formats/metadata.h"

namespace {

FormatCodec* s_codec = nullptr;
String s_extension;

// Rows are only read up to this many pixels: a few header bytes can describe
// an image far larger than any run can afford to decode. Under the sanitizers
// three passes over 64 megapixels exceed the ten-second limit, and over 16 they
// hold a run to a hundred inputs a second.
constexpr uint64_t kPixelBudget = 4ull << 20;
// Each row costs about this many pixels' work of its own (the calls and
// checks of a row): three passes over a 1 x 3 million image took ten seconds.
constexpr uint64_t kRowCost = 64;

bool WithinBudget(const ImageInfo& info) {
    return (static_cast<uint64_t>(info.GetWidth()) + kRowCost) * info.GetHeight() <= kPixelBudget;
}

}  // namespace

// Under the address sanitizer every block costs about a second per gigabyte of
// bookkeeping at allocation and release, however little of it is touched;
// readers that take a whole picture when opened for rows would spend the
// ten-second limit on that alone. A block over 1 GiB is refused instead, so
// such a file takes the reader's out-of-memory road; the plain build keeps
// them as the program does (zero on demand).
// Exported: the shared sanitizer runtime of the replay build looks it up.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
// The thread sanitizer's allocator ends the run on a block beyond its limit,
// where the program gets a null pointer and takes the out-of-memory road. Its
// calloc writes zeros over the whole block, so a block the program leaves to
// be zeroed on demand takes its whole size in memory: the same 1 GiB cap.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

namespace {

// Every row in sequence into a line of the given format (code 0: the reader's
// own); stops at the first refused row as the whole-image loader does.
void ReadSequential(IxaFile* file, int formatCode) {
    // Opened as the program opens a file: at its start, whatever the last pass left.
    file->Seek(0, 0);
    FormatDecoder* decoder = s_codec->CreateDecoder(file);
    if (!decoder) return;
    if (decoder->BeginRead() && WithinBudget(*decoder->GetInfo())) {
        const ImageInfo& info = *decoder->GetInfo();
        ImageLine line;
        const bool made = formatCode == 0
                              ? line.CreateForImage(info)
                              : line.Create(static_cast<int>(info.GetWidth()), PixelFormat::FromCode(formatCode));
        if (made) {
            for (uint32_t y = 0; y < info.GetHeight(); ++y)
                if (!decoder->ReadNextRow(line)) break;
        }
        if (formatCode != 0 && decoder->IsRandomAccess()) {
            // A fixed shuffle derived from the height, so a run is repeatable.
            std::vector<uint32_t> rows(info.GetHeight());
            std::iota(rows.begin(), rows.end(), 0u);
            uint64_t state = 0x9E3779B97F4A7C15ull ^ rows.size();
            for (size_t i = rows.size(); i > 1; --i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                std::swap(rows[i - 1], rows[(state >> 33) % i]);
            }
            ImageLine own;
            if (own.CreateForImage(info)) {
                for (uint32_t y : rows)
                    if (!decoder->ReadRowAs(y, own)) break;
            }
        }
    }
    DeleteDecoder(decoder);
}

}  // namespace

void FuzzInitialize(FormatCodecFactory factory, const char* extension) {
    InitMetadataSupport();
    RegisterFormatCodec(factory);
    s_codec = FindCodecByExtension(extension);
    s_extension = extension;
    IgnoreColorManagementErrors();
}

int FuzzDecoder(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    // The view never writes: the cast only meets the file interface.
    MemFile* file = NewMemFileView(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));

    FormatDecoder* probe = s_codec->CreateDecoder(file);
    if (probe) {
        probe->Probe();
        DeleteDecoder(probe);
    }
    ImageInfo info;
    ReadImageFileInfo(file, info, kOpenDescription, s_extension);
    ImageInfo withMetadata;
    ReadImageFileInfo(file, withMetadata, kOpenMetadata, s_extension);

    ReadSequential(file, 0);
    ReadSequential(file, 22);

    CloseFile(file);
    return 0;
}
