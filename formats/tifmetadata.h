// Exif, IPTC and XMP of a source image written into a TIFF being written:
// selected primary-image Exif entries as ordinary tags, IPTC and XMP in their
// tags, and the Exif and GPS directories appended to the file with their
// pointer tags in the main directory.
#pragma once

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdint>
#include <string>

enum class ExifGroup { kExif, kGps };

// The whole job, after the writer's own tags; ends with the main directory
// checkpointed. Never throws. Each block is written on its own: one that
// cannot be written is left out and reported through the codec messages. A
// maker note goes in as Exiv2 encodes it, laid out at its place in the file;
// one Exiv2 cannot read is left out (its inner offsets are unknown).
void WriteTiffMetadata(TIFF* tif, const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                       const Exiv2::XmpData& xmp);
// The tag part: primary-image Exif entries of their standard type, IPTC-NAA
// and XMLPacket, each block on its own. Never throws.
void WriteTiffBaselineMetadata(TIFF* tif, const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                               const Exiv2::XmpData& xmp);

// TIFFSetField; throws Exiv2's error "TIFFSetField failed" unless it answers 1.
template <typename... Args>
void TiffSetFieldOrThrow(TIFF* tif, uint32_t tag, Args... values) {
    if (TIFFSetField(tif, tag, values...) != 1) throw Exiv2::Error(Exiv2::kerErrorMessage, "TIFFSetField failed");
}

// The entries that belong in the group's directory: for Exif those of the
// Exif, Interoperability and maker-note groups, for GPS the GPS entries.
Exiv2::ExifData ExtractExifIfd(const Exiv2::ExifData& exif, ExifGroup group);

// The group's directory as a block whose byte k belongs at file offset
// base + k: bytes 0-17 a one-entry directory pointing at the group's
// directory, which starts at byte 18 with its values after it. Entries are
// sorted by tag, values longer than 4 bytes stored at even offsets, the
// Interoperability directory (Exif group) follows with 0xA005 pointing at
// it. Maker notes and stored offsets are not copied. Empty when the group
// has nothing to write (or the block would not fit 32-bit offsets).
std::string SerializeExifIfd(const Exiv2::ExifData& exif, ExifGroup group, uint64_t base,
                             Exiv2::ByteOrder byteOrder);
