/*
 * Tests the graphics library registry and the filter manager that runs its filters. The registry
 * is filled while at least one TestJob holds it and emptied when the last one goes; its records,
 * default texts and parameter texts are checked entry by entry. A FilterHost decodes encoded
 * images through the registered readers and loads them framed or rescaled. Stress tests run the
 * test scaler through apFilterManager with several thread counts and row budgets into
 * OrderedOutput, which counts any row written out of order, partly or concurrently, and compare
 * the rows with a nearest-neighbour enlargement computed here.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "common/gfxlibinterface/filtermanager.h"
#include "formats/bmp.h"
#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/testscaler.h"
#include "tests/base/functionthread.h"
#include "tests/common/test_doubles.h"
#include "tests/formats/fake_codecs.h"

using testdoubles::TestJob;

namespace {

TEST(GfxLibraryTest, JobsStartAndReleaseTheRegistry) {
    // The count starts at 0 only if no earlier test left a job alive.
    ASSERT_EQ(apGfxLibrary::GetRegisteredCount(), 0);
    auto first = std::make_unique<TestJob>(false);
    auto second = std::make_unique<TestJob>(false);
    EXPECT_EQ(apGfxLibrary::GetRegisteredCount(), 8);
    EXPECT_EQ(apGfxLibrary::GetReferenceCount(), 2);
    // Dropping one of two jobs keeps all eight records; only the last release empties the registry
    // and its default texts.
    first.reset();
    EXPECT_EQ(apGfxLibrary::GetRegisteredCount(), 8);
    EXPECT_NE(apGfxLibrary::GetRecord(7), nullptr);
    second.reset();
    EXPECT_EQ(apGfxLibrary::GetRegisteredCount(), 0);
    EXPECT_EQ(apGfxLibrary::GetRecord(0), nullptr);
    EXPECT_EQ(apGfxLibrary::GetDefaultTexts().Count(), 0);
    // A new job after the release fills the registry again.
    TestJob third(false);
    EXPECT_EQ(apGfxLibrary::GetRegisteredCount(), 8);
}

TEST(GfxLibraryTest, RecordsAndDefaultTexts) {
    TestJob job(false);
    const struct {
        int32_t number;
        int32_t id;
        const char* name;
    } records[] = {{0, 0xD008, "Nearest neighbour scaling"}, {1, 0xA005, "Tessel XL scaling"},
                   {2, 0xA007, "Adaptive Scaling"},          {3, 0xA001, "DownSampler"},
                   {4, 0xA002, "Tessel Max"},                {5, 0xA003, "Film Grain"},
                   {6, 0xA004, ""},                          {7, 0xA00A, "Reduce Jpeg Artifacts"}};
    // Each record has one input, and only the first two carry the over-partition flag.
    for (const auto& r : records) {
        const FilterDescription* d = apGfxLibrary::GetRecord(r.number);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->id, r.id);
        EXPECT_EQ(d->name, r.name);
        EXPECT_EQ(d->GetInputCount(), 1);
        EXPECT_EQ(d->flags, r.number <= 1 ? kFilterOverPartition : 0u);
    }
    // Two descriptions stay out of the registry.
    for (const auto& [text, id, name] : {std::tuple{kUnsharpMaskingDescription, 0xA009, "Unsharp Masking"},
                                         std::tuple{kAdaptiveDuplicatorDescription, 0xA008, "Adaptive Duplicator"}}) {
        const FilterDescription d(text);
        EXPECT_EQ(d.id, id);
        EXPECT_EQ(d.name, name);
        EXPECT_EQ(d.GetInputCount(), 1);
        // Neither id appears among the registered records.
        for (int32_t i = 0; i < apGfxLibrary::GetRegisteredCount(); ++i) EXPECT_NE(apGfxLibrary::GetRecord(i)->id, id);
    }
    // Default texts are indexed like the records, one name=value line per parameter; record 6 has
    // none.
    const Strings& defaults = apGfxLibrary::GetDefaultTexts();
    EXPECT_EQ(defaults[7], "Amount=30");
    EXPECT_EQ(defaults[5], "Xoffset=0\nYoffset=0\nFilm Grain=25");
    EXPECT_EQ(defaults[1],
              "sourceX=0\nsourceY=0\nsourceWidth=0\nsourceHeight=0\ndestX=0\ndestY=0\ndestWidth=0\ndestHeight=0\n"
              "sharpness=0\nedgeBoost=0\ndetailBoost=0\nskinFilter=1");
    EXPECT_EQ(defaults[6], "");
    EXPECT_EQ(defaults[0],
              "posterize=0\nShowThreads=0\nsourceX=0\nsourceY=0\nsourceWidth=0\nsourceHeight=0\ndestX=0\ndestY=0\n"
              "destWidth=0\ndestHeight=0\nslow=0\nRandomDelays=0");
    EXPECT_EQ(defaults[2],
              "Type=Old\nsourceX=0\nsourceY=0\nsourceWidth=0\nsourceHeight=0\ndestX=0\ndestY=0\ndestWidth=0\n"
              "destHeight=0");
    EXPECT_EQ(defaults[4],
              "sourceX=0\nsourceY=0\nsourceWidth=0\nsourceHeight=0\ndestX=0\ndestY=0\ndestWidth=0\ndestHeight=0\n"
              "Reduce Artifacts=25\nSharpness=100\nIntensity=0\nRadius=0\nFilm Grain=0");
    EXPECT_EQ(apGfxLibrary::GetParamsTexts()[7], "double Amount; max=100; def=30;");
    EXPECT_EQ(apGfxLibrary::GetParamsTexts()[1],
              "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
              "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; int "
              "destWidth; min=0; max=-1; int destHeight; min=0; max=-1;double sharpness; min=0; max=1.5;double "
              "edgeBoost; min=0; max=1;double detailBoost; min=0; max=1;bool skinFilter; def=true;");
}

// A host with no inputs, enough for creating filters and loading descriptions.
class InputHost : public GfxFilterHost {
public:
    ImageAccessor* GetInputAccessor(int32_t) override { return nullptr; }
};

TEST(GfxLibraryTest, CreateFilterUsesTheRegisteredFactory) {
    TestJob job(false);
    apGfxLibrary* handle = job.GetGfxLibrary();
    InputHost host;
    // Number 8 is past the eight records, so nothing is created.
    EXPECT_EQ(apGfxLibrary::CreateFilter(handle, &host, 8, -1), nullptr);
    // Record 0 creates a SimpleScaler bound to the host and to the thread index passed.
    GfxFilter* f = apGfxLibrary::CreateFilter(handle, &host, 0, 3);
    ASSERT_NE(dynamic_cast<SimpleScaler*>(f), nullptr);
    EXPECT_EQ(f->GetHost(), &host);
    EXPECT_EQ(f->GetThreadIndex(), 3);
    apGfxLibrary::DeleteFilter(handle, f);
    // Deleting a null filter must go through without failing.
    apGfxLibrary::DeleteFilter(handle, nullptr);

    apGfxLibrary::LoadDescription(handle, &host, 0);
    ASSERT_NE(host.GetDescription(), nullptr);
    EXPECT_EQ(host.GetDescription()->id, 0xD008);
    EXPECT_EQ(host.GetDescription()->flags, 0x20u);
    // RandomDelays is index 11, its place last among the twelve lines of record 0's default text.
    EXPECT_EQ(host.GetParams()->Find("RandomDelays"), 11);
}

TEST(GfxLibraryTest, ManagerProgressAndHostLink) {
    TestJob job(false);
    apFilterManager manager(job.GetGfxLibrary(), &job);
    double fraction = -1;
    int32_t rows = -1;
    // A new manager reports no progress; either output pointer may be null and is then skipped.
    manager.GetProgress(&fraction, &rows);
    EXPECT_EQ(fraction, 0.0);
    EXPECT_EQ(rows, 0);
    manager.SetProgress(0.25, 7);
    manager.GetProgress(nullptr, &rows);
    manager.GetProgress(&fraction, nullptr);
    EXPECT_EQ(fraction, 0.25);
    EXPECT_EQ(rows, 7);
    {
        // Constructing a host registers it with the manager, and its destruction unregisters it.
        FilterHost host(&manager, nullptr);
        EXPECT_EQ(manager.GetHost(), &host);
        EXPECT_FALSE(host.IsBufferedWholeImage());
        EXPECT_EQ(host.GetDescription(), nullptr);
    }
    EXPECT_EQ(manager.GetHost(), nullptr);
    EXPECT_FALSE(manager.IsAborted());
    // The job's abort shows through the manager.
    job.Abort();
    EXPECT_TRUE(manager.IsAborted());
}

// A 3 x 2 24-bit BMP (rows bottom-up, padded to 4 bytes) of the given
// 0xRRGGBB pixels, top row first.
std::vector<uint8_t> SmallBmp(const uint32_t (&pixels)[2][3]) {
    // 54 header bytes, then two rows of 3 x 3 = 9 pixel bytes, each padded to 12.
    std::vector<uint8_t> b(54 + 2 * 12, 0);
    const auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Standard BMP header fields: file size at 2, pixel offset at 10, info header size 40 at 14,
    // width and height at 18 and 22, one plane at 26 and 24 bits per pixel at 28.
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 3);
    put32(22, 2);
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Row y is stored as row 1 - y because BMP rows run bottom-up, and channels go blue,
            // green, red.
            uint8_t* p = &b[54 + (1 - y) * 12 + x * 3];
            p[0] = static_cast<uint8_t>(pixels[y][x]);
            p[1] = static_cast<uint8_t>(pixels[y][x] >> 8);
            p[2] = static_cast<uint8_t>(pixels[y][x] >> 16);
        }
    return b;
}

TEST(GfxLibraryTest, TheHostDecodesEncodedImagesThroughTheReaders) {
    formatstest::CodecTestScope codecs;
    RegisterFormatCodec(CreateBmpCodec);
    const uint32_t pixels[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0x123456, 0xFFFFFF, 0x000000}};
    const std::vector<uint8_t> bmp = SmallBmp(pixels);
    FilterHost host(nullptr, nullptr);

    // Decoded pixels come back opaque, 0xFF alpha over each 0xRRGGBB.
    std::unique_ptr<IxaImage> decoded(host.DecodeImage(bmp.data(), static_cast<uint32_t>(bmp.size())));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->GetWidth(), 3);
    EXPECT_EQ(decoded->GetHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(decoded->GetPixelArgb32(x, y), 0xFF000000u | pixels[y][x]) << x << "," << y;

    // Through the host's loading: with the byte count in front, in 32-bit
    // ARGB, rescaled when asked.
    std::vector<uint8_t> framed(4 + bmp.size());
    const auto count = static_cast<uint32_t>(bmp.size());
    // The byte count goes in front in host byte order.
    std::memcpy(framed.data(), &count, 4);
    std::memcpy(framed.data() + 4, bmp.data(), bmp.size());
    // With a byte count of 0 the loader reads the count from the first four bytes instead.
    std::unique_ptr<IxaImage> loaded(host.LoadImage(framed.data(), 0, 0, 0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->GetFormat().Is(22));
    // The top-right pixel was 0x0000FF, so it reads back as opaque 0xFF0000FF.
    EXPECT_EQ(loaded->GetPixel(2, 0), 0xFF0000FFu);
    // Asking for width 6 and height 0 rescales to 6 wide and keeps the height of 2.
    std::unique_ptr<IxaImage> wide(host.LoadImage(bmp.data(), 6, 0, count));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetWidth(), 6);
    EXPECT_EQ(wide->GetHeight(), 2);

    // Bytes no reader takes, or cut short: nothing decoded, the white default.
    const char junk[] = "not an image";
    EXPECT_EQ(host.DecodeImage(junk, sizeof junk), nullptr);
    // 30 bytes cut the 54-byte header short.
    EXPECT_EQ(host.DecodeImage(bmp.data(), 30), nullptr);
    // On failure LoadImage gives a white 256-wide image, not null.
    std::unique_ptr<IxaImage> white(host.LoadImage(junk, 0, 0, sizeof junk));
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->GetWidth(), 256);
    EXPECT_EQ(white->GetPixel(10, 10), 0xFFFFFFFFu);
}

// Whole rows, strictly in order, one call at a time.
class OrderedOutput : public ImageAccessor {
public:
    // The image is zeroed so rows never written compare as 0 in ExpectEnlargement.
    OrderedOutput(int32_t width, int32_t height, const PixelFormat& format)
        : m_width(width), m_height(height), image(width, height, format) {
        SetFormat(format);
        std::memset(image.GetBits(), 0, static_cast<size_t>(image.GetStride()) * height);
    }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void*) override {
        // busy counts writers inside the call; any value other than 0 on entry means two writes
        // overlapped.
        if (busy.fetch_add(1) != 0) ++errors;
        // Each call must be a whole row and the next one in order, as counted by rows.
        if (x != 0 || width != m_width || y != rows.load()) ++errors;
        if (y >= 0 && y < m_height)
            std::memcpy(image.GetPixelAddress(0, y), source,
                        static_cast<size_t>(width) * GetFormat().GetBytesPerPixel());
        // onRow runs before rows is advanced, so at row 40 the count still reads 40.
        if (onRow) onRow(y);
        rows.fetch_add(1);
        busy.fetch_sub(1);
    }
    int32_t m_width, m_height;
    IxaImage image;
    std::atomic<int32_t> rows{0}, errors{0}, busy{0};
    std::function<void(int32_t)> onRow;
};

// The source: 16-bit RGB with a distinct value per pixel and channel.
void FillSource(IxaImage& image) {
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.GetPixelAddress(0, y));
        for (int32_t x = 0; x < image.GetWidth(); ++x)
            for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint16_t>(x * 7 + y * 131 + c * 4099);
    }
}

// Rows 0 .. rows - 1 equal a direct nearest-neighbour enlargement; the rest untouched.
void ExpectEnlargement(const IxaImage& source, const OrderedOutput& out, int32_t rows) {
    const int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = out.m_width, dh = out.m_height;
    for (int32_t y = 0; y < dh; ++y) {
        const auto* o = reinterpret_cast<const uint16_t*>(out.image.GetPixelAddress(0, y));
        // The floor of y x sh / dh picks the source row; e.g. y = 189 of 190 from 61 rows gives
        // 11529 / 190 = 60.68, row 60.
        const int32_t sy = static_cast<int32_t>(static_cast<double>(y) * sh / dh);
        const auto* s = reinterpret_cast<const uint16_t*>(source.GetPixelAddress(0, sy));
        for (int32_t x = 0; x < dw; ++x) {
            const int32_t sx = static_cast<int32_t>(static_cast<double>(x) * sw / dw);
            for (int32_t c = 0; c < 3; ++c) {
                const uint16_t expected = y < rows ? s[3 * sx + c] : 0;
                if (o[3 * x + c] != expected) {
                    // Stops at the first mismatch so one bad image gives one failure.
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
                    return;
                }
            }
        }
    }
}

struct Pass {
    // Members are built in declaration order (input, manager, host, out), so the host links to a
    // manager that already exists.
    Pass(TestJob& job, IxaImage& source, int32_t dw, int32_t dh, int32_t threads, int32_t windowRows)
        : input(&source, 0), manager(job.GetGfxLibrary(), &job), host(&manager, &input),
          out(dw, dh, PixelFormat::FromCode(25)) {
        // Loads the test scaler's description into the host, then writes the source and
        // destination sizes into its parameters.
        apGfxLibrary::LoadDescription(job.GetGfxLibrary(), &host, kGfxTestScaler);
        FilterParams* p = host.GetParams();
        p->SetReal(p->Find("sourceWidth"), source.GetWidth());
        p->SetReal(p->Find("sourceHeight"), source.GetHeight());
        p->SetReal(p->Find("destWidth"), dw);
        p->SetReal(p->Find("destHeight"), dh);
        manager.SetThreadCount(threads);
        // The budget is windowRows output rows of dw pixels at 6 bytes each, three 16-bit
        // channels.
        manager.SetRowBudget(int64_t{windowRows} * dw * 6);
    }
    bool Run() { return manager.Run(kGfxTestScaler, &out, IntRect(0, 0, out.m_width, out.m_height)); }
    IxaImageAccessor input;
    apFilterManager manager;
    FilterHost host;
    OrderedOutput out;
};

TEST(GfxLibraryStressTest, TestScalerEqualsNearestNeighbour) {
    TestJob job(false);
    IxaImage source(97, 61, PixelFormat::FromCode(25));
    FillSource(source);
    // Every thread count runs against a narrow and a wide output, with windows of 1 row, 3 rows
    // and more than the whole image.
    for (int32_t threads : {1, 2, 3, 8})
        for (int32_t dw : {301, 1017})
            for (int32_t window : {1, 3, 100000}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, width " << dw << ", window " << window);
                Pass pass(job, source, dw, 190, threads, window);
                ASSERT_TRUE(pass.Run());
                EXPECT_EQ(pass.out.rows.load(), 190);
                EXPECT_EQ(pass.out.errors.load(), 0);
                int32_t rows = 0;
                pass.manager.GetProgress(nullptr, &rows);
                // The single-thread row count is left unchecked; the abort test shows it may trail
                // the written rows by one.
                if (threads > 1) {
                    EXPECT_EQ(rows, 190);
                }
                ExpectEnlargement(source, pass.out, 190);
            }
}

TEST(GfxLibraryStressTest, SlowRowsAndRandomDelays) {
    TestJob job(false);
    IxaImage source(40, 10, PixelFormat::FromCode(25));
    FillSource(source);
    for (int32_t threads : {2, 3}) {
        Pass pass(job, source, 160, 20, threads, 100000);
        FilterParams* p = pass.host.GetParams();
        // Under these settings the test checks only that writes stay whole, ordered and correct.
        p->SetInt(p->Find("slow"), 2);
        p->SetInt(p->Find("RandomDelays"), 1);
        ASSERT_TRUE(pass.Run());
        EXPECT_EQ(pass.out.errors.load(), 0);
        ExpectEnlargement(source, pass.out, 20);
    }
}

TEST(GfxLibraryStressTest, AbortFromTheJobLeavesAnExactPrefix) {
    IxaImage source(50, 100, PixelFormat::FromCode(25));
    FillSource(source);
    for (int32_t threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        TestJob job(false);
        Pass pass(job, source, 200, 400, threads, 100000);
        FilterParams* p = pass.host.GetParams();
        // Slow enough that the run cannot finish before the poll sees the abort.
        p->SetInt(p->Find("slow"), 4);
        // The abort comes from the output callback at row 40, and the run must still leave a clean
        // prefix: more than 40 rows, fewer than 400, each correct.
        pass.out.onRow = [&](int32_t y) {
            if (y == 40) job.Abort();
        };
        // Run returns true for an aborted run as well.
        EXPECT_TRUE(pass.Run());
        const int32_t written = pass.out.rows.load();
        EXPECT_GT(written, 40);
        EXPECT_LT(written, 400);
        EXPECT_EQ(pass.out.errors.load(), 0);
        int32_t rows = -1;
        pass.manager.GetProgress(nullptr, &rows);
        // With one thread the progress may lag the writes by one row; with more it must match
        // exactly.
        if (threads == 1)
            EXPECT_TRUE(rows == written || rows == written - 1) << rows << " of " << written;
        else
            EXPECT_EQ(rows, written);
        // Rows past the prefix must still be zero.
        ExpectEnlargement(source, pass.out, written);
    }
}

}  // namespace
