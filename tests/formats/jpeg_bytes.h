// JPEG files made with libjpeg for the reader tests: baseline or progressive
// (Huffman or arithmetic coded), grey or colour, of a plain pattern or a
// small photo-like picture, and the frame header's size patched afterwards,
// so a few kilobytes of real scan data can declare a picture of any size.
#pragma once

#include <cmath>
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

// A photo-like picture as R, G, B rows: a hue sweep fading to grey towards
// the bottom, a dark disc, a white square and one-pixel stripes.
inline std::vector<uint8_t> SamplePicture(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double t = double(x) / width;
            const double fade = double(y) / height;
            uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const double hue = 0.5 + 0.5 * std::cos(2 * M_PI * (t - c / 3.0));
                p[c] = static_cast<uint8_t>(std::lround(255 * (hue * (1 - fade) + 0.5 * fade)));
            }
            const double dx = x - width * 0.25, dy = y - height * 0.3;
            if (dx * dx + dy * dy < height * height * 0.03) p[0] = p[1] = p[2] = 16;
            if (x > width / 2 && x < width * 3 / 4 && y > height / 6 && y < height / 2) p[0] = p[1] = p[2] = 250;
            if (y > height * 2 / 3 && x % 2 == 0) p[0] = p[1] = p[2] = 0;
        }
    }
    return rgb;
}

// A photo-like picture as R, G, B rows, quick to draw at any size: crossing
// gradients, a grid of tiles and noise of a few levels.
inline std::vector<uint8_t> NoisyPicture(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    std::vector<int> red(width), tiles(width);
    for (uint32_t x = 0; x < width; ++x) {
        red[x] = int(uint64_t{x} * 160 / width);
        tiles[x] = int(x / 200);
    }
    uint32_t state = 1;
    uint8_t* p = rgb.data();
    for (uint32_t y = 0; y < height; ++y) {
        const int green = int(uint64_t{y} * 200 / height) + 20;
        for (uint32_t x = 0; x < width; ++x) {
            const int tile = ((tiles[x] + int(y / 150)) % 3) * 40;
            const int base[3] = {red[x] + tile, green, 180 - tile};
            for (int c = 0; c < 3; ++c) {
                state = state * 1103515245u + 12345u;
                *p++ = static_cast<uint8_t>(base[c] + int(state >> 28));
            }
        }
    }
    return rgb;
}

// A grey progressive scan script of 100 scans: the DC, each AC coefficient
// on its own to one bit short, then refined.
inline std::vector<jpeg_scan_info> HundredScans() {
    std::vector<jpeg_scan_info> scans;
    const auto add = [&](int ss, int se, int ah, int al) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.Ss = ss;
        scan.Se = se;
        scan.Ah = ah;
        scan.Al = al;
        scans.push_back(scan);
    };
    add(0, 0, 0, 0);
    for (int k = 1; k < 64; ++k) add(k, k, 0, 1);
    for (int k = 1; k < 36; ++k) add(k, k, 1, 0);
    add(36, 63, 1, 0);
    return scans;
}

// The encoded bytes of rows of 1 or 3 components (R, G, B), with the
// library's progression or a scan script of its own, and a restart marker
// every so many rows of blocks when asked.
inline std::string EncodeJpegPixels(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                    int components, bool progressive, bool arithmetic = false, int quality = 75,
                                    const std::vector<jpeg_scan_info>& script = {}, int restartRows = 0) {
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
    jpeg_set_quality(&compress, quality, TRUE);
    if (progressive) jpeg_simple_progression(&compress);
    if (!script.empty()) {
        compress.scan_info = script.data();
        compress.num_scans = static_cast<int>(script.size());
    }
    compress.arith_code = arithmetic ? TRUE : FALSE;
    compress.restart_in_rows = restartRows;
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < height) {
        JSAMPROW pointer =
            const_cast<JSAMPLE*>(pixels.data() + size_t{compress.next_scanline} * width * size_t(components));
        jpeg_write_scanlines(&compress, &pointer, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// The encoded bytes of a width x height picture of the plain pattern with 1 or 3 components.
inline std::string EncodeJpeg(uint32_t width, uint32_t height, int components, bool progressive,
                              bool arithmetic = false) {
    std::vector<uint8_t> pixels(size_t{width} * height * size_t(components));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(size_t{y} * width + x) * size_t(components) + size_t(c)] = JpegSample(x, y, c);
    return EncodeJpegPixels(pixels, width, height, components, progressive, arithmetic);
}

// A marker of the file: where its FF stands and its code.
struct JpegMarker {
    size_t offset;
    uint8_t code;
};

// The markers of the file in order, scan data skipped, restart markers too
// unless asked for.
inline std::vector<JpegMarker> JpegMarkers(const std::string& bytes, bool restarts = false) {
    std::vector<JpegMarker> markers;
    auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    size_t i = 2;
    while (i + 1 < bytes.size()) {
        if (restarts && at(i) == 0xFF && (at(i + 1) & 0xF8) == 0xD0) {
            markers.push_back({i, at(i + 1)});
            i += 2;
            continue;
        }
        if (at(i) != 0xFF || at(i + 1) == 0 || at(i + 1) == 0xFF || (at(i + 1) & 0xF8) == 0xD0) {
            ++i;  // scan data, a stuffed zero, fill or a restart marker
            continue;
        }
        markers.push_back({i, at(i + 1)});
        if (at(i + 1) == 0xD9 || i + 3 >= bytes.size()) break;
        i += 2 + at(i + 2) * 256u + at(i + 3);
    }
    return markers;
}

// The offset of the count-th (from 0) marker of a code, npos when none.
inline size_t JpegMarkerOffset(const std::string& bytes, uint8_t code, int count = 0) {
    for (const JpegMarker& marker : JpegMarkers(bytes))
        if (marker.code == code && count-- == 0) return marker.offset;
    return std::string::npos;
}

// The offset of the first frame header marker (SOF0 to SOF2, or SOF9 and
// SOF10 of arithmetic coding), 0 when none.
inline size_t JpegFrameOffset(const std::string& bytes) {
    for (size_t at = 2; at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF;) {
        const auto marker = static_cast<uint8_t>(bytes[at + 1]);
        if ((marker >= 0xC0 && marker <= 0xC2) || marker == 0xC9 || marker == 0xCA) return at;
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

// The bytes with the first scan's header and one byte of its data inserted
// count times before it: scans that run out of data at once.
inline std::string WithShortScans(const std::string& bytes, int count) {
    const auto [data, end] = FirstScanData(bytes);
    const size_t header = bytes.rfind("\xFF\xDA", data);
    std::string extra;
    for (int i = 0; i < count; ++i) extra += bytes.substr(header, data + 1 - header);
    return bytes.substr(0, header) + extra + bytes.substr(header);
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

// The bytes with count 0xFF fill bytes before each restart marker: padding
// the decoder skips without a word.
inline std::string WithFillBeforeRestarts(const std::string& bytes, size_t count) {
    std::string padded;
    size_t copied = 0;
    for (const JpegMarker& marker : JpegMarkers(bytes, true)) {
        if ((marker.code & 0xF8) != 0xD0) continue;
        padded.append(bytes, copied, marker.offset - copied).append(count, '\xFF');
        copied = marker.offset;
    }
    return padded.append(bytes, copied);
}

// The bytes with count empty restart intervals before the first scan's data
// (a multiple of 8, so the markers after keep their numbers), stray zero
// bytes in the last of them. A Huffman decoder makes up bits for each empty
// one, and the library reports them skipped at the next marker it looks for.
inline std::string WithEmptyRestartIntervals(const std::string& bytes, int count, size_t stray) {
    const size_t data = FirstScanData(bytes).first;
    std::string intervals;
    for (int i = 0; i < count; ++i) {
        if (i == count - 1) intervals.append(stray, '\0');
        intervals.append(1, '\xFF').append(1, static_cast<char>(0xD0 + i % 8));
    }
    return bytes.substr(0, data) + intervals + bytes.substr(data);
}

// The bytes without their end-of-image marker.
inline std::string WithoutJpegEnd(const std::string& bytes) { return bytes.substr(0, bytes.size() - 2); }

}  // namespace formatstest
