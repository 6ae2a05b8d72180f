// The host's own reading of an image file: 8-bit RGB pixels for the document,
// and its ICC profile, Exif, IPTC and XMP in the forms the editor hands out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/standinhost.h"

struct HostSourceImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // R, G, B bytes, width x 3 per row
    double xResolution = 72;
    double yResolution = 72;
    std::string name;
    std::vector<uint8_t> iccProfile, exif, iptc, xmp;
};

// Reads the file through the registered codecs (the caller registers them
// and holds the toolkit's initialisation). False with a message on failure.
bool ReadHostSourceImage(const std::string& path, HostSourceImage& image, std::string* error);

// The Exif block, IPTC records and XMP packet of a carrier's parts; a part
// that cannot be encoded stays empty.
void EncodeHostMetadata(const struct ExivMetadataBlock& block, std::vector<uint8_t>& exif,
                        std::vector<uint8_t>& iptc, std::vector<uint8_t>& xmp);
