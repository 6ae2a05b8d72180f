#include "formats/blockreader.h"
#include "formats/gif.h"
#include "fuzz/fuzz_decoder.h"

namespace {

// The reader decodes the first frame into a zeroed buffer of the frame's own
// size at every open. Untouched pages cost nothing, but the sanitizer writes
// the shadow of the whole buffer at each allocation and release: seconds for
// a 65535 x 65535 frame, at each of an input's four opens, where the plain
// build takes milliseconds. Inputs whose first frame is larger are left out;
// the reader itself has no such limit.
constexpr uint64_t kFramePixelBudget = 64ull << 20;

// The first frame's pixel count, walking the blocks as the reader does; 0
// when the walk finds no frame.
uint64_t FirstFramePixels(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    size_t at = 13;
    if (data[10] & 0x80) at += 3u * (2u << (data[10] & 7));
    while (at < size) {
        const uint8_t block = data[at++];
        if (block == 0x3B) return 0;
        if (block == 0x2C) return at + 9 <= size ? uint64_t{LeU16(data + at + 4)} * LeU16(data + at + 6) : 0;
        if (block != 0x21) continue;  // the reader passes over stray bytes
        if (at >= size) return 0;
        if (data[at++] == 0xF9) {
            at += 6;
            continue;
        }
        while (at < size && data[at] != 0) at += 1u + data[at];
        ++at;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInitialize(CreateGifCodec, "gif");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FirstFramePixels(data, size) > kFramePixelBudget) return 0;
    return FuzzDecoder(data, size);
}
