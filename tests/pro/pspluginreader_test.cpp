#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/file.h"
#include "base/memroutines.h"
#include "formats/codec.h"
#include "formats/exivmetadata.h"
#include "formats/metadata.h"
#include "host/hostimagefile.h"
#include "pro/hostfloatcurve.h"
#include "pro/hostsuites.h"
#include "pro/pluginentry.h"
#include "pro/pspluginreader.h"
#include "tests/pro/host_fixture.h"

namespace {

// Adapts HandlePluginCall to the entry signature that host.Call expects, so every selector goes
// through the module's dispatcher.
void Entry(int16_t selector, void* block, intptr_t* data, int16_t* result) {
    HandlePluginCall(selector, block, data, result);
}

// Set by a test to code that must run while the module is inside its start selector. The lambdas
// capture test locals by reference, so TearDown clears this before those locals go away.
std::function<void()> s_insideStart;
int RunInsideStart() {
    if (s_insideStart) s_insideStart();
    return 0;
}

class PluginReaderTest : public ::testing::Test {
protected:
    // Metadata support and the plug-in codec are registered once for the whole suite.
    // TearDownTestSuite removes every format codec again.
    static void SetUpTestSuite() {
        InitMetadataSupport();
        RegisterFormatCodec(CreatePsPluginCodec);
    }
    static void TearDownTestSuite() { UnregisterFormatCodecs(); }
    // Host metadata is re-enabled before each test because a failed suite switches it off for good
    // (see MissingMetadataAndAFailedSuiteLeaveNoCarrier).
    void SetUp() override {
        m_previous = SetToolkitEntry(RunInsideStart);
        EnableHostMetadata();
    }
    // Restores whatever entry was installed before the test and drops any leftover callback, so no
    // dangling capture runs in a later test.
    void TearDown() override {
        SetToolkitEntry(m_previous);
        s_insideStart = nullptr;
    }

    ToolkitEntryProc m_previous = nullptr;
};

// Deleter for unique_ptr so memory files are released with CloseFile, not delete.
struct FileCloser {
    void operator()(IxaFile* file) const { CloseFile(file); }
};

// The pseudo-file "plugin" opened for rows through the codec.
class OpenedReader {
public:
    // An empty memory file is what makes the codec treat the file as the host image; a file with
    // content fails Probe. BeginRead's result is kept for ok() rather than asserted here.
    OpenedReader() : m_file(NewMemFile()) {
        m_decoder = static_cast<PsPluginDecoder*>(m_codec.CreateDecoder(m_file.get()));
        m_ok = m_decoder->BeginRead();
    }
    // The destructor body deletes the decoder first. The members are then destroyed in reverse
    // order, so the memory file is closed after the decoder and the codec after both.
    ~OpenedReader() {
        FormatDecoder* decoder = m_decoder;
        DeleteDecoder(decoder);
    }
    bool ok() const { return m_ok; }
    PsPluginDecoder* operator->() const { return m_decoder; }
    // The reader's own row format (CMYK and Lab stay themselves).
    PixelFormat Format() const {
        const PixelFormat native = m_decoder->GetNativeFormat();
        // Falls back to the info's pixel format when the decoder reports no valid native format.
        return native.IsValid() ? native : m_decoder->GetInfo()->GetPixelFormat();
    }
    // Row y in the reader's own format.
    bool Read(uint32_t y, std::vector<uint8_t>& bytes) {
        const PixelFormat format = Format();
        const int width = static_cast<int>(m_decoder->GetInfo()->GetWidth());
        // The buffer is filled with 0xCD, so any byte ReadRow does not write shows up in a
        // comparison.
        bytes.assign(static_cast<size_t>(width) * static_cast<size_t>(format.GetBytesPerPixel()), 0xCD);
        ImageLine line(width, format, bytes.data());
        return m_decoder->ReadRow(y, line);
    }

private:
    PsPluginCodec m_codec;
    std::unique_ptr<IxaFile, FileCloser> m_file;
    PsPluginDecoder* m_decoder = nullptr;
    bool m_ok = false;
};

// A document of given raw host samples (one row).
template <typename T>
HostDocument RawDocument(int16_t mode, int16_t depth, int16_t planes, const std::vector<T>& samples) {
    // Builds a one-row document. The sample count must be a multiple of planes: width is samples /
    // planes, and rowBytes is the whole sample payload with no padding. For example, 8 uint8
    // samples over 4 planes give width 2 and rowBytes 8.
    HostDocument d;
    d.mode = mode;
    d.depth = depth;
    d.planes = planes;
    d.width = static_cast<int32_t>(samples.size()) / planes;
    d.height = 1;
    d.rowBytes = static_cast<int32_t>(samples.size() * sizeof(T));
    d.pixels.resize(static_cast<size_t>(d.rowBytes));
    std::memcpy(d.pixels.data(), samples.data(), d.pixels.size());
    return d;
}

// Reads row 0 of the given document in the reader's own format. The reader lives in an inner block
// so it is closed against the live host before the suites are released and the host ended. If the
// reader fails to open, an empty vector comes back after the expectation is recorded.
std::vector<uint8_t> ReadOneRow(HostDocument document, PixelFormat* format = nullptr) {
    StandInHost host(std::move(document), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    std::vector<uint8_t> bytes;
    {
        OpenedReader reader;
        EXPECT_TRUE(reader.ok());
        if (!reader.ok()) return bytes;
        if (format) *format = reader.Format();
        EXPECT_TRUE(reader.Read(0, bytes));
    }
    ReleaseHostSuites();
    host.End();
    EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    return bytes;
}

// Reinterprets the bytes as native-order 16-bit samples; an odd trailing byte is dropped.
std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    return words;
}

// Identity. It keeps every entry of the sample list a float.
float F(float value) { return value; }

TEST_F(PluginReaderTest, SampleConversionGoldens) {
    // The host's 16-bit scale tops out at 32768, so samples are doubled onto 0..65535: 16384 gives
    // 32768, 32767 gives 65534, and 32768 would be 65536, so it is held at 65535.
    EXPECT_EQ(Words(ReadOneRow(RawDocument<uint16_t>(plugInModeGray16, 16, 1, {32768, 16384, 32767, 0}))),
              (std::vector<uint16_t>{65535, 32768, 65534, 0}));
    // Floats are clamped to 0..1 before mapping: -1 and 0 give 0, 1 and 2 give 65535, and 0.5
    // gives 43055, the same value the HostFloatCurve test pins.
    EXPECT_EQ(Words(ReadOneRow(RawDocument<float>(plugInModeGray32, 32, 1, {F(0.5f), F(-1), F(0), F(1), F(2)}))),
              (std::vector<uint16_t>{43055, 0, 0, 65535, 65535}));
    // 8-bit CMYK comes back inverted as 255 - v: 10 gives 245 and 128 gives 127. The 16-bit case
    // below inverts on the doubled scale: 16384 gives 65535 - 32768 = 32767, 1 gives 65533, and
    // 32768 bottoms out at 0.
    EXPECT_EQ(ReadOneRow(RawDocument<uint8_t>(plugInModeCMYKColor, 8, 4, {0, 10, 255, 128})),
              (std::vector<uint8_t>{255, 245, 0, 127}));
    // 16-bit CMYK: inverted on the 16-bit scale.
    EXPECT_EQ(Words(ReadOneRow(RawDocument<uint16_t>(plugInModeCMYK64, 16, 4, {0, 32768, 16384, 1}))),
              (std::vector<uint16_t>{65535, 0, 32767, 65533}));

    PixelFormat format;
    // Three 8-bit planes pass through byte for byte, and the reader's format is the one the
    // round-trip test calls rgb8.
    EXPECT_EQ(ReadOneRow(RawDocument<uint8_t>(plugInModeRGBColor, 8, 3, {1, 2, 3, 4, 5, 6}), &format),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(format.Is(19));
    // With a fourth plane, the first and third bytes of each pixel swap and the fourth stays put:
    // 1,2,3,4 becomes 3,2,1,4.
    EXPECT_EQ(ReadOneRow(RawDocument<uint8_t>(plugInModeRGBColor, 8, 4, {1, 2, 3, 4, 5, 6, 7, 8}), &format),
              (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    EXPECT_TRUE(format.Is(22));
    // Five 8-bit planes are not reordered. The format is checked by its full id, not by Is.
    EXPECT_EQ(ReadOneRow(RawDocument<uint8_t>(plugInModeRGBColor, 8, 5, {1, 2, 3, 4, 5}), &format),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(format.GetId(), 0x40119u);
    // 16-bit RGB with one extra plane is format 27 (blue first); with two, red stays first.
    EXPECT_EQ(Words(ReadOneRow(RawDocument<uint16_t>(plugInModeRGB48, 16, 4, {1, 2, 3, 4}), &format)),
              (std::vector<uint16_t>{6, 4, 2, 8}));
    EXPECT_TRUE(format.Is(27));
    // With five planes every sample is still doubled onto the full 16-bit scale (1 to 2 up to 5 to
    // 10), but the order is kept.
    EXPECT_EQ(Words(ReadOneRow(RawDocument<uint16_t>(plugInModeRGB48, 16, 5, {1, 2, 3, 4, 5}), &format)),
              (std::vector<uint16_t>{2, 4, 6, 8, 10}));
}

// The colours a document of the ramp comes back with, in one format per
// colour model: RGB 8 for grey, RGB and Lab (through the row converter), 64-bit
// CMYK for CMYK.
std::vector<uint8_t> ReadAll(int16_t mode, int16_t depth, int16_t planes, bool coords32, int32_t stridePad,
                             const PixelFormat& target) {
    // Reads a 23 by 9 ramp document row by row and converts each row into target, so documents of
    // every mode, depth and plane count can be compared against one reference.
    HostOptions options;
    options.coords32 = coords32;
    options.maxData = 1000;  // several strips
    // stridePad adds bytes to the end of each host row, so the reader must step by rowBytes rather
    // than by the packed width.
    StandInHost host(protest::MakeDocument(mode, depth, planes, 23, 9, stridePad), options);
    EXPECT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    std::vector<uint8_t> all;
    {
        OpenedReader reader;
        EXPECT_TRUE(reader.ok());
        if (!reader.ok()) return all;
        const PixelFormat format = reader.Format();
        // The converted row is sized for 23 pixels of the target format and reused for all 9 rows.
        std::vector<uint8_t> row, converted(23 * static_cast<size_t>(target.GetBytesPerPixel()));
        for (uint32_t y = 0; y < 9; ++y) {
            EXPECT_TRUE(reader.Read(y, row));
            if (format.GetBitsPerChannel() == 16 && target.Is(28) && format.GetChannelCount() > 4) {
                // The row converter has no way from 16-bit CMYK with extra
                // channels: the four inks are taken as they are.
                const size_t step = static_cast<size_t>(format.GetBytesPerPixel());
                // The first 8 bytes of each source pixel are its four 16-bit inks; the extra
                // channels after them are skipped by stepping a whole source pixel.
                for (size_t x = 0; x < 23; ++x) std::memcpy(&converted[x * 8], &row[x * step], 8);
            } else {
                format.ConvertRow(row.data(), converted.data(), target, 23, true);
            }
            // The converted rows are appended in order, so the result is the whole image in the
            // target format.
            all.insert(all.end(), converted.begin(), converted.end());
        }
    }
    ReleaseHostSuites();
    host.End();
    EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    return all;
}

// Returns the largest absolute difference between samples at the same position. A size mismatch is
// flagged, and only the common prefix is compared.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int sampleBytes) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    // Stops before a partial trailing sample, so the two-byte read below never runs past the end.
    for (size_t i = 0; i + sampleBytes <= std::min(a.size(), b.size()); i += static_cast<size_t>(sampleBytes)) {
        int va = a[i], vb = b[i];
        if (sampleBytes == 2) {
            // Two-byte samples are read little-endian, low byte first.
            va = a[i] | a[i + 1] << 8;
            vb = b[i] | b[i + 1] << 8;
        }
        worst = std::max(worst, std::abs(va - vb));
    }
    return worst;
}

// Every listed mode and depth is read with 0, 1 and 2 extra planes, under both 32-bit and 16-bit
// coordinates, and compared with a reference within a tolerance.
TEST_F(PluginReaderTest, EveryModeDepthAndPlaneCountRoundTrips) {
    const std::vector<uint8_t> ramp = protest::RampRgb(23, 9);
    // The host makes grey from RGB through Little CMS.
    HostSourceImage greyPicture;
    // The grey reference comes from the host's own RGB to grey conversion of the same ramp, so
    // grey documents are judged against what the host would produce.
    ASSERT_TRUE(ConvertHostPicture(HostRgbPicture(ramp.data(), 23, 9), HostModel::Gray, 8, kDefaultCmykProfilePath,
                                   greyPicture, nullptr));
    const std::vector<uint8_t> grey(greyPicture.samples.begin(), greyPicture.samples.end());
    const PixelFormat rgb8 = PixelFormat::FromCode(19);
    const PixelFormat grey8 = PixelFormat::FromCode(10);
    const PixelFormat cmyk16 = PixelFormat::FromCode(28);
    // 8-bit, 4-plane CMYK read as cmyk16 is the reference for every CMYK variant. Deeper or wider
    // CMYK must land on it after conversion.
    const std::vector<uint8_t> cmykReference = ReadAll(plugInModeCMYKColor, 8, 4, true, 0, cmyk16);

    const struct {
        int16_t mode, depth;
    } modes[] = {{1, 8}, {1, 16}, {10, 16}, {17, 32}, {3, 8}, {3, 16}, {11, 16},
                 {16, 32}, {9, 8}, {9, 16}, {12, 16}, {4, 8}, {4, 16}, {13, 16}};
    for (const auto& m : modes) {
        // The mode's base colour plane count picks the reference: 4 means CMYK, 1 means grey, and
        // anything else is compared as RGB against the ramp.
        const int16_t base = HostColorPlanes(m.mode);
        for (int16_t extra = 0; extra <= 2; ++extra) {
            for (const bool coords32 : {true, false}) {
                SCOPED_TRACE(testing::Message() << "mode " << m.mode << " depth " << m.depth << " planes "
                                                << base + extra << (coords32 ? " 32-bit" : " 16-bit"));
                // Row padding is tried only with one extra plane, which keeps the case count down
                // while still covering stridePad.
                const int32_t pad = extra == 1 ? 3 : 0;
                if (base == 4) {
                    const std::vector<uint8_t> got = ReadAll(m.mode, m.depth, static_cast<int16_t>(base + extra),
                                                             coords32, pad, cmyk16);
                    // 257 is one 8-bit step on the 16-bit scale (65535 / 255), so an 8-bit
                    // reference may differ by up to one level.
                    EXPECT_LE(MaxDifference(got, cmykReference, 2), 257);
                } else {
                    const std::vector<uint8_t> got = ReadAll(m.mode, m.depth, static_cast<int16_t>(base + extra),
                                                             coords32, pad, base == 1 ? grey8 : rgb8);
                    // Lab's 8-bit steps and the two colour transforms cost a few levels.
                    const int tolerance = base == 1 || m.mode == 3 || m.mode == 11 || m.mode == 16 ? 1 : 10;
                    // Grey is compared with the host grey picture, everything else with the
                    // original ramp.
                    EXPECT_LE(MaxDifference(got, base == 1 ? grey : ramp, 1), tolerance);
                }
            }
        }
    }
}

// Checks that rows are fetched in strips no larger than maxData, and that only rows outside the
// last fetched strip cost a new host request.
TEST_F(PluginReaderTest, StripsFollowMaxDataAndRowsReadAgainCostNothing) {
    HostOptions options;
    options.maxData = 100000;
    StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3, 1000, 600), options);
    ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    {
        OpenedReader reader;
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(reader->GetRowsPerStrip(), 33);  // 100000 / 3000
        std::vector<uint8_t> row;
        for (uint32_t y = 0; y < 600; ++y) ASSERT_TRUE(reader.Read(y, row));
        // 600 rows at 33 per strip need ceil(600 / 33) = 19 requests, written as (600 + 32) / 33.
        EXPECT_EQ(host.Requests().size(), (600u + 32) / 33);
        // No strip may ask for more bytes than maxData.
        for (const StripRequest& request : host.Requests()) EXPECT_LE(request.bytes, 100000);
        // The last strip starts at 18 × 33 = 594, so it covers rows 594 to 599.
        ASSERT_TRUE(reader.Read(595, row));  // inside the last strip
        EXPECT_EQ(host.Requests().size(), (600u + 32) / 33);
        // Only the most recent strip is kept, so going back to row 0 costs exactly one more
        // request, and that request starts at the top.
        ASSERT_TRUE(reader.Read(0, row));
        EXPECT_EQ(host.Requests().size(), (600u + 32) / 33 + 1);
        EXPECT_EQ(host.Requests().back().rect.top, 0);
        EXPECT_FALSE(reader.Read(600, row));  // outside: no host call
        EXPECT_EQ(host.Requests().size(), (600u + 32) / 33 + 1);
    }
    // Closing clears the request.
    const VRect& rect = host.Record().theRect32;
    // ORing the four edges gives 0 only when every one of them is 0.
    EXPECT_EQ(rect.top | rect.left | rect.bottom | rect.right, 0);
    ReleaseHostSuites();
    host.End();
    EXPECT_TRUE(host.Faults().empty()) << host.Summary();
}

// When one row is bigger than maxData, or maxData is zero or negative, each strip is a single row
// and each row read is its own request.
TEST_F(PluginReaderTest, RowsWiderThanMaxDataAreReadOneByOne) {
    const struct {
        int32_t maxData;
        int16_t mode, depth;
        int32_t width;
    } cases[] = {{524288, plugInModeRGB48, 16, 90000}, {0, plugInModeRGBColor, 8, 10}, {-5, plugInModeGrayScale, 8, 10}};
    for (const auto& c : cases) {
        HostOptions options;
        options.maxData = c.maxData;
        StandInHost host(protest::MakeDocument(c.mode, c.depth, -1, c.width, 3), options);
        ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
        {
            OpenedReader reader;
            ASSERT_TRUE(reader.ok());
            EXPECT_EQ(reader->GetRowsPerStrip(), 1);
            std::vector<uint8_t> row;
            for (uint32_t y = 0; y < 3; ++y) EXPECT_TRUE(reader.Read(y, row));
            // Three rows read once each means exactly three host requests.
            EXPECT_EQ(host.Requests().size(), 3u);
        }
        ReleaseHostSuites();
        host.End();
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    }
    // 32-bit documents budget by their own 12-byte pixels.
    HostOptions options;
    options.maxData = 120000;
    // A 100-pixel row of three 32-bit floats is 1200 bytes, and 120000 / 1200 gives 100 rows per
    // strip, not the count a 16-bit line would give.
    StandInHost host(protest::MakeDocument(plugInModeRGB96, 32, 3, 100, 200), options);
    ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    {
        OpenedReader reader;
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(reader->GetRowsPerStrip(), 100);
    }
    ReleaseHostSuites();
}

// Checks that a host row shorter than its own float pixels is refused instead of being read past
// its end.
TEST_F(PluginReaderTest, RowsNarrowerThanTheConversionReadsAreRefused) {
    HostOptions options;
    options.maxData = 1;  // one row per request
    StandInHost host(protest::MakeDocument(plugInModeRGB96, 32, 4, 8, 2), options);
    ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    {
        OpenedReader reader;
        ASSERT_TRUE(reader.ok());
        std::vector<uint8_t> row;
        // Row 0 reads fine with the document's true rowBytes.
        ASSERT_TRUE(reader.Read(0, row));
        // A host whose rows are as long as the 16-bit line but shorter than
        // its own float pixels.
        const_cast<HostDocument&>(host.Document()).rowBytes = 8 * 4 * 2;
        // rowBytes is now 64, the length of an 8-pixel, 4-channel 16-bit line, but 8 float pixels
        // of 4 planes need 128 bytes. Because maxData 1 gives one row per request, row 1 is
        // fetched anew and rejected.
        EXPECT_FALSE(reader.Read(1, row));
    }
    ReleaseHostSuites();
}

TEST_F(PluginReaderTest, DescriptionResolutionProfileAndMetadata) {
    hlExiv source;
    ExivMetadataBlock* block = source.GetExifData();
    block->exif["Exif.Image.Artist"] = "Someone";
    block->iptc["Iptc.Application2.Caption"] = "A caption";
    block->xmp["Xmp.dc.creator"] = "Someone";
    HostDocument document = protest::MakeDocument(plugInModeRGBColor, 8, 3);
    EncodeHostMetadata(*block, document.exif, document.iptc, document.xmp);
    ASSERT_FALSE(document.exif.empty());
    ASSERT_FALSE(document.iptc.empty());
    ASSERT_FALSE(document.xmp.empty());
    // Resolutions are 16.16 fixed point: 4718592 is 72 << 16, giving 72.0, and adding 0x8000 to
    // 300 << 16 adds half, giving 300.5.
    document.hRes = 4718592;
    document.vRes = 300 << 16 | 0x8000;
    document.iccProfile = {1, 2, 3, 4, 5};

    struct Case {
        const char* what;
        bool exif, iptc, xmp;
        std::function<void(HostDocument&)> damage;
    };
    // Each damaged block drops only its own kind of metadata; the other two, the resolution and
    // the profile still come through.
    const Case cases[] = {
        {"intact", true, true, true, nullptr},
        {"cut Exif", false, true, true, [](HostDocument& d) { d.exif.resize(d.exif.size() / 3); }},
        {"corrupt IPTC", true, false, true, [](HostDocument& d) { std::fill(d.iptc.begin(), d.iptc.end(), 0xEE); }},
        {"corrupt XMP", true, true, false,
         [](HostDocument& d) { std::fill(d.xmp.begin() + 60, d.xmp.begin() + 80, '<'); }},
        {"garbage Exif", false, true, true, [](HostDocument& d) { d.exif.assign(40, 0x4D); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so the intact document is reused unchanged.
        HostDocument damaged = document;
        if (c.damage) c.damage(damaged);
        StandInHost host(damaged, HostOptions());
        ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
        // The file info is read inside the start selector, through the toolkit entry the fixture
        // installed, while the host document is being served.
        s_insideStart = [&] {
            ImageInfo info;
            std::unique_ptr<IxaFile, FileCloser> file(NewMemFile());
            // kOpenMetadata is the level that reads metadata. The profile of 5 bytes comes back
            // under the fixed name "ICC Profile".
            ASSERT_TRUE(ReadImageFileInfo(file.get(), info, kOpenMetadata, "plugin"));
            EXPECT_DOUBLE_EQ(info.GetXResolution(), 72.0);
            EXPECT_DOUBLE_EQ(info.GetYResolution(), 300.5);
            ASSERT_EQ(info.GetIccProfileSize(), 5u);
            EXPECT_EQ(info.GetIccProfileName(), String("ICC Profile"));
            hlMetadata* metadata = info.GetMetadata();
            ASSERT_NE(metadata, nullptr);
            EXPECT_EQ(metadata->HasExif(), c.exif);
            EXPECT_EQ(metadata->HasIptc(), c.iptc);
            EXPECT_EQ(metadata->HasXmp(), c.xmp);
            // Level 1 reads no metadata.
            ImageInfo plain;
            // The same pseudo-file read at kOpenDescription gives no metadata object at all.
            ASSERT_TRUE(ReadImageFileInfo(file.get(), plain, kOpenDescription, "plugin"));
            EXPECT_EQ(plain.GetMetadata(), nullptr);
        };
        ASSERT_EQ(host.Call(Entry, exportSelectorStart), noErr);
        // Ending the host is what lets it check that the property handles were returned.
        host.End();
        // The property handles went back to the host.
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    }
}

// Checks that CreateHostMetadata returns null when the host serves no XMP, and that a host without
// suites switches host metadata off for every later host.
TEST_F(PluginReaderTest, MissingMetadataAndAFailedSuiteLeaveNoCarrier) {
    HostDocument document = protest::MakeDocument(plugInModeGrayScale, 8, 1);
    document.xmp = {'<', 'x', '/', '>'};
    {
        HostOptions options;
        options.serveXmp = false;
        StandInHost host(document, options);
        ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
        // The document's XMP is set, but serveXmp is off, so no metadata object is made, after
        // exactly three property calls.
        std::unique_ptr<hlMetadata> metadata(CreateHostMetadata());
        EXPECT_EQ(metadata, nullptr);
        EXPECT_EQ(host.PropertyCalls(), 3);
        ReleaseHostSuites();
        host.End();
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    }
    HostOptions options;
    // Without suites the module cannot acquire the property suite, and host metadata is disabled.
    options.suites = false;
    StandInHost host(document, options);
    ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    EXPECT_EQ(CreateHostMetadata(), nullptr);
    EXPECT_FALSE(IsHostMetadataEnabled());
    // Switched off for good: a host with the suite is not asked any more.
    StandInHost later(document, HostOptions());
    ASSERT_EQ(later.Call(Entry, exportSelectorPrepare), noErr);
    EXPECT_EQ(CreateHostMetadata(), nullptr);
    // The later host offers the suite, but it is never acquired; only the fixture's
    // EnableHostMetadata in SetUp turns metadata back on.
    EXPECT_EQ(later.SuiteAcquisitions(), 0);
}

TEST_F(PluginReaderTest, AbortSetsUserCanceledAndFailsTheRow) {
    HostOptions options;
    // The host's abort check reports a cancel after three rows, so row 3 is the first to fail.
    options.abortAfter = 3;
    StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), options);
    ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    bool fourth = true;
    // Rows are read inside the start selector because the abort is seen through the running
    // selector, which then returns userCanceledErr.
    s_insideStart = [&] {
        OpenedReader reader;
        ASSERT_TRUE(reader.ok());
        std::vector<uint8_t> row;
        for (uint32_t y = 0; y < 3; ++y) EXPECT_TRUE(reader.Read(y, row));
        fourth = reader.Read(3, row);
    };
    EXPECT_EQ(host.Call(Entry, exportSelectorStart), userCanceledErr);
    EXPECT_FALSE(fourth);
}

// Goes through the generic codec lookup instead of constructing PsPluginCodec directly, reading a
// padded 16 by 8 RGB document row by row.
TEST_F(PluginReaderTest, TheCodecFrameworkReadsTheHostImage) {
    const std::vector<uint8_t> ramp = protest::RampRgb(16, 8);
    StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3, 16, 8, 5), HostOptions());
    ASSERT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    {
        std::unique_ptr<IxaFile, FileCloser> file(NewMemFile());
        ImageInfo info;
        // The description alone gives the size.
        ASSERT_TRUE(ReadImageFileInfo(file.get(), info, kOpenDescription, "plugin"));
        EXPECT_EQ(info.GetWidth(), 16u);
        EXPECT_EQ(info.GetHeight(), 8u);
        FormatCodec* codec = FindCodecByExtension("plugin");
        ASSERT_NE(codec, nullptr);
        // The plug-in codec reads only; it cannot write.
        EXPECT_FALSE(codec->CanWrite());
        FormatDecoder* decoder = codec->CreateDecoder(file.get());
        ASSERT_TRUE(decoder->BeginRead());
        std::vector<uint8_t> pixels(ramp.size());
        for (uint32_t y = 0; y < 8; ++y) {
            // Each row of 16 three-byte pixels takes 48 bytes, so row y starts at y × 48. The
            // padding of 5 must not show up in the result.
            ImageLine line(16, PixelFormat::FromCode(19), pixels.data() + y * 48);
            ASSERT_TRUE(decoder->ReadNextRow(line));
        }
        DeleteDecoder(decoder);
        EXPECT_EQ(pixels, ramp);
        // A file with content is not the pseudo-file.
        std::unique_ptr<IxaFile, FileCloser> other(NewMemFile());
        other->Write("x", 1);
        FormatDecoder* probe = codec->CreateDecoder(other.get());
        // A memory file with one byte of content is refused, so only the empty pseudo-file is
        // taken as the host image.
        EXPECT_FALSE(probe->Probe());
        DeleteDecoder(probe);
    }
    ReleaseHostSuites();
    host.End();
    EXPECT_TRUE(host.Faults().empty()) << host.Summary();
}

#ifdef AMPLORA_TEST_HOOKS
// Checks that while the start selector runs, the host document's pixel bytes count against the
// image memory budget, and that the count is released when the selector returns.
TEST_F(PluginReaderTest, TheHostDocumentCountsInTheBudgetWhileTheModuleRuns) {
    // The limit in force before the test is restored at the end, since later tests share it.
    const uint64_t previous = GetImageMemoryLimit();
    const struct {
        int16_t mode, depth, planes;
        uint64_t limit, counted;
    } cases[] = {
        {plugInModeRGBColor, 8, 3, 1 << 20, 16 * 8 * 3},
        {plugInModeRGBColor, 16, 4, 1 << 20, 16 * 8 * 4 * 2},
        {plugInModeBitmap, 1, 1, 1 << 20, 2 * 8},
        // One the budget cannot cover is left uncounted.
        {plugInModeRGBColor, 8, 3, 300, 0},
    };
    for (const auto& c : cases) {
        SetImageMemoryLimit(1 << 20);
        StandInHost host(protest::MakeDocument(c.mode, c.depth, c.planes), HostOptions());
        // What the test's own stand-in holds is not the module's.
        const uint64_t before = GetImageMemoryInUse();
        SetImageMemoryLimit(c.limit);
        // UINT64_MAX marks "never set", so a callback that does not run makes the difference check
        // fail.
        uint64_t inside = UINT64_MAX;
        s_insideStart = [&] { inside = GetImageMemoryInUse(); };
        EXPECT_EQ(host.Call(Entry, exportSelectorStart), noErr);
        // For the default 16 by 8 document, 8-bit RGB counts 16 × 8 × 3 = 384 bytes, 16-bit
        // four-plane counts 1024, and 1-bit counts 2 bytes per row × 8 rows = 16. With a 300-byte
        // limit, 384 does not fit, and nothing is counted.
        EXPECT_EQ(inside - before, c.counted) << c.mode << " " << c.depth << " " << c.planes;
        // Once Start returns, the usage is back where it was.
        EXPECT_EQ(GetImageMemoryInUse(), before);
        ReleaseHostSuites();
        host.End();
    }
    SetImageMemoryLimit(previous);
}
#endif

}  // namespace

namespace {

// Checks that the HostFloatCurve lookup agrees exactly with HostFloatToValue16Pow.
TEST(HostFloatCurve, GivesThePowValuesEverywhere) {
    const HostFloatCurve& curve = HostFloatCurve::Get();
    // A dense sample of the bit patterns of 0..1 (every one of them was
    // compared once, when the curve was written).
    for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 61) {
        // Every 61st bit pattern from 0 up to the pattern of 1.0f is turned into a float with
        // memcpy and compared; a mismatch prints the pattern in hex.
        float f;
        std::memcpy(&f, &bits, 4);
        ASSERT_EQ(curve(f), HostFloatToValue16Pow(f)) << std::hex << bits;
    }
    // Values outside the sampled patterns: negative zero, values above 1, the smallest denormal,
    // NaN and both infinities must match too.
    for (const float f : {0.5f, -1.0f, -0.0f, 1.0f, 2.0f, 1e-30f, 1e-45f, 0.99999994f, std::nanf(""), INFINITY,
                          -INFINITY})
        EXPECT_EQ(curve(f), HostFloatToValue16Pow(f)) << f;
    // Pins one absolute value, so both functions cannot drift together unnoticed.
    EXPECT_EQ(curve(0.5f), 43055);
}

}  // namespace
