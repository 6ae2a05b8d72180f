// The metadata carrier reading a file of any kind, then what the program does
// with what it read: the values the readers take, a copy, the adaptation to
// an output image.
#include "base/file.h"
#include "base/rowconvert.h"
#include "formats/exivmetadata.h"
#include "formats/imageinfo.h"
#include "fuzz/fuzz_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitMetadataSupport();
    IgnoreColorManagementErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    MemFile* file = NewMemFileView(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    hlExiv metadata;
    if (metadata.ReadFromFile(file)) {
        float resolution = 0;
        int16_t orientation = 0;
        metadata.GetExifFloat(0x011a, &resolution);
        metadata.GetExifShort(0x0112, &orientation);
        metadata.GetExifShort(0x0128, &orientation);
        hlMetadata* copy = CloneExivMetadata(metadata);
        if (copy) {
            BasicImageInfo output;
            output.Init(640, 480, PixelFormat::FromCode(20), 300.0, 300.0);
            copy->UpdateForImage(output);
            delete copy;
        }
    }
    CloseFile(file);
    return 0;
}
