// The metadata carrier: Exif, IPTC, XMP and the image comment of a source
// image, carried inside its ImageInfo to the output file. hlExiv (in
// formats/exivmetadata.h) is the only implementation.
#pragma once

#include <cstdint>

#include "base/text.h"

class IxaFile;
class BasicImageInfo;
struct ExivMetadataBlock;

class hlMetadata {
public:
    hlMetadata() = default;
    hlMetadata(const hlMetadata&) = delete;
    hlMetadata& operator=(const hlMetadata&) = delete;
    virtual ~hlMetadata() = default;

    virtual bool HasExif() const = 0;
    virtual bool HasIptc() const { return false; }
    virtual bool HasXmp() const { return false; }
    // Replaces the carrier's contents with the file's metadata; true only
    // when Exif or IPTC was found (readers keep the carrier only then). Never
    // throws; the file position is the same afterwards.
    virtual bool ReadFromFile(IxaFile* file) = 0;
    // The first element of the first Exif entry with that tag number, in any
    // directory; false, the output untouched, when there is none.
    virtual bool GetExifFloat(uint16_t tag, float* value) const = 0;
    virtual bool GetExifShort(uint16_t tag, int16_t* value) const = 0;
    // Writes the carrier into a finished image file (UTF-8 path). The
    // library's errors pass to the caller as exceptions.
    virtual void WriteToFile(const String& path) const { (void)path; }
    // Adapts resolution and pixel dimensions to the output and drops the
    // embedded thumbnail's directory.
    virtual void UpdateForImage(const BasicImageInfo& output) = 0;
    // The metadata block, through which the host-image reader fills the
    // carrier and the TIFF writer reads it; null when the carrier has none.
    virtual ExivMetadataBlock* GetExifData() { return nullptr; }
};

// A new empty carrier.
hlMetadata* CreateExivMetadata();
// A new carrier holding copies of the other's four parts (an empty one when
// the other is not an Exiv2 carrier); null only when out of memory.
hlMetadata* CloneExivMetadata(const hlMetadata& other);

// The primary image's orientation (1 to 8, as Exif numbers them) from Exif,
// else from XMP; 1 when neither states a valid one.
int GetImageOrientation(const hlMetadata& metadata);
// Sets the orientation where the metadata states one (Exif, XMP); adds none.
void SetImageOrientation(hlMetadata& metadata, uint16_t orientation);

// Starts the metadata library: the XMP toolkit with a lock (XMP is decoded on
// worker threads too) and the library's log routed away from stderr. Called
// on the main thread at every application start; UnregisterFormatCodecs ends
// the XMP toolkit again.
void InitMetadataSupport();
// Ends the XMP toolkit (part of UnregisterFormatCodecs).
void ShutdownMetadataSupport();
