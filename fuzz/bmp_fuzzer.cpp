/*
 * Fuzz target for the BMP reader: only its codec is registered, and each input goes through the
 * shared decoder body.
 */
#include "formats/bmp.h"
#include "fuzz/fuzz_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInitialize(CreateBmpCodec, "bmp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(data, size); }
