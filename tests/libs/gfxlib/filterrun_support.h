// Running one filter over 16-bit test images without the threaded manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/imageaccessor.h"
#include "base/ixaimage.h"
#include "libs/gfxlib/gfxfilter.h"
#include "libs/gfxlib/multithread.h"

namespace filtertest {

// A host with one image input. IsAborted becomes true once the poll count exceeds abortAfter, and
// the default of -1 never aborts.
class ImageHost : public GfxFilterHost {
public:
    ImageHost(const char* description, IxaImage* image) : GfxFilterHost(description), input(image, 0) {}
    ImageAccessor* GetInputAccessor(int32_t) override { return &input; }
    bool IsAborted() override { return abortAfter >= 0 && ++polls > abortAfter; }
    // Parameters are looked up by name; an unknown name gives -1, and the setters ignore that
    // index.
    void Set(const char* name, double value) { GetParams()->SetReal(GetParams()->Find(name), value); }
    void SetInt(const char* name, int32_t value) { GetParams()->SetInt(GetParams()->Find(name), value); }

    IxaImageAccessor input;
    int32_t abortAfter = -1;
    int32_t polls = 0;
};

// fill(x, y, c) supplies each channel of each pixel, written as 16-bit samples, so the format code
// must have 16-bit channels.
template <typename Fill>
std::unique_ptr<IxaImage> MakeImage(int32_t w, int32_t h, int32_t code, Fill fill) {
    auto image = std::make_unique<IxaImage>(w, h, PixelFormat::FromCode(code));
    const int32_t channels = image->GetFormat().GetChannelCount();
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->GetPixelAddress(0, y));
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < channels; ++c) row[x * channels + c] = static_cast<uint16_t>(fill(x, y, c));
    }
    return image;
}

// Reads one 16-bit channel sample with the same row layout that MakeImage writes.
inline uint16_t At(const IxaImage& image, int32_t x, int32_t y, int32_t c) {
    const int32_t channels = image.GetFormat().GetChannelCount();
    return reinterpret_cast<const uint16_t*>(image.GetPixelAddress(0, y))[x * channels + c];
}

// Runs a filter made by the factory over rect of an output of the given size
// (rows outside rect stay 0) in the input's format.
inline std::unique_ptr<IxaImage> RunFilter(GfxFilterFactory factory, ImageHost& host, int32_t outWidth,
                                     int32_t outHeight, IntRect rect = IntRect(), GfxFilter** keep = nullptr) {
    // A negative width selects the whole output.
    if (rect.width < 0) rect = IntRect(0, 0, outWidth, outHeight);
    const PixelFormat format = host.input.GetFormat();
    auto out = std::make_unique<IxaImage>(outWidth, outHeight, format);
    // Each row is cleared byte by byte, because the output starts with contents the tests must not
    // rely on.
    for (int32_t y = 0; y < outHeight; ++y)
        std::fill_n(out->GetPixelAddress(0, y), static_cast<size_t>(outWidth) * format.GetBytesPerPixel(), 0);
    IxaImageAccessor acc(out.get(), 0);
    // The filter is created with thread index -1 and then driven through SetUp, RunRows and
    // FinishRun in that order.
    GfxFilter* filter = factory(&host, -1);
    filter->SetUp(rect, outWidth, outHeight, format);
    filter->RunRows(&acc);
    filter->FinishRun();
    // With keep, the caller takes ownership of the filter and must delete it.
    if (keep)
        *keep = filter;
    else
        delete filter;
    return out;
}

// One filter over an image through the multi-threaded runs.
class ImageManager : public MultiThreadGfxFilterManager {
public:
    class Host : public MultiThreadGfxFilterHost {
    public:
        Host(ImageManager* m, const char* description, IxaImage* image)
            : MultiThreadGfxFilterHost(m, description), input(image, 0) {}
        ImageAccessor* GetInputAccessor(int32_t) override { return &input; }
        IxaImageAccessor input;
    };
    // desc parses the same description text the host gets, so GetDescription can return it for
    // every filter index.
    ImageManager(const char* description, GfxFilterFactory factory, IxaImage* image)
        : host(this, description, image), m_factory(factory) {
        desc.Parse(description);
    }
    MultiThreadGfxFilterHost* GetHost() override { return &host; }
    // Each call builds a fresh filter from the factory for that thread, and DeleteFilter frees it
    // again.
    GfxFilter* CreateFilter(MultiThreadGfxFilterHost* h, int32_t, int32_t thread) override {
        return m_factory(h, thread);
    }
    const FilterDescription* GetDescription(int32_t) override { return &desc; }
    void DeleteFilter(int32_t, GfxFilter* filter) override { delete filter; }
    // Aborts after abortAfter polls (never when negative).
    bool IsAborted() override { return abortAfter >= 0 && ++polls > abortAfter; }
    // Progress reports are discarded.
    void SetProgress(double, int32_t) override {}

    FilterDescription desc;
    Host host;
    // polls is atomic so that IsAborted calls from several worker threads each count.
    std::atomic<int32_t> polls{0};
    int32_t abortAfter = -1;

private:
    GfxFilterFactory m_factory;
};

}  // namespace filtertest
