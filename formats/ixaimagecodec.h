// The in-memory pseudo-format, through which a job renders into an IxaImage
// with the writer protocol, and whole-image loading from a file or from image
// file bytes in memory.
#pragma once

#include <cstdint>

#include "base/ixaimage.h"
#include "formats/codec.h"

// Internal ("ixaimage", 'IXAI'): never probed or listed. Its reader
// recognises nothing; its writer takes formats 19-22, writes nothing (the
// rows are already in the raster) and has no size limit.
class IxaImageCodec : public FormatCodec {
public:
    bool IsInternal() const override { return true; }
    void GetDescription(String& description) const override { description = "IxaImage"; }
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;
    void GetExtensions(String& extensions) const override { extensions = "ixaimage"; }
    uint32_t GetMacType() const override { return FourCharCode("IXAI"); }
};

class IxaImageDecoder : public FormatDecoder {
public:
    bool Open(int) override { return false; }
    bool ReadRow(uint32_t, ImageLine&) override { return true; }
};

class IxaImageEncoder : public FormatEncoder {
public:
    int GetFormatCount() const override { return 4; }
    const PixelFormat* GetFormats() const override;
    bool SupportsLargeImages() const override { return true; }
    bool WriteHeader() override { return true; }
    bool WriteRow(const ImageLine&) override { return true; }
};

FormatCodec* CreateIxaImageCodec();

// The decoded image in the requested format (code 0: the file's own), rows
// packed at width x bytes per pixel; null when no codec recognises the file,
// it cannot be opened for rows, no memory can be had (reported as out of
// memory), or not even row 0 can be read. A file that breaks off later gives
// the full size, the rest black; its reader has reported the refused row.
IxaImage* LoadIxaImage(IxaFile* file, const PixelFormat& format);
// The same over a memory view of the bytes, which stay the caller's.
IxaImage* LoadIxaImageFromMemory(const void* bytes, uint32_t count, const PixelFormat& format);
