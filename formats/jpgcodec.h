// JPEG reader and writer over libjpeg: grey, RGB and CMYK files in, baseline
// JFIF grey, RGB and CMYK files out, with resolution, the ICC profile in APP2
// markers and, on writing, the source's Exif, IPTC and XMP metadata.
//
// libjpeg's fatal errors leave the library through longjmp to the codec
// operation that called it, which answers false. The functions that set the
// jump point hold no object with a destructor while libjpeg runs.
#pragma once

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "formats/codec.h"

FormatCodec* CreateJpgCodec();

// Today's local date as "2021-07-15".
String FormatTodayIso();

// libjpeg's error manager with the jump point of the running operation.
struct JpegErrorManager {
    jpeg_error_mgr pub;  // first: libjpeg's pointer to it is ours too
    std::jmp_buf jump;
};

class JpgCodec : public FormatCodec {
public:
    void GetDescription(String& description) const override;
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;
    void GetExtensions(String& extensions) const override;
    uint32_t GetMacType() const override;
};

class JpgDecoder : public FormatDecoder {
public:
    JpgDecoder() = default;
    ~JpgDecoder() override;

    bool Close() override;
    bool Open(int level) override;
    // Starts decompressing, which for a progressive file decodes all of it.
    bool StartRows() override;
    bool ReadRow(uint32_t row, ImageLine& line) override;

private:
    // Creates the decompress object over the file, reads the header and
    // works out the output size; false after a library error.
    bool ReadHeader();
    // After a library error: reports the reason where it is known (memory,
    // a cut file, an empty image); false.
    bool LibraryFailed() const;
    // Every coefficient of a progressive file refined to full precision by
    // the scans read so far.
    bool FullyRefined() const;
    void Destroy();
    // Resolution in dots per inch from the JFIF densities, else the Exif
    // resolution of the carrier (null when none was read).
    void ChooseResolution(const hlMetadata* metadata, double& x, double& y) const;

    JpegErrorManager m_error{};
    jpeg_decompress_struct m_decompress{};
    bool m_created = false;
    bool m_swapRgb = false;  // the library delivers R, G, B: swap to B, G, R
    bool m_readWhole = false;  // several scans, all read before the first row
    // Stops a file of several scans read whole: too many scans, or scans that
    // together cover far more blocks than the bytes read so far could hold.
    jpeg_progress_mgr m_progress{};
};

class JpgEncoder : public FormatEncoder {
public:
    JpgEncoder() = default;
    ~JpgEncoder() override;

    bool Close() override;
    int GetFormatCount() const override { return 3; }
    const PixelFormat* GetFormats() const override;
    bool WriteHeader() override;
    bool WriteRow(const ImageLine& line) override;

private:
    struct Compressor;

    void Destroy();
    // Adds the description's metadata (and the date a CMYK image needs) to
    // the finished file, each of Exif, IPTC and XMP that Exiv2 can write; one
    // it refuses is left out and reported. False only when rewriting the file
    // failed.
    bool WriteMetadata();
    // Replaces the whole file with the bytes; false when it could not be done.
    bool RewriteFile(const uint8_t* bytes, uint64_t count);

    Compressor* m_jpeg = nullptr;
    uint8_t* m_cmykRow = nullptr;
    bool m_compressed = false;  // jpeg_finish_compress completed
};
