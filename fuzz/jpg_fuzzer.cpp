#include <cstdlib>

#include "formats/jpgcodec.h"
#include "fuzz/fuzz_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Progressive headers make the library reserve whole-image coefficient
    // buffers before a row is read; its own limit turns a huge one into an error.
    setenv("JPEGMEM", "256m", 0);
    FuzzInitialize(CreateJpgCodec, "jpg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(data, size); }
