// The host's own reading of an image file: the pixels in the file's own
// colour model and depth, and its ICC profile, Exif, IPTC and XMP in the
// forms the editor hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/memroutines.h"
#include "host/standinhost.h"

enum class HostModel { Gray, Rgb, Cmyk, Lab };

// Picture memory that is zero on demand: a file that declares a huge picture
// and breaks off early costs only the rows it held. Growing by resize leaves
// the new bytes as the system gave them (zero), never fills them.
template <typename T>
struct ZeroOnDemandAllocator {
    using value_type = T;
    ZeroOnDemandAllocator() = default;
    template <typename U>
    ZeroOnDemandAllocator(const ZeroOnDemandAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        void* p = n <= SIZE_MAX / sizeof(T) ? MemAllocZeroed(n * sizeof(T)) : nullptr;
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { MemFree(p); }
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroOnDemandAllocator<U>&) const noexcept { return true; }
};
using HostSamples = std::vector<uint8_t, ZeroOnDemandAllocator<uint8_t>>;

// A picture as the host holds it: samples of 8 or 16 bits (in the machine's
// byte order), the channels of a pixel side by side, rows back to back.
// CMYK samples are ink amounts (0 none); Lab 8 holds L x 255 / 100 and
// a + 128, b + 128; Lab 16 holds L x 65535 / 100 and a x 256 + 32768,
// b x 256 + 32768. Steps that rearrange pixels work on BytesPerPixel units.
struct HostSourceImage {
    int32_t width = 0;
    int32_t height = 0;
    HostModel model = HostModel::Rgb;
    int32_t bits = 8;
    HostSamples samples;
    double xResolution = 72;
    double yResolution = 72;
    std::string name;
    std::vector<uint8_t> iccProfile, exif, iptc, xmp;

    int32_t Channels() const { return model == HostModel::Gray ? 1 : model == HostModel::Cmyk ? 4 : 3; }
    int32_t BytesPerPixel() const { return Channels() * bits / 8; }
    size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel()); }
    // Sample i of the whole picture (channels of pixel 0, then pixel 1, ...).
    uint32_t Sample(size_t i) const {
        if (bits == 8) return samples[i];
        uint16_t v;
        std::memcpy(&v, samples.data() + 2 * i, 2);
        return v;
    }
};

// A picture of width x height pixels of R, G, B bytes.
HostSourceImage HostRgbPicture(const uint8_t* rgb, int32_t width, int32_t height);

// Reads the file through the registered codecs (the caller registers them
// and holds the toolkit's initialisation). False with a message on failure.
bool ReadHostSourceImage(const std::string& path, HostSourceImage& image, std::string* error);

// The Exif block, IPTC records and XMP packet of a carrier's parts; a part
// that cannot be encoded stays empty.
void EncodeHostMetadata(const struct ExivMetadataBlock& block, std::vector<uint8_t>& exif,
                        std::vector<uint8_t>& iptc, std::vector<uint8_t>& xmp);
