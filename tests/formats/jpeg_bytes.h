// JPEG files made with libjpeg for the reader tests: baseline or progressive,
// grey or colour, and the frame header's size patched afterwards, so a few
// kilobytes of real scan data can declare a picture of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <string>
#include <utility>
#include <vector>

namespace formatstest {

// Pixel (x, y) of the drawn picture: smooth enough to code in few bits.
inline uint8_t JpegSample(uint32_t x, uint32_t y, int component) {
    return static_cast<uint8_t>((x / 8) * 7 + (y / 8) * 13 + component * 50);
}

// The encoded bytes of a width x height picture with 1 or 3 components.
inline std::string EncodeJpeg(uint32_t width, uint32_t height, int components, bool progressive) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr error{};
    compress.err = jpeg_std_error(&error);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = width;
    compress.image_height = height;
    compress.input_components = components;
    compress.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 75, TRUE);
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * components);
    while (compress.next_scanline < height) {
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[static_cast<size_t>(x) * components + c] = JpegSample(x, compress.next_scanline, c);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&compress, &pointer, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// The offset of the first frame header (SOF0 to SOF2) marker, 0 when none.
inline size_t JpegFrameOffset(const std::string& bytes) {
    for (size_t at = 2; at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF;) {
        const auto marker = static_cast<uint8_t>(bytes[at + 1]);
        if (marker >= 0xC0 && marker <= 0xC2) return at;
        at += 2 + static_cast<uint8_t>(bytes[at + 2]) * 256u + static_cast<uint8_t>(bytes[at + 3]);
    }
    return 0;
}

// The bytes with the frame header declaring another size.
inline std::string WithJpegSize(std::string bytes, uint32_t width, uint32_t height) {
    const size_t frame = JpegFrameOffset(bytes);
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width);
    return bytes;
}

// The bytes cut in the middle of the first scan's entropy-coded data.
// Where the first scan's entropy data starts and ends (at the next marker).
inline std::pair<size_t, size_t> FirstScanData(const std::string& bytes) {
    size_t at = 2;
    while (at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at + 1]) != 0xDA)
        at += 2 + static_cast<uint8_t>(bytes[at + 2]) * 256u + static_cast<uint8_t>(bytes[at + 3]);
    const size_t data = at + 2 + static_cast<uint8_t>(bytes[at + 2]) * 256u + static_cast<uint8_t>(bytes[at + 3]);
    size_t end = data;
    // A marker is FF followed by neither a stuffed zero nor a restart number.
    while (end + 1 < bytes.size() &&
           !(static_cast<uint8_t>(bytes[end]) == 0xFF && bytes[end + 1] != 0 &&
             (static_cast<uint8_t>(bytes[end + 1]) & 0xF8) != 0xD0))
        ++end;
    return {data, end};
}

inline std::string CutInFirstScan(const std::string& bytes) {
    const auto [data, end] = FirstScanData(bytes);
    return bytes.substr(0, data + (end - data) / 2);
}

// The first scan keeps one byte of its data; the file goes on after it.
inline std::string ShortFirstScan(const std::string& bytes) {
    const auto [data, end] = FirstScanData(bytes);
    return bytes.substr(0, data + 1) + bytes.substr(end);
}

// The bytes with the last scan's header repeated count times, each with two
// bytes of data, before the end marker: scans that add nothing.
inline std::string WithEmptyScans(const std::string& bytes, int count) {
    size_t last = bytes.rfind("\xFF\xDA");
    const size_t header = 2 + static_cast<uint8_t>(bytes[last + 2]) * 256u + static_cast<uint8_t>(bytes[last + 3]);
    std::string scan = bytes.substr(last, header) + std::string(2, '\0');
    std::string extra;
    for (int i = 0; i < count; ++i) extra += scan;
    return bytes.substr(0, bytes.size() - 2) + extra + bytes.substr(bytes.size() - 2);
}

// The bytes without their end-of-image marker.
inline std::string WithoutJpegEnd(const std::string& bytes) { return bytes.substr(0, bytes.size() - 2); }

}  // namespace formatstest
