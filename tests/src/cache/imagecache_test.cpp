/*
 * Exercises the shared line cache and the two decoded-image caches through CountingSource. That
 * fake source records every line read and every decode, and produces pixels that can be predicted
 * from its id, x and y. The line cache serves spans of transformed lines and reads only the part
 * it lacks. Its slot count depends on the line's byte width, and it is emptied when the source's
 * working format changes. The image caches decode a file again only when its modification time
 * changed, or when it is the forced "plugin" host image, or when it is a line image.
 * CachedImageList drops the oldest entries to stay under its byte limit. Every test starts and
 * ends with ResetSourceImageCaches, because all of this state is global.
 */
#include "src/cache/imagecache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace {

// One ReadTransformedLine call, compared field by field so whole read logs can be checked with
// EXPECT_EQ.
struct Read {
    int32_t x, y, n;
    bool operator==(const Read& o) const { return x == o.x && y == o.y && n == o.n; }
};

// Lets gtest print a Read in failure messages.
void PrintTo(const Read& r, std::ostream* os) { *os << "(" << r.x << ", " << r.y << ", " << r.n << ")"; }

// A source whose transformed pixel (x, y) in 8-bit grey is id * 64 + y * 7 + x,
// and whose decoded image (1 byte per pixel) holds id in every byte.
class CountingSource : public CachedSource {
public:
    // The file name doubles as the cache key. The id makes this source's pixels and decoded bytes
    // distinct from another source's.
    CountingSource(const std::string& name, ImageCache* cache, uint8_t id, int32_t width = 100)
        : m_name(name.c_str()), m_cache(cache), m_id(id), m_width(width) {}

    const String& GetCacheFileName() const override { return m_name; }
    const String& GetCacheForcedFormat() const override { return m_forced; }
    ImageCache* GetImageCache() const override { return m_cache; }
    PixelFormat GetWorkingFormat() const override { return m_format; }
    int32_t GetTransformedWidth() const override { return m_width; }
    // The five ints come straight from m_transform, which tests change to give the same file a
    // different key.
    void GetTransformKey(int32_t key[5]) const override {
        for (int i = 0; i < 5; ++i) key[i] = m_transform[i];
    }
    // Logs the request first, so a test can see exactly which spans the cache asked for. Every
    // byte of a pixel gets the same value, whatever the working format.
    bool ReadTransformedLine(int32_t x, int32_t y, int32_t n, uint8_t* out) override {
        reads.push_back({x, y, n});
        const int bytes = m_format.GetBytesPerPixel();
        for (int32_t i = 0; i < n; ++i)
            for (int b = 0; b < bytes; ++b) out[i * bytes + b] = Pixel(x + i, y);
        return true;
    }
    // Each attempt is counted, failed ones included, so the tests can tell whether a cache decoded
    // again.
    IxaImage* DecodeWhole(IxaFile*) override {
        ++decodes;
        if (failDecode) return nullptr;
        IxaImage* image = NewIxaImage(m_width, 4, PixelFormat::FromCode(10), m_width);
        // id × 0x010101 puts id in each colour byte under an opaque alpha, so an 8-bit grey image
        // holds id in every byte.
        if (image) image->Fill(0xFF000000u | m_id * 0x010101u);
        return image;
    }
    LineImage* DecodeLines(IxaFile*) override {
        ++decodes;
        if (failDecode) return nullptr;
        LineImage* image = LineImage::Create(m_width, 4, PixelFormat::FromCode(10));
        // The loop guard also stops when Create returned null, and that null is then returned.
        for (uint32_t y = 0; image && y < 4; ++y) std::memset(image->GetRow(y), m_id, m_width);
        return image;
    }

    // Kept in 8 bits, so a large id or x wraps rather than overflowing.
    uint8_t Pixel(int32_t x, int32_t y) const { return static_cast<uint8_t>(m_id * 64 + y * 7 + x); }
    void SetFormat(int code) { m_format = PixelFormat::FromCode(code); }
    void SetWidth(int32_t width) { m_width = width; }
    void SetForced(const char* forced) { m_forced = forced; }

    std::vector<Read> reads;
    int decodes = 0;
    bool failDecode = false;
    int32_t m_transform[5] = {0, 0, 100, 4, 0};

private:
    String m_name;
    String m_forced;
    ImageCache* m_cache;
    uint8_t m_id;
    int32_t m_width;
    // Defaults to format code 10, whose pixels take one byte each, as the 100-byte lines in
    // SlotCountAndEviction show.
    PixelFormat m_format = PixelFormat::FromCode(10);
};

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSourceImageCaches(); }
    void TearDown() override { ResetSourceImageCaches(); }

    // The file's content is never decoded, since decoding is faked; it only has to exist and have
    // a modification time.
    std::string MakeFile(const std::string& name) {
        const std::string path = m_dir.File(name);
        testsupport::WriteFileBytes(path, "pixels");
        return path;
    }
    testsupport::TempDir m_dir;
};

// ---- line cache

TEST_F(ImageCacheTest, SpanCasesReadOnlyWhatIsMissing) {
    struct Case {
        const char* what;
        std::vector<Read> requests;
        std::vector<Read> expectedReads;
    };
    // In each case the reads listed are all the source may receive, so any part already held must
    // not be read again.
    const Case cases[] = {
        {"overlap right", {{0, 5, 10}, {5, 5, 10}}, {{0, 5, 10}, {10, 5, 5}}},
        {"inside", {{0, 5, 10}, {2, 5, 3}}, {{0, 5, 10}}},
        {"overlap left", {{10, 5, 10}, {5, 5, 10}}, {{10, 5, 10}, {5, 5, 5}}},
        {"both sides", {{10, 5, 5}, {5, 5, 20}}, {{10, 5, 5}, {5, 5, 5}, {5, 5, 20}}},
        {"wholly left with a gap", {{20, 5, 5}, {5, 5, 5}, {5, 5, 20}}, {{20, 5, 5}, {5, 5, 15}}},
        // The old span is given up: going back left fills the gap again.
        {"wholly right", {{5, 5, 5}, {20, 5, 5}, {5, 5, 5}}, {{5, 5, 5}, {20, 5, 5}, {5, 5, 15}}},
    };
    LineCache& lines = GetLineCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh source and a Reset, so no span carries over from the previous
        // case.
        CountingSource source("a", &GetIxaImageCache(), 1);
        lines.Reset(source);
        for (const Read& r : c.requests) {
            const uint8_t* p = lines.GetLine(source, r.x, r.y, r.n);
            ASSERT_NE(p, nullptr);
            // Every returned byte must match the source, including bytes served from an earlier
            // span.
            for (int32_t i = 0; i < r.n; ++i) ASSERT_EQ(p[i], source.Pixel(r.x + i, r.y)) << i;
        }
        EXPECT_EQ(source.reads, c.expectedReads);
    }
}

// Checks how many line slots the cache has and that two lines sharing a slot evict each other.
TEST_F(ImageCacheTest, SlotCountAndEviction) {
    CountingSource wide("w", &GetIxaImageCache(), 1, 4000);
    wide.SetFormat(22);
    LineCache& lines = GetLineCache();
    lines.Reset(wide);
    // A 4000-pixel line of 4-byte pixels is 16000 bytes per slot, and the cache allows 263 such
    // slots.
    EXPECT_EQ(lines.GetCount(), 263u);
    EXPECT_EQ(lines.GetSlotBytes(), 16000u);

    CountingSource source("a", &GetIxaImageCache(), 1);
    lines.Reset(source);
    const uint32_t count = lines.GetCount();
    EXPECT_EQ(count, 4096u);  // 100-byte lines: capped
    ASSERT_NE(lines.GetLine(source, 0, 3, 10), nullptr);
    ASSERT_NE(lines.GetLine(source, 0, 3 + count, 10), nullptr);
    const uint8_t* p = lines.GetLine(source, 0, 3, 10);
    EXPECT_EQ(p[9], source.Pixel(9, 3));
    EXPECT_EQ(source.reads, (std::vector<Read>{{0, 3, 10}, {0, 3 + static_cast<int32_t>(count), 10}, {0, 3, 10}}));

    // A transformed width of 0 keeps the previous width.
    source.SetWidth(0);
    // Reset with a width of 0 keeps the width of 100 and the slot count that goes with it.
    lines.Reset(source);
    EXPECT_EQ(lines.GetLineWidth(), 100);
    EXPECT_EQ(lines.GetCount(), 4096u);

    // Outside the line, or without a working format: nothing, never a read.
    source.reads.clear();
    // x from 95 for 10 pixels would end past the 100-pixel line, so the cache returns null and
    // does not read.
    EXPECT_EQ(lines.GetLine(source, 95, 0, 10), nullptr);
    source.SetFormat(0);
    lines.Reset(source);
    EXPECT_EQ(lines.GetCount(), 0u);
    // Format 0 leaves no slots, so every request is refused without touching the source.
    EXPECT_EQ(lines.GetLine(source, 0, 0, 1), nullptr);
    EXPECT_TRUE(source.reads.empty());
}

// Checks that opening the same entry again keeps its decoded image and its cached lines.
TEST_F(ImageCacheTest, ReopeningTheCurrentEntryKeepsTheLines) {
    CountingSource source(MakeFile("a.img"), &GetIxaImageCache(), 1);
    ASSERT_TRUE(GetIxaImageCache().Open(source, false));
    LineCache& lines = GetLineCache();
    ASSERT_NE(lines.GetLine(source, 0, 0, 50), nullptr);
    ASSERT_TRUE(GetIxaImageCache().Open(source, false));
    ASSERT_NE(lines.GetLine(source, 0, 0, 50), nullptr);
    // The second GetLine is served from the cache: one read and one decode in all.
    EXPECT_EQ(source.reads.size(), 1u);
    EXPECT_EQ(source.decodes, 1);

    // Another working format empties it.
    source.SetFormat(16);
    // Changing the working format changes the line size, so the lines already held are no longer
    // used and the next request reads again.
    ASSERT_TRUE(GetIxaImageCache().Open(source, false));
    ASSERT_NE(lines.GetLine(source, 0, 0, 50), nullptr);
    EXPECT_EQ(source.reads.size(), 2u);
}

TEST_F(ImageCacheTest, ImagesAlternatingInOneFormatKeepTheirOwnLines) {
    CountingSource a(MakeFile("a.img"), &GetIxaImageCache(), 1);
    CountingSource b(MakeFile("b.img"), &GetLineImageCache(), 2);
    ASSERT_TRUE(GetIxaImageCache().Open(a, false));
    ASSERT_TRUE(GetLineImageCache().Open(b, false));
    LineCache& lines = GetLineCache();
    // Switching between two images in the same working format must never hand one image's lines to
    // the other; each GetLine checks a pixel that differs by id.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(GetIxaImageCache().Open(a, false));
        EXPECT_EQ(lines.GetLine(a, 0, 1, 10)[3], a.Pixel(3, 1));
        ASSERT_TRUE(GetLineImageCache().Open(b, false));
        EXPECT_EQ(lines.GetLine(b, 0, 1, 10)[3], b.Pixel(3, 1));
    }
    // Same file and cache, another transform: not the other's lines either.
    CountingSource turned(MakeFile("a.img"), &GetIxaImageCache(), 3);
    // Same path and cache as a, but a different transform key and id, so it needs its own lines.
    turned.m_transform[4] = 1;
    ASSERT_TRUE(GetIxaImageCache().Open(turned, false));
    EXPECT_EQ(lines.GetLine(turned, 0, 1, 10)[3], turned.Pixel(3, 1));
}

// ---- image caches

TEST_F(ImageCacheTest, UnchangedFilesAreNotDecodedAgain) {
    // The ixa cache keeps decoded images by file, and tests below re-check decodes after switching
    // between files.
    IxaImageCache& cache = GetIxaImageCache();
    const std::string pathA = MakeFile("a.img");
    CountingSource a(pathA, &cache, 1);
    CountingSource b(MakeFile("b.img"), &cache, 2);
    ASSERT_TRUE(cache.Open(a, false));
    ASSERT_TRUE(cache.Open(b, false));
    ASSERT_TRUE(cache.Open(a, false));
    EXPECT_EQ(a.decodes, 1);
    // The decoded bytes of a hold its id, 1.
    EXPECT_EQ(*cache.GetPixelAddress(5, 2, 1), 1);

    // A new modification time decodes again.
    std::filesystem::last_write_time(pathA,
                                     std::filesystem::last_write_time(pathA) + std::chrono::seconds(10));
    // After a's time is moved forward by 10 seconds, opening a again decodes it; b, untouched,
    // keeps its single decode.
    ASSERT_TRUE(cache.Open(b, false));
    ASSERT_TRUE(cache.Open(a, false));
    EXPECT_EQ(a.decodes, 2);
    EXPECT_EQ(b.decodes, 1);

    // The host image has no time: decoded every time.
    CountingSource host("plugin", &cache, 3);
    // The forced "plugin" source stands for the host image, which has no file time, so each open
    // decodes.
    host.SetForced("plugin");
    ASSERT_TRUE(cache.Open(host, false));
    ASSERT_TRUE(cache.Open(a, false));
    ASSERT_TRUE(cache.Open(host, false));
    EXPECT_EQ(host.decodes, 2);

    // Line images are never kept.
    CountingSource big(pathA, &GetLineImageCache(), 4);
    // Line-image entries are dropped when another file opens, so big decodes twice even though its
    // file did not change.
    ASSERT_TRUE(GetLineImageCache().Open(big, false));
    ASSERT_TRUE(GetLineImageCache().Open(b, false));
    ASSERT_TRUE(GetLineImageCache().Open(big, false));
    EXPECT_EQ(big.decodes, 2);
    EXPECT_EQ(*GetLineImageCache().GetPixelAddress(7, 3, 1), 4);
}

// Runs the same failure against both image caches. For each, a failed open logs one error, leaves
// the current entry empty, and does not stop the previous file or the failed one from opening
// later.
TEST_F(ImageCacheTest, FailedOpenLogsAndThePreviousImageOpensAgain) {
    for (ImageCache* cache : {static_cast<ImageCache*>(&GetIxaImageCache()),
                              static_cast<ImageCache*>(&GetLineImageCache())}) {
        // Reset again inside the loop, so the line-image pass does not inherit the ixa pass's
        // images.
        ResetSourceImageCaches();
        const std::string pathB = MakeFile("b.img");
        CountingSource a(MakeFile("a.img"), cache, 1);
        CountingSource b(pathB, cache, 2);
        b.failDecode = true;
        ASSERT_TRUE(cache->Open(a, false));
        {
            testsupport::ErrorLogCapture log;
            EXPECT_FALSE(cache->Open(b, false));
            ASSERT_EQ(log.errors.size(), 1u);
            // The log holds the path as given and the name of the function that reported it.
            EXPECT_EQ(log.errors[0], "Could not open file '" + pathB + "'.");
            EXPECT_EQ(log.functions[0], "LineOrIxaImageInfo::OpenImage");
        }
        EXPECT_TRUE(cache->GetCurrentEntry()->GetFileName().IsEmpty());
        SourceRows rows;
        // The empty entry gives no rows.
        EXPECT_FALSE(cache->GetCurrentEntry()->GetRows(rows));
        ASSERT_TRUE(cache->Open(a, false));
        EXPECT_EQ(*cache->GetPixelAddress(1, 1, 1), 1);
        // Reopening a gives its decoded bytes and its transformed lines again.
        EXPECT_EQ(GetLineCache().GetLine(a, 0, 2, 5)[4], a.Pixel(4, 2));
        // The failed file is tried again on its next open.
        b.failDecode = false;
        // Failure is not remembered; once decoding works, b opens.
        EXPECT_TRUE(cache->Open(b, false));
    }
}

TEST_F(ImageCacheTest, ResetOnRequestForgetsEveryImage) {
    CountingSource a(MakeFile("a.img"), &GetIxaImageCache(), 1);
    ASSERT_TRUE(GetIxaImageCache().Open(a, false));
    // Opening a records one decoded image in the shared list.
    EXPECT_EQ(GetCachedImageList().Count(), 1);
    ResetSourceImageCaches();
    EXPECT_EQ(GetCachedImageList().Count(), 0);
    SourceRows rows;
    EXPECT_FALSE(GetIxaImageCache().GetCurrentEntry()->GetRows(rows));
    ASSERT_TRUE(GetIxaImageCache().Open(a, false));
    // After the reset, a has to be decoded a second time.
    EXPECT_EQ(a.decodes, 2);
}

// An n by 1 image of one-byte pixels, so it costs exactly n bytes.
IxaImage* Bytes(int32_t n) { return NewIxaImage(n, 1, PixelFormat::FromCode(10), n); }

TEST_F(ImageCacheTest, DecodedImageListEvictsOldestFirst) {
    // 42 is the byte limit of this list.
    CachedImageList list(42);
    list.Add(String(MakeFile("a").c_str()), String(), Bytes(10));
    list.Add(String(MakeFile("b").c_str()), String(), Bytes(10));
    EXPECT_EQ(list.GetBytes(), 20u);
    // 10 + 10 + 30 = 50 exceeds 42, so the oldest entry, a, is dropped, leaving b and c at 40
    // bytes.
    list.Add(String(MakeFile("c").c_str()), String(), Bytes(30));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(std::string(list.Get(0)->name.c_str()), m_dir.File("b"));
    EXPECT_EQ(list.GetBytes(), 40u);
    EXPECT_NE(list.Find(String(m_dir.File("c").c_str()), String()), nullptr);
    EXPECT_EQ(list.Find(String(m_dir.File("a").c_str()), String()), nullptr);
    // Entries match on both name and forced format: c added with an empty format is not found
    // under "tif".
    EXPECT_EQ(list.Find(String(m_dir.File("c").c_str()), String("tif")), nullptr);

    // Above the limit: kept alone.
    list.Add(String(MakeFile("d").c_str()), String(), Bytes(50));
    // A 50-byte image alone exceeds the limit; every older entry goes and it is kept by itself.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetBytes(), 50u);
}

}  // namespace
