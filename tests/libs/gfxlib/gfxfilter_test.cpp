/*
 * Drives GfxFilter through its run protocol with a host and a filter that record every call, then
 * checks the host's shared and named image stores and the scan-line cache. RunPart sets a part
 * index and calls SetUp, RunRows and FinishRun in order, and the tests compare the host's log with
 * the expected sequence of sourcerect, prepare, progress, row, partdone and finish entries. The
 * image stores are process-wide, so each host test releases every image it takes. The named-image
 * test also requires that no host is alive when it starts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/datafilesys.h"
#include "libs/gfxlib/gfxfilter.h"
#include "tests/base/functionthread.h"

namespace {

// Declares source and destination rectangle parameters, all unbounded (max below min); the scaler
// test sets them by name.
const char* const kOneInput = "\x01" "id" "\x02" "0x77" "\x01" "params" "\x02"
                              "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1;"
                              "double sourceWidth; min=0; max=-1; double sourceHeight; min=0; max=-1;"
                              "int destX; min=0; max=-1; int destY; min=0; max=-1;"
                              "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1;";

// Counts passes begun and ended.
class PassCountingAccessor : public IxaImageAccessor {
public:
    using IxaImageAccessor::IxaImageAccessor;
    void BeginPass(const IntRect& area, const void* client) override {
        ++begun;
        // Keeping the area of the latest pass lets tests check how the filter grew its source
        // rectangle.
        lastArea = area;
        IxaImageAccessor::BeginPass(area, client);
    }
    void EndPass(const void* client) override {
        ++ended;
        IxaImageAccessor::EndPass(client);
    }
    int begun = 0, ended = 0;
    IntRect lastArea;
};

class RecordingHost : public GfxFilterHost {
public:
    explicit RecordingHost(bool buffered, const char* description = kOneInput)
        : GfxFilterHost(description), input(&inputImage, 0) {
        // This setting decides whether an image-only filter draws into a separate raster (true) or
        // straight into the output accessor (false), as the two ImageOnly tests show.
        SetBufferedWholeImage(buffered);
    }
    ImageAccessor* GetInputAccessor(int32_t) override { return &input; }
    // The first abortAfter checks pass and the next one aborts, so abortAfter 0 aborts at the very
    // first check.
    bool IsAborted() override { return abortAfter >= 0 && abortChecks++ >= abortAfter; }
    void SetProgress(int32_t part, float fraction, int32_t rows) override {
        log.push_back("progress " + std::to_string(part) + " " + std::to_string(fraction) + " " +
                      std::to_string(rows));
    }
    void PartDone(int32_t part) override { log.push_back("partdone " + std::to_string(part)); }

    IxaImage inputImage{8, 8, PixelFormat::FromCode(22)};
    PassCountingAccessor input;
    std::vector<std::string> log;
    int abortAfter = -1;
    int abortChecks = 0;
};

// Logs every call of the run protocol; either writes rows itself or only
// renders whole images.
class RecordingFilter : public GfxFilter {
public:
    explicit RecordingFilter(bool imageOnly) : m_imageOnly(imageOnly) {}
    void Initialize() override { Log("initialize"); }
    void Prepare() override { Log("prepare"); }
    void Finish() override { Log("finish"); }
    void GetSourceRect(IntRect& r, int32_t input) override {
        Log("sourcerect " + std::to_string(input));
        // Grows the rectangle by one pixel on each side: the 8 x 1 part at row 2 asks for (-1, 1,
        // 10, 3).
        r.Inflate(1, 1, 1, 1);
    }
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override {
        Log("row " + std::to_string(y));
        if (m_imageOnly) {
            // The base ProcessRow is what leads to the ProcessImage call seen in the image-only
            // logs.
            GfxFilter::ProcessRow(x, y, width, output);
            return;
        }
        auto* row = static_cast<uint32_t*>(output->GetRowBuffer(x, y, width, this));
        // Each pixel has alpha FF, its row in bits 8 and up and its column in the low byte,
        // matching Expected.
        for (int32_t i = 0; i < width; ++i) row[i] = 0xFF000000u | static_cast<uint32_t>((y << 8) | (x + i));
        output->CommitRow(this);
    }
    void ProcessImage(ImageAccessor* output) override {
        Log("image");
        imageTargets.push_back(output);
        imageSizes.push_back({output->GetWidth(), output->GetHeight()});
        // Writes every row of the rectangle in output coordinates.
        for (int32_t y = m_rect.y; y < m_rect.Bottom(); ++y) {
            auto* row = static_cast<uint32_t*>(output->GetRowBuffer(m_rect.x, y, m_rect.width, this));
            for (int32_t i = 0; i < m_rect.width; ++i)
                row[i] = 0xFF000000u | static_cast<uint32_t>((y << 8) | (m_rect.x + i));
            output->CommitRow(this);
        }
    }
    // Assumes the attached host is a RecordingHost.
    void Log(const std::string& s) { static_cast<RecordingHost*>(m_host)->log.push_back(s); }

    std::vector<ImageAccessor*> imageTargets;
    std::vector<std::pair<int32_t, int32_t>> imageSizes;

private:
    bool m_imageOnly;
};

// Initialize runs here once per filter, so only the first part's log starts with "initialize";
// tests that don't check it clear the log afterwards.
std::unique_ptr<RecordingFilter> MakeFilter(RecordingHost& host, bool imageOnly) {
    auto f = std::make_unique<RecordingFilter>(imageOnly);
    f->Attach(&host, -1);
    f->Initialize();
    return f;
}

void RunPart(GfxFilter& f, int32_t part, const IntRect& r, ImageAccessor& out) {
    // The part index set here is the number reported in the progress and partdone entries.
    f.SetPartIndex(part);
    f.SetUp(r, out.GetWidth(), out.GetHeight(), out.GetFormat());
    f.RunRows(&out);
    f.FinishRun();
}

uint32_t Expected(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>((y << 8) | x); }

TEST(GfxFilterTest, RecordsTheProtocolOverTwoParts) {
    RecordingHost host(true);
    IxaImage outImage(8, 8, PixelFormat::FromCode(22));
    IxaImageAccessor out(&outImage, 0);
    auto f = MakeFilter(host, false);
    RunPart(*f, 0, IntRect(0, 0, 8, 2), out);
    RunPart(*f, 1, IntRect(0, 2, 8, 1), out);
    // Progress comes before each row with the fraction done and the row count, then once more at
    // 1.0. Each part repeats sourcerect, prepare, partdone and finish, while initialize appears
    // only once.
    const std::vector<std::string> expected = {
        "initialize",       "sourcerect 0",     "prepare",   "progress 0 0.000000 0", "row 0",
        "progress 0 0.500000 1", "row 1",        "progress 0 1.000000 2", "partdone 0", "finish",
        "sourcerect 0",     "prepare",          "progress 1 0.000000 0", "row 2", "progress 1 1.000000 1",
        "partdone 1",       "finish"};
    EXPECT_EQ(host.log, expected);
    // Each part begins one input pass and ends it.
    EXPECT_EQ(host.input.begun, 2);
    EXPECT_EQ(host.input.ended, 2);
    EXPECT_EQ(host.input.lastArea, IntRect(-1, 1, 10, 3));
    EXPECT_EQ(outImage.GetPixel(5, 2), Expected(5, 2));
}

TEST(GfxFilterTest, EmptyRectangleReportsDoneOnce) {
    RecordingHost host(true);
    IxaImage outImage(4, 4, PixelFormat::FromCode(22));
    IxaImageAccessor out(&outImage, 0);
    auto f = MakeFilter(host, false);
    host.log.clear();
    RunPart(*f, 0, IntRect(0, 0, 4, 0), out);
    // An empty rectangle still reports full progress with zero rows before partdone.
    const std::vector<std::string> expected = {"sourcerect 0", "prepare", "progress 0 1.000000 0", "partdone 0",
                                               "finish"};
    EXPECT_EQ(host.log, expected);
}

TEST(GfxFilterTest, ImageOnlyFilterUnderAnUnbufferedHostRendersIntoTheOutput) {
    RecordingHost host(false);
    IxaImage outImage(6, 6, PixelFormat::FromCode(22));
    IxaImageAccessor out(&outImage, 0);
    auto f = MakeFilter(host, true);
    host.log.clear();
    RunPart(*f, 0, IntRect(1, 2, 4, 3), out);
    // Without buffering, the first row request calls ProcessImage once on the real output, and the
    // rectangle's other two rows are never logged.
    const std::vector<std::string> expected = {"sourcerect 0", "prepare", "progress 0 0.000000 0", "row 2",
                                               "image",        "partdone 0", "finish"};
    EXPECT_EQ(host.log, expected);
    ASSERT_EQ(f->imageTargets.size(), 1u);
    EXPECT_EQ(f->imageTargets[0], &out);
    // (4, 4) lies inside the rectangle and was drawn by ProcessImage directly.
    EXPECT_EQ(outImage.GetPixel(4, 4), Expected(4, 4));
}

TEST(GfxFilterTest, ImageOnlyFilterUnderABufferedHostServesRowsFromARaster) {
    RecordingHost host(true);
    IxaImage outImage(10, 10, PixelFormat::FromCode(22));
    outImage.Fill(0, 0);
    IxaImageAccessor out(&outImage, 0);
    auto f = MakeFilter(host, true);
    // With buffering, each part renders again into a raster that is not the output, and only the
    // part's rows (4 + 2) are copied out; the pixels outside them stay 0.
    RunPart(*f, 0, IntRect(2, 3, 5, 4), out);
    RunPart(*f, 1, IntRect(2, 7, 5, 2), out);
    ASSERT_EQ(f->imageTargets.size(), 2u);
    EXPECT_NE(f->imageTargets[0], &out);
    // The raster is addressed in output coordinates while the filter draws.
    EXPECT_EQ(f->imageSizes[0], std::make_pair(10, 10));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
            EXPECT_EQ(outImage.GetPixel(x, y), inside ? Expected(x, y) : 0u) << x << "," << y;
        }
    int rows = 0;
    // rfind starting at position 0 is a prefix test.
    for (const std::string& s : host.log) rows += s.rfind("row ", 0) == 0;
    EXPECT_EQ(rows, 6);
}

TEST(GfxFilterTest, AbortBeforeTheFirstRowWritesNothingAndEndsPasses) {
    RecordingHost host(true);
    // The first check aborts before any row, so there is no progress or row entry, yet partdone
    // and finish still run.
    host.abortAfter = 0;
    IxaImage outImage(4, 4, PixelFormat::FromCode(22));
    outImage.Fill(0, 0);
    IxaImageAccessor out(&outImage, 0);
    auto f = MakeFilter(host, false);
    host.log.clear();
    RunPart(*f, 0, IntRect(0, 0, 4, 4), out);
    const std::vector<std::string> expected = {"sourcerect 0", "prepare", "partdone 0", "finish"};
    EXPECT_EQ(host.log, expected);
    // The pass begun for the part is still ended, leaving no open pass.
    EXPECT_EQ(host.input.begun, host.input.ended);
    EXPECT_EQ(host.input.GetPassCount(), 0);
    EXPECT_EQ(outImage.GetPixel(0, 0), 0u);
}

TEST(GfxFilterTest, ScalerMapsRectanglesThroughItsParameters) {
    RecordingHost host(true);
    FilterParams* p = host.GetParams();
    p->SetReal(p->Find("sourceWidth"), 100);
    p->SetReal(p->Find("sourceHeight"), 50);
    p->SetInt(p->Find("destWidth"), 400);
    p->SetInt(p->Find("destHeight"), 200);
    GfxScalerFilter s;
    s.Attach(&host, -1);
    // Scales by sourceWidth/destWidth = 100/400 and sourceHeight/destHeight = 50/200, so (40, 20,
    // 8, 4) maps to (10, 5, 2, 1).
    EXPECT_EQ(s.MapRect(IntRect(40, 20, 8, 4)), DoubleRect(10.0, 5.0, 2.0, 1.0));
    p->SetReal(p->Find("sourceX"), 3);
    p->SetInt(p->Find("destY"), 4);
    // sourceX is added after scaling (40/4 + 3 = 13), while destY is subtracted before it ((20 -
    // 4)/4 = 4).
    EXPECT_EQ(s.MapRect(IntRect(40, 20, 8, 4)), DoubleRect(13.0, 4.0, 2.0, 1.0));
}

TEST(CustomScanLineCacheTest, HitsRefillsAndEvictsTheOldest) {
    // Two lines at 4 bytes per pixel. GetLine queues a fill job whenever the line it returns does
    // not already hold the requested span.
    CustomScanLineCache cache(4, 2);
    int32_t jobs = 0;
    uint8_t* wide = cache.GetLine(0, 5, 10);
    ASSERT_NE(cache.GetFillJobs(&jobs), nullptr);
    EXPECT_EQ(jobs, 1);
    cache.ClearFillJobs();
    // Held with a wider span: no fill job, a pointer into the line.
    EXPECT_EQ(cache.GetLine(2, 5, 4), wide + 8);
    EXPECT_EQ(cache.GetFillJobs(&jobs), nullptr);
    EXPECT_EQ(jobs, 0);
    // A span the held line does not cover: refilled in place.
    uint8_t* shifted = cache.GetLine(4, 5, 8);
    EXPECT_EQ(shifted, wide);
    const CustomScanLineCache::FillJob* job = cache.GetFillJobs(&jobs);
    ASSERT_EQ(jobs, 1);
    // The fill job covers exactly the new span.
    EXPECT_EQ(job->x, 4);
    EXPECT_EQ(job->width, 8);
    cache.ClearFillJobs();
    // Rows 6 then 7 with two lines: 7 takes the line of row 5 (filled longest ago).
    uint8_t* row6 = cache.GetLine(0, 6, 8);
    EXPECT_NE(row6, wide);
    EXPECT_EQ(cache.GetLine(0, 7, 8), wide);
    // Row 6 is still held, so it comes back without taking a new line.
    EXPECT_EQ(cache.GetLine(0, 6, 8), row6);
    cache.ClearFillJobs();

    // Requesting three rows at once grows the cache to three lines, and each one needs a fill.
    uint8_t** rows = cache.GetLines(0, 10, 3, 4);
    EXPECT_EQ(cache.GetLineCount(), 3);
    cache.GetFillJobs(&jobs);
    EXPECT_EQ(jobs, 3);
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_NE(rows[1], rows[2]);
    // Changing the pixel size drops every line and every pending job.
    cache.SetBytesPerPixel(8);
    EXPECT_EQ(cache.GetLineCount(), 0);
    cache.GetFillJobs(&jobs);
    EXPECT_EQ(jobs, 0);
}

// Decodes a two-byte blob as a 4 x 4 image of the colour given by its bytes,
// with alpha 0.
class DecodingHost : public RecordingHost {
public:
    DecodingHost() : RecordingHost(true) {}
    IxaImage* DecodeImage(const void* data, uint32_t size) override {
        if (size < 2) return nullptr;
        auto* bytes = static_cast<const uint8_t*>(data);
        IxaImage* image = NewIxaImage(4, 4, PixelFormat::FromCode(22));
        // The first byte goes into bits 16-23 and the second into bits 0-7.
        image->Fill(static_cast<uint32_t>(bytes[0]) << 16 | bytes[1], 0);
        return image;
    }
};

TEST(GfxFilterHostTest, SharedImagesAreKeyedByPointerAndSize) {
    RecordingHost host(true);
    const uint8_t a[2] = {1, 2}, b[2] = {1, 2};
    ImageAccessor* first = host.GetImage(a, 0, 0, 2, -1);
    ImageAccessor* again = host.GetImage(a, 0, 0, 2, -1);
    ImageAccessor* other = host.GetImage(b, 0, 0, 2, -1);
    // Entries are keyed by data pointer and size: an array with equal bytes, or the same pointer
    // with a new size, each make a new entry.
    ImageAccessor* sized = host.GetImage(a, 10, 10, 2, -1);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_NE(first, sized);
    EXPECT_EQ(GfxFilterHost::GetLoadedImageCount(), 3);
    // first and again are one entry held twice, so a single release leaves it loaded.
    host.ReleaseImage(first, -1);
    EXPECT_EQ(GfxFilterHost::GetLoadedImageCount(), 3);
    host.ReleaseImage(again, -1);
    host.ReleaseImage(other, -1);
    host.ReleaseImage(sized, -1);
    host.ReleaseImage(sized, -1);  // no entry holds it any more
    EXPECT_EQ(GfxFilterHost::GetLoadedImageCount(), 0);
}

TEST(GfxFilterHostTest, LoadImageDefaultsAndOpacity) {
    RecordingHost host(true);
    // With no data and no size, LoadImage makes a 256 x 256 white image; a given width is kept
    // while a zero height still defaults to 256.
    std::unique_ptr<IxaImage> white(host.LoadImage(nullptr, 0, 0, 0));
    ASSERT_TRUE(white);
    EXPECT_EQ(white->GetWidth(), 256);
    EXPECT_EQ(white->GetHeight(), 256);
    EXPECT_TRUE(white->GetFormat().Is(22));
    EXPECT_EQ(white->GetPixel(17, 200), 0xFFFFFFFFu);
    std::unique_ptr<IxaImage> narrow(host.LoadImage(nullptr, 100, 0, 0));
    EXPECT_EQ(narrow->GetWidth(), 100);
    EXPECT_EQ(narrow->GetHeight(), 256);

    DecodingHost decoding;
    const uint8_t blob[2] = {0x12, 0x34};
    std::unique_ptr<IxaImage> decoded(decoding.LoadImage(blob, 0, 0, 2));
    EXPECT_EQ(decoded->GetWidth(), 4);
    EXPECT_EQ(decoded->GetPixel(3, 3), 0xFF120034u);
    // Size 0: the first word is the size.
    const uint8_t framed[6] = {2, 0, 0, 0, 0x56, 0x78};
    // The bytes 2, 0, 0, 0 read as the length 2 of the blob that follows them.
    std::unique_ptr<IxaImage> fromFramed(decoding.LoadImage(framed, 0, 0, 0));
    EXPECT_EQ(fromFramed->GetPixel(0, 0), 0xFF560078u);
}

TEST(GfxFilterHostTest, NamedImagesLiveUntilTheLastHostGoes) {
    // Named images live in a store that all hosts share and that exists only while some host is
    // alive.
    ASSERT_EQ(GfxFilterHost::GetHostCount(), 0);
    auto host = std::make_unique<RecordingHost>(true);
    EXPECT_NE(GfxFilterHost::GetNamedFileStore(), nullptr);
    ImageAccessor* cracks = host->GetNamedImage("textures\\Cracks", 64, 64, -1);
    ASSERT_NE(cracks, nullptr);
    EXPECT_EQ(cracks->GetWidth(), 64);
    EXPECT_EQ(cracks->GetHeight(), 64);
    EXPECT_EQ(static_cast<IxaImageAccessor*>(cracks)->GetImage()->GetPixel(63, 63), 0xFFFFFFFFu);
    EXPECT_EQ(host->GetNamedImage("textures\\Cracks", 64, 64, -1), cracks);
    // Missing names of one size share one raster.
    EXPECT_EQ(host->GetNamedImage("textures\\Canvas 1", 64, 64, -1), cracks);
    {
        RecordingHost second(true);
        EXPECT_EQ(GfxFilterHost::GetHostCount(), 2);
    }
    // After the second host goes, the one named raster stays loaded while the first host lives.
    EXPECT_EQ(GfxFilterHost::GetLoadedImageCount(), 1);
    // Dropping the last host frees the store and every loaded image.
    host.reset();
    EXPECT_EQ(GfxFilterHost::GetHostCount(), 0);
    EXPECT_EQ(GfxFilterHost::GetNamedFileStore(), nullptr);
    EXPECT_EQ(GfxFilterHost::GetLoadedImageCount(), 0);
}

TEST(GfxFilterHostTest, FoundFilesAreKeyedByName) {
    DecodingHost host;
    DataFileSys* store = GfxFilterHost::GetNamedFileStore();
    const uint8_t red[2] = {0xFF, 0}, blue[2] = {0, 0xFF};
    ASSERT_TRUE(store->StoreBlob("paper.jpg", red, 2));
    ASSERT_TRUE(store->StoreBlob("Other", blue, 2));
    // Lookup ignores case and the extension: "PAPER" finds paper.jpg and "other" finds Other.
    ImageAccessor* paper = host.GetNamedImage("PAPER", 4, 4, -1);
    ImageAccessor* other = host.GetNamedImage("other", 4, 4, -1);
    ASSERT_NE(paper, other);
    EXPECT_EQ(static_cast<IxaImageAccessor*>(paper)->GetImage()->GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(static_cast<IxaImageAccessor*>(other)->GetImage()->GetPixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(host.GetNamedImage("paper", 4, 4, -1), paper);
}

TEST(GfxFilterHostTest, SharedImagesFromSeveralThreads) {
    RecordingHost host(true);
    const uint8_t keys[4] = {0, 1, 2, 3};
    // Entries made here and held: the workers share them.
    ImageAccessor* held[4];
    // These main-thread references keep the four shared entries alive while the workers take and
    // release them.
    for (int k = 0; k < 4; ++k) held[k] = host.GetImage(&keys[k], 8, 8, 1, -1);
    std::vector<std::unique_ptr<FunctionThread>> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<FunctionThread>([&, t] {
            for (int i = 0; i < 50; ++i) {
                const uint8_t* key = &keys[(t + i) % 4];
                ImageAccessor* a = host.GetImage(key, 8, 8, 1, t);
                if (a != held[(t + i) % 4]) ++failures;
                host.ReleaseImage(a, t);
                // An entry of this thread's own, made and removed here.
                ImageAccessor* own = host.GetImage(&keys[t], 4, 4 + t, 1, t);
                if (!own || own->GetHeight() != 4 + t) ++failures;
                host.ReleaseImage(own, t);
            }
        }));
    }
    for (auto& t : threads) ASSERT_EQ(t->Start(3), wxTHREAD_NO_ERROR);
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
    // Only the four held entries remain, since each thread's own entry was removed by its matching
    // release.
    EXPECT_EQ(GfxFilterHost::GetLoadedImageCount(), 4);
    for (ImageAccessor* a : held) host.ReleaseImage(a, -1);
    EXPECT_EQ(GfxFilterHost::GetLoadedImageCount(), 0);
}

}  // namespace
