/*
 * Checks the codec layer against fake codecs built from a FakeSpec: decoders reading rows through
 * their states, encoders converting and writing rows, failure and size-limit paths, write retries,
 * ICC embedding, the extension registry and its dialog filters, probing, pixel-format choice,
 * sub-byte flipping, message sinks and file-position helpers. A FakeSpec sets what the fake
 * returns or fails, and its FakeLog counts the calls that reach it, so each case can assert both
 * results and side effects. Several cases change globals such as s_writeErrorHandler,
 * s_allowExtendedColorModels, s_showCodecMessages and the codec registry, and most wrap their body
 * in a CodecTestScope.
 */
#include "formats/codec.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/rowconvert.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/test_files.h"
#include "tests/support/test_support.h"

namespace {

using namespace formatstest;

// Turns a plain format code into a PixelFormat, so case tables below can list formats as ints.
const PixelFormat F(int code) { return PixelFormat::FromCode(code); }

// Source description handed to encoders: width, height and format as given, with 72 passed for
// both trailing Init arguments.
ImageInfo Description(uint32_t width, uint32_t height, int code) {
    ImageInfo info;
    info.Init(width, height, F(code), 72, 72);
    return info;
}

// The record is shared so the test can still inspect the bytes and the closed flag after the
// encoder has closed and released its RecordingFile.
std::shared_ptr<FileRecord> NewRecord() { return std::make_shared<FileRecord>(); }

// ---- reading

TEST(CodecRead, RowsStatesAndTheEnd) {
    CodecTestScope scope;
    FakeLog log;
    FakeSpec spec;
    spec.log = &log;
    // Row index 1 fails, so the second ReadNextRow below returns false while the first and third
    // succeed.
    spec.failRow = 1;
    FakeCodec codec(spec);
    // The fake recognises the four bytes "FAKE"; FailedBeginRead shows "JUNK" being refused.
    MemFile* file = ByteBuilder().Text("FAKE").NewFile();

    // Creating only attaches the decoder; nothing is read until BeginRead moves it from Attached
    // to Streaming.
    FormatDecoder* decoder = codec.CreateDecoder(file);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetState(), kFormatAttached);
    ASSERT_TRUE(decoder->BeginRead());
    EXPECT_EQ(decoder->GetState(), kFormatStreaming);
    EXPECT_EQ(decoder->GetInfo()->GetAlphaKind(), 1);  // format 22 has alpha
    EXPECT_EQ(decoder->GetInfo()->GetXResolution(), 72);

    // Straight into the caller's memory when the formats agree.
    std::vector<uint8_t> row(16);
    // Wraps the caller's 16 bytes as four pixels of format 22, four bytes each; FakeByte(row,
    // offset) is the byte the fake produces, so row[5] matching proves row 0 landed in this
    // buffer.
    ImageLine line(4, F(22), row.data());
    EXPECT_TRUE(decoder->ReadNextRow(line));
    EXPECT_EQ(row[5], FakeByte(0, 5));
    // A failed row counts too.
    EXPECT_FALSE(decoder->ReadNextRow(line));
    // The counter counts attempted rows, the failed one included: after rows 0 and 1 it reads 2.
    EXPECT_EQ(decoder->GetRowCounter(), 2u);
    EXPECT_TRUE(decoder->ReadNextRow(line));
    // The third call delivers row 2, the fake's last row.
    EXPECT_EQ(row[0], FakeByte(2, 0));
    // After the last row: false, the counter stays at the height.
    EXPECT_FALSE(decoder->ReadNextRow(line));
    // The fake's height is 3, and a call past it leaves the counter there instead of advancing to
    // 4.
    EXPECT_EQ(decoder->GetRowCounter(), 3u);

    // Takes the pointer by reference and nulls it, and runs the fake's close exactly once.
    DeleteDecoder(decoder);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(log.decoderCloseCalls, 1);
    CloseFile(file);  // the reader never closes its file
}

// The fake reads format 20 at width 2, and each row is requested in two other formats to check the
// conversion.
TEST(CodecRead, ConvertedRowsAndByteReversal) {
    CodecTestScope scope;
    FakeSpec spec;
    spec.readFormat = F(20);
    spec.width = 2;
    FakeCodec codec(spec);
    MemFile* file = ByteBuilder().Text("FAKE").NewFile();
    FormatDecoder* decoder = codec.CreateDecoder(file);
    ASSERT_TRUE(decoder->BeginRead());

    // Into format 19 the three bytes of each pixel come out reversed: byte 2 first, byte 0 third,
    // and the second pixel starts at byte 5 of the source. That makes both formats three bytes per
    // pixel.
    ImageLine bgr(2, F(19));
    ASSERT_TRUE(decoder->ReadNextRow(bgr));
    const uint8_t* p = bgr.GetData();
    EXPECT_EQ(p[0], FakeByte(0, 2));
    EXPECT_EQ(p[1], FakeByte(0, 1));
    EXPECT_EQ(p[2], FakeByte(0, 0));
    EXPECT_EQ(p[3], FakeByte(0, 5));

    // The second read delivers row 1 as format 22, with the three colour bytes placed into one
    // 32-bit value and alpha filled as 0xFF.
    ImageLine argb(2, F(22));
    ASSERT_TRUE(decoder->ReadNextRow(argb));
    uint32_t pixel = 0;
    std::memcpy(&pixel, argb.GetData(), 4);
    // Format 20 keeps blue, green, red in memory.
    const uint32_t b = FakeByte(1, 0), g = FakeByte(1, 1), r = FakeByte(1, 2);
    // Example: if row 1 gave b=1, g=2, r=3, the pixel must equal 0xFF030201.
    EXPECT_EQ(pixel, 0xFF000000u | r << 16 | g << 8 | b);
    DeleteDecoder(decoder);
    CloseFile(file);
}

// With extended colour models off, a format 23 file reports 23 as its native format but delivers
// an RGB colour model, and rows still read.
TEST(CodecRead, CmykIsDeliveredAsRgbUnlessEnabled) {
    CodecTestScope scope;
    FakeSpec spec;
    spec.readFormat = F(23);
    FakeCodec codec(spec);
    MemFile* file = ByteBuilder().Text("FAKE").NewFile();

    FormatDecoder* decoder = codec.CreateDecoder(file);
    ASSERT_TRUE(decoder->BeginRead());
    EXPECT_EQ(decoder->GetNativeFormat().GetId(), 23u);
    EXPECT_EQ(decoder->GetInfo()->GetPixelFormat().GetColorModel(), kColorModelRgb);
    ImageLine line(*decoder->GetInfo());
    EXPECT_TRUE(decoder->ReadNextRow(line));
    DeleteDecoder(decoder);

    // Once extended models are enabled, the same file is delivered in format 23 itself, and the
    // native format becomes invalid because nothing is converted.
    EnableExtendedColorModels();
    // The same MemFile serves the second decoder, since neither the first decoder nor
    // DeleteDecoder closed it.
    decoder = codec.CreateDecoder(file);
    ASSERT_TRUE(decoder->BeginRead());
    EXPECT_FALSE(decoder->GetNativeFormat().IsValid());
    EXPECT_EQ(decoder->GetInfo()->GetPixelFormat().GetId(), 23u);
    DeleteDecoder(decoder);
    CloseFile(file);
}

// Reads two format words, each at 150 by 103, into format 22, to check that the colour transforms
// are all built during the first rows.
TEST(CodecRead, LabRowsAsArgbMakeTheirTransformsOnce) {
    CodecTestScope scope;
    for (const uint32_t word : {0xA0019u, 0xA001Au}) {
        FakeSpec spec;
        spec.readFormat = PixelFormat::FromCode(static_cast<int>(word));
        spec.width = 150;
        spec.height = 103;
        FakeCodec codec(spec);
        MemFile* file = ByteBuilder().Text("FAKE").NewFile();
        FormatDecoder* decoder = codec.CreateDecoder(file);
        ASSERT_TRUE(decoder->BeginRead());
        ASSERT_TRUE(decoder->GetNativeFormat().IsValid());  // delivered as RGB, read as Lab
        ImageLine argb(150, F(22));
        uint64_t afterFirstRows = 0;
        for (uint32_t y = 0; y < spec.height; ++y) {
            ASSERT_TRUE(decoder->ReadNextRow(argb)) << y;
            // Sampled after rows 0 and 1; the remaining 101 rows must not raise the count.
            if (y == 1) afterFirstRows = GetColorTransformsMade();
        }
        // The word is printed in hex on failure to tell the two cases apart.
        EXPECT_EQ(GetColorTransformsMade(), afterFirstRows) << std::hex << word;
        DeleteDecoder(decoder);
        CloseFile(file);
    }
}

// Three ways for BeginRead to fail: signature mismatch, the fake refusing to open rows, and a
// width of 0x80000000.
TEST(CodecRead, FailedBeginRead) {
    CodecTestScope scope;
    struct Case {
        bool signatureMatches;
        bool openRows;
        uint32_t width;
    } cases[] = {{false, true, 4}, {true, false, 4}, {true, true, 0x80000000u}};
    for (const Case& c : cases) {
        FakeLog log;
        FakeSpec spec;
        spec.log = &log;
        spec.openRowsResult = c.openRows;
        spec.width = c.width;
        FakeCodec codec(spec);
        MemFile* file = ByteBuilder().Text(c.signatureMatches ? "FAKE" : "JUNK").NewFile();
        FormatDecoder* decoder = codec.CreateDecoder(file);
        EXPECT_FALSE(decoder->BeginRead());
        // A failed BeginRead drops the decoder back to Idle, not Attached, and leaves it with no
        // info.
        EXPECT_EQ(decoder->GetState(), kFormatIdle);
        EXPECT_EQ(decoder->GetInfo(), nullptr);
        EXPECT_EQ(log.decoderCloseCalls, 1);  // finished
        ImageLine line(4, F(22));
        // Reading after the failure is refused.
        EXPECT_FALSE(decoder->ReadNextRow(line));
        DeleteDecoder(decoder);
        EXPECT_EQ(log.decoderCloseCalls, 1);  // not closed a second time
        CloseFile(file);
    }
}

// ---- writing

TEST(CodecWrite, RowsAndFinish) {
    // Only format 20 is writable here, so the format 22 source is converted on Open, as the next
    // check on GetInfo shows.
    CodecTestScope scope;
    FakeLog log;
    FakeSpec spec;
    spec.log = &log;
    spec.writeFormats = {F(20)};
    FakeCodec codec(spec);
    auto record = NewRecord();
    std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
    EXPECT_EQ(encoder->GetState(), kFormatIdle);

    ImageInfo source = Description(2, 2, 22);
    // The profile gets an empty name, and the encoder substitutes "ICC Profile" for it.
    source.SetIccProfile("abc", 3, String());
    ASSERT_TRUE(encoder->Open(new RecordingFile(record), source));
    EXPECT_EQ(encoder->GetState(), kFormatStreaming);
    EXPECT_EQ(encoder->GetInfo()->GetPixelFormat().GetId(), 20u);
    EXPECT_STREQ(encoder->GetInfo()->GetIccProfileName().c_str(), "ICC Profile");

    const uint32_t pixels[2] = {0xFF010203u, 0xFF040506u};
    ImageLine line(2, F(22), const_cast<uint32_t*>(pixels));
    // IsLastRow turns true once only one row is left to write: here after the first of two rows.
    EXPECT_FALSE(encoder->IsLastRow());
    EXPECT_TRUE(encoder->WriteNextRow(line));
    EXPECT_TRUE(encoder->IsLastRow());
    EXPECT_TRUE(encoder->WriteNextRow(line));
    EXPECT_FALSE(encoder->WriteNextRow(line));  // after the last row
    EXPECT_FALSE(record->closed);
    // Finish closes the RecordingFile and calls the fake's close once; the record holds "HDR", the
    // rows, then "END".
    EXPECT_TRUE(encoder->Finish());
    EXPECT_EQ(encoder->GetState(), kFormatFinished);
    EXPECT_TRUE(record->closed);
    EXPECT_EQ(log.encoderCloseCalls, 1);
    // Each pixel keeps three bytes and loses its alpha. 0xFF010203 becomes 03 02 01 and 0xFF040506
    // becomes 06 05 04, so two rows of two pixels add 12 bytes to the 3-byte header.
    EXPECT_EQ(record->bytes, std::string("HDR\x03\x02\x01\x06\x05\x04\x03\x02\x01\x06\x05\x04", 15) + "END");
    EXPECT_TRUE(encoder->Finish());  // finished already: nothing more
    EXPECT_EQ(log.encoderCloseCalls, 1);
}

// When the fake accepts the source format, the encoder hands the caller's own row pointer through,
// which proves no copy or conversion took place.
TEST(CodecWrite, RowsInTheAcceptedFormatAreNotConverted) {
    CodecTestScope scope;
    for (int code : {19, 20, 21, 22}) {
        FakeLog log;
        FakeSpec spec;
        spec.log = &log;
        spec.writeFormats = {F(19), F(20), F(21), F(22)};
        FakeCodec codec(spec);
        std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
        ASSERT_TRUE(encoder->Open(new RecordingFile(NewRecord()), Description(3, 1, code)));
        EXPECT_EQ(encoder->GetInfo()->GetPixelFormat().GetId(), static_cast<uint32_t>(code));
        // Twelve bytes cover three pixels at up to four bytes each, the widest of the four
        // formats.
        std::vector<uint8_t> row(12);
        ImageLine line(3, F(code), row.data());
        EXPECT_TRUE(encoder->WriteNextRow(line));
        EXPECT_EQ(log.lastRowData, row.data());
        EXPECT_TRUE(encoder->Finish());
    }
}

TEST(CodecWrite, FailuresAndTheirStates) {
    CodecTestScope scope;
    enum Failure { kHeader, kRow, kClose };
    for (Failure failure : {kHeader, kRow, kClose}) {
        // The enum value is printed with any failure so the three passes can be told apart.
        SCOPED_TRACE(failure);
        FakeLog log;
        FakeSpec spec;
        spec.log = &log;
        // Each flag fails only in its own pass, and failRow of -1 means no row fails.
        spec.headerResult = failure != kHeader;
        spec.closeResult = failure != kClose;
        spec.failRow = failure == kRow ? 1 : -1;
        FakeCodec codec(spec);
        auto record = NewRecord();
        std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
        // A failed header still makes Open return false while leaving the state at Streaming.
        EXPECT_EQ(encoder->Open(new RecordingFile(record), Description(1, 3, 22)), failure != kHeader);
        EXPECT_EQ(encoder->GetState(), kFormatStreaming);  // also after a failed header
        uint32_t pixel = 0;
        ImageLine line(1, F(22), &pixel);
        // Writes only happen when the header worked: the first row succeeds and the second fails
        // only in the row pass.
        if (failure != kHeader) {
            EXPECT_TRUE(encoder->WriteNextRow(line));
            EXPECT_EQ(encoder->WriteNextRow(line), failure != kRow);
        }
        if (failure == kRow) {
            // The refused row closed the file at once; Close is never called.
            EXPECT_TRUE(record->closed);
            EXPECT_EQ(encoder->GetState(), kFormatIdle);
            EXPECT_FALSE(encoder->WriteNextRow(line));
            ASSERT_NE(encoder->GetInfo(), nullptr);  // a failed writer still answers its height
            EXPECT_EQ(encoder->GetInfo()->GetHeight(), 3u);
        }
        // In all three passes Finish returns false, ends at Idle, and the file ends up closed. The
        // fake's close runs once, except after a refused row, where the file was closed without
        // it.
        EXPECT_FALSE(encoder->Finish());
        EXPECT_EQ(encoder->GetState(), kFormatIdle);
        EXPECT_TRUE(record->closed);
        EXPECT_EQ(log.encoderCloseCalls, failure == kRow ? 0 : 1);
    }
}

// Dimensions up to 65500 pass and 65501 in either direction is refused, unless the fake declares
// large-image support, which lets 70000 through.
TEST(CodecWrite, SizeLimit) {
    CodecTestScope scope;
    MessageCapture messages;
    struct Case {
        uint32_t width;
        uint32_t height;
        bool large;
        bool accepted;
    } cases[] = {{65500, 65500, false, true}, {65501, 2, false, false}, {2, 65501, false, false},
                 {70000, 2, true, true}};
    for (const Case& c : cases) {
        FakeLog log;
        FakeSpec spec;
        spec.log = &log;
        spec.largeImages = c.large;
        FakeCodec codec(spec);
        auto record = NewRecord();
        std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
        EXPECT_EQ(encoder->Open(new RecordingFile(record), Description(c.width, c.height, 22)), c.accepted);
        // A refused size closes the file before any header is written and records one error
        // message.
        if (!c.accepted) {
            EXPECT_TRUE(record->closed);
            EXPECT_EQ(encoder->GetState(), kFormatIdle);
            EXPECT_EQ(log.headerCalls, 0);
            ASSERT_FALSE(messages.Errors().empty());
            EXPECT_EQ(messages.Errors().back(), "Image is too large for image format");
        }
        // Finish fails for a refused size and succeeds for an accepted one even though no rows
        // were written.
        EXPECT_EQ(encoder->Finish(), c.accepted);
        EXPECT_EQ(log.encoderCloseCalls, c.accepted ? 1 : 0);
    }
    // Only the two refused cases add errors.
    EXPECT_EQ(messages.Errors().size(), 2u);
}

// The handlers below capture nothing, so the answer list and the count of questions live in
// function statics.
TEST(CodecWrite, WriteBytesRetries) {
    CodecTestScope scope;
    static int asked;
    static std::vector<bool> answers;
    // Returns the next prepared answer and counts the question; once the answers run out it
    // returns false.
    s_writeErrorHandler = [](const char* text) {
        EXPECT_STREQ(text, "File write error (disk full?)");
        return static_cast<size_t>(asked) < answers.size() && answers[static_cast<size_t>(asked++)];
    };
    struct Case {
        std::vector<bool> answers;
        bool withHandler;
        int writes;
    } cases[] = {{{true, true, false}, true, 3}, {{}, false, 1}};
    for (const Case& c : cases) {
        asked = 0;
        answers = c.answers;
        // The handler set before the loop stays in force for the first case; only the second case
        // removes it.
        if (!c.withHandler) s_writeErrorHandler = nullptr;
        FakeSpec spec;
        FakeCodec codec(spec);
        auto record = NewRecord();
        // A limit of 3 bytes leaves room for "HDR" only, so the four-byte row write fails.
        record->writeLimit = 3;  // room for the header only
        std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
        ASSERT_TRUE(encoder->Open(new RecordingFile(record), Description(1, 1, 22)));
        const int before = record->writeCalls;
        uint32_t pixel = 0;
        EXPECT_FALSE(encoder->WriteNextRow(ImageLine(1, F(22), &pixel)));
        EXPECT_EQ(record->writeCalls - before, c.writes);
        EXPECT_EQ(asked, static_cast<int>(c.answers.size()));
    }

    // A retry after the user made room writes only the rest.
    static std::shared_ptr<FileRecord> growing;
    growing = NewRecord();
    // A limit of 5 takes the header and two of the row's eight bytes; the handler then lifts the
    // limit.
    growing->writeLimit = 5;
    s_writeErrorHandler = [](const char*) {
        growing->writeLimit = -1;
        return true;
    };
    FakeCodec codec{FakeSpec()};
    std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
    ASSERT_TRUE(encoder->Open(new RecordingFile(growing), Description(2, 1, 22)));
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(encoder->WriteNextRow(ImageLine(2, F(22), const_cast<uint8_t*>(bytes))));
    // The record holds "HDR" plus the eight row bytes once each, so the retry wrote only the six
    // bytes still missing.
    EXPECT_EQ(growing->bytes, std::string("HDR") + std::string(reinterpret_cast<const char*>(bytes), 8));
    EXPECT_TRUE(encoder->Finish());
    // Released here so the static does not keep the record alive after the test.
    growing.reset();
}

// Counts what reaches it without storing anything.
class CountingFile : public IxaFile {
public:
    // The vector is borrowed: the file records into it but never owns it.
    explicit CountingFile(std::vector<uint32_t>* pieces) : m_pieces(pieces) {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    // Records the size of each piece and reports it fully written, without reading the bytes.
    uint32_t Write(const void*, uint32_t count) override {
        m_pieces->push_back(count);
        return count;
    }
    int64_t Tell() override { return 0; }
    int64_t Seek(int64_t, int) override { return 0; }
    // Close destroys the object, and the private destructor makes this the only way to delete it.
    void Close() override { delete this; }
    const void* Map() override { return nullptr; }
    void Unmap() override {}

private:
    ~CountingFile() override = default;
    std::vector<uint32_t>* m_pieces;
};

// Lets a test set the encoder's file directly, so WriteBytes can be called without Open.
class BytesWriter : public FakeEncoder {
public:
    BytesWriter() : FakeEncoder(FakeSpec()) {}
    void Attach(IxaFile* file) { m_file = file; }
};

TEST(CodecWrite, WriteBytesAboveFourGigabytesGoesInPieces) {
    // That is 4294967301 bytes, five more than a 32-bit count can express.
    const uint64_t total = (uint64_t(1) << 32) + 5;
    // Address space only: the pages are never touched.
    void* block = mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    std::vector<uint32_t> pieces;
    BytesWriter writer;
    writer.Attach(new CountingFile(&pieces));
    // Write takes a uint32_t count, so WriteBytes must split the total: the pieces sum to it and
    // there are at least two.
    EXPECT_TRUE(writer.WriteBytes(block, total));
    uint64_t sum = 0;
    for (uint32_t piece : pieces) sum += piece;
    EXPECT_EQ(sum, total);
    EXPECT_GT(pieces.size(), 1u);
    munmap(block, total);
}

// Builds a real sRGB profile with lcms, then checks for which output formats the encoder says it
// will embed it.
TEST(CodecWrite, EmbedsIccProfile) {
    CodecTestScope scope;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // A null buffer makes lcms report the needed size only; the second call fills the buffer.
    ASSERT_TRUE(cmsSaveProfileToMem(srgb, nullptr, &size));
    std::vector<uint8_t> profile(size);
    ASSERT_TRUE(cmsSaveProfileToMem(srgb, profile.data(), &size));
    cmsCloseProfile(srgb);
    const std::vector<uint8_t> junk(200, 0x5A);

    struct Case {
        int output;
        bool junkBytes;
        bool embeds;
    } cases[] = {{20, false, true}, {19, false, true}, {22, false, false}, {10, false, false}, {20, true, false}};
    for (const Case& c : cases) {
        FakeSpec spec;
        spec.writeFormats = {F(c.output)};
        FakeCodec codec(spec);
        std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
        ImageInfo source = Description(1, 1, c.output);
        const std::vector<uint8_t>& bytes = c.junkBytes ? junk : profile;
        source.SetIccProfile(bytes.data(), static_cast<uint32_t>(bytes.size()), String());
        ASSERT_TRUE(encoder->Open(new RecordingFile(NewRecord()), source));
        EXPECT_EQ(encoder->EmbedsIccProfile(), c.embeds) << c.output;
        // The result is ignored; the loop only checks EmbedsIccProfile.
        encoder->Finish();
    }
}

// ---- registry and probing

// The system's order: host image, TIFF, PNG, JPEG, BMP, TGA, GIF, in-memory.
void RegisterSystemOrder(FakeLog* log) {
    struct Entry {
        const char* description;
        const char* extensions;
        const char* signature;
        bool internal;
        bool canWrite;
    } entries[] = {{"Plugin", "plugin", "PLUG", true, false},
                   {"TIFF - Tagged Image File Format", "tif;tiff", "II*", false, true},
                   {"PNG - Portable Network Graphics", "png", "\x89PNG", false, true},
                   {"JPEG - Joint Photographic Experts Group", "jpg;jpeg;jpe", "\xFF\xD8", false, true},
                   {"BMP - Windows Bitmap", "bmp", "BM", false, true},
                   {"TGA - Truevision Targa", "tga", "TGA", false, true},
                   {"GIF - Graphics Interchange Format", "gif", "GIF8", false, false},
                   {"IxaImage", "ixaimage", "IXAI", true, true}};
    // The registry keeps registration order, which the index checks in the registry tests rely on.
    // Plugin and IxaImage are registered as internal, and GIF and Plugin as not writable.
    for (const Entry& e : entries) {
        FakeSpec spec;
        spec.description = e.description;
        spec.extensions = e.extensions;
        spec.signature = e.signature;
        spec.internal = e.internal;
        spec.canWrite = e.canWrite;
        spec.log = log;
        RegisterFakeCodec(spec);
    }
}

TEST(CodecRegistry, ExtensionsAndDialogTexts) {
    // Declared before the scope, so it is destroyed after it, as locals end in reverse order.
    FakeLog log;  // outlives the registered codecs
    CodecTestScope scope;
    RegisterSystemOrder(&log);
    ASSERT_EQ(GetFormatCodecs().Count(), 8);

    // Extension lookup ignores case: "TIF" finds TIFF at index 1 and "IxaImage" finds the internal
    // codec at index 7.
    FormatCodec* tiff = FindCodecByExtension("TIF");
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tiff, GetFormatCodecs()[1]);
    EXPECT_STREQ(tiff->GetWildcard().c_str(), "*.tif;*.tiff");
    // The filter entry repeats the wildcard after the bar, with a further "*.tif" appended.
    EXPECT_STREQ(tiff->GetFilterEntry().c_str(), "TIFF - Tagged Image File Format (*.tif;*.tiff)|*.tif;*.tiff;*.tif");
    EXPECT_EQ(FindCodecByExtension("plugin"), GetFormatCodecs()[0]);
    EXPECT_EQ(FindCodecByExtension("IxaImage"), GetFormatCodecs()[7]);
    EXPECT_EQ(FindCodecByExtension("xyz"), nullptr);

    // Save indexes count only writable, non-internal codecs: TIFF 0, PNG 1, JPEG 2, BMP 3, TGA 4.
    // GIF has none.
    EXPECT_EQ(GetSaveFilterIndexOfExtension("JPG"), 2);
    EXPECT_EQ(GetSaveFilterIndexOfExtension("gif"), -1);
    EXPECT_EQ(GetSaveFilterIndexOfExtension("xyz"), -1);
    EXPECT_STREQ(GetSaveExtensionOfFilterIndex(0).c_str(), "tif");
    EXPECT_STREQ(GetSaveExtensionOfFilterIndex(4).c_str(), "tga");
    // Index 5, one past TGA, yields the first registered codec's extension.
    EXPECT_STREQ(GetSaveExtensionOfFilterIndex(5).c_str(), "plugin");

    const String save = BuildSaveFileFilter();
    EXPECT_EQ(std::string(save.c_str()).find("GIF"), std::string::npos);
    EXPECT_EQ(std::string(save.c_str()).find("IxaImage"), std::string::npos);
    // The TGA entry is 36 characters, so the save filter must end exactly with it.
    EXPECT_EQ(std::string(save.c_str()).rfind("TGA - Truevision Targa (*.tga)|*.tga"), save.Length() - 36);

    // The open filter starts with an "All Formats" entry joining every non-internal pattern in
    // registration order, then lists each codec from TIFF, and ends with GIF and "All Files".
    const std::string open = BuildOpenFileFilter(String()).c_str();
    const std::string pattern = "*.tif;*.tiff;*.png;*.jpg;*.jpeg;*.jpe;*.bmp;*.tga;*.gif";
    EXPECT_EQ(open.rfind("All Formats (" + pattern + ")|" + pattern + "|TIFF - ", 0), 0u) << open;
    EXPECT_NE(open.find("|GIF - Graphics Interchange Format (*.gif)|*.gif|All Files (*.*)|*.*"), std::string::npos);
    EXPECT_EQ(open.find("plugin"), std::string::npos);
    // A label containing %s replaces the "All Formats (...)" text, with the pattern put in place
    // of %s; the rest of the filter is unchanged.
    EXPECT_STREQ(BuildOpenFileFilter(String("Images %s")).c_str(),
                 ("Images " + pattern + "|" + pattern + "|" + open.substr(open.find("|TIFF") + 1)).c_str());

    // Neither fake declares large images.
    EXPECT_FALSE(ExtensionSupportsLargeImages("tif"));
    EXPECT_FALSE(ExtensionSupportsLargeImages("gif"));
    std::unique_ptr<FormatEncoder> encoder(NewEncoderForExtension("png"));
    EXPECT_NE(encoder, nullptr);

    // Codecs are deleted in reverse registration order, as the list in log.deleted shows.
    UnregisterFormatCodecs();
    InitMetadataSupport();
    const std::vector<std::string> expected = {"IxaImage",
                                               "GIF - Graphics Interchange Format",
                                               "TGA - Truevision Targa",
                                               "BMP - Windows Bitmap",
                                               "JPEG - Joint Photographic Experts Group",
                                               "PNG - Portable Network Graphics",
                                               "TIFF - Tagged Image File Format",
                                               "Plugin"};
    EXPECT_EQ(log.deleted, expected);
    EXPECT_TRUE(GetFormatCodecs().IsEmpty());
}

// The throwing codec registers first, which shifts the system codecs by one: PNG moves to index 3
// and BMP to 5.
TEST(CodecRegistry, ProbingIsSilentAndKeepsThePosition) {
    FakeLog log;  // outlives the registered codecs
    CodecTestScope scope;
    MessageCapture messages;
    FakeSpec thrower;
    thrower.description = "Thrower";
    thrower.probeThrows = true;
    RegisterFakeCodec(thrower);
    RegisterSystemOrder(&log);

    struct Case {
        const char* bytes;
        int codec;  // -1 none
    } cases[] = {{"\x89PNG....", 3}, {"BM......", 5}, {"PLUG....", -1}, {"IXAI....", -1}, {"nothing!", -1}};
    for (const Case& c : cases) {
        MemFile* file = ByteBuilder().Text(c.bytes).NewFile();
        // Probing from offset 5 must still find the signature and leave the position at 5
        // afterwards.
        file->Seek(5, 0);
        FormatCodec* found = FindCodecForFile(file);
        EXPECT_EQ(found, c.codec < 0 ? nullptr : GetFormatCodecs()[static_cast<uint64_t>(c.codec)]) << c.bytes;
        EXPECT_EQ(file->Tell(), 5);
        FormatDecoder* decoder = OpenDecoderForFile(file);
        EXPECT_EQ(decoder != nullptr, c.codec >= 0);
        if (decoder) {
            EXPECT_EQ(decoder->GetState(), kFormatAttached);
        }
        // Also called with a null decoder when no codec matched.
        DeleteDecoder(decoder);
        CloseFile(file);
    }
    // The throwing probe reports no error message.
    EXPECT_TRUE(messages.Errors().empty());
}

// File info is read from offset 2, both with no extension hint and with "FAKE". The position is
// restored each time, and a "png" hint makes it fail.
TEST(CodecRegistry, ReadImageFileInfo) {
    CodecTestScope scope;
    FakeSpec spec;
    spec.width = 7;
    spec.height = 5;
    spec.readFormat = F(20);
    RegisterFakeCodec(spec);
    MemFile* file = ByteBuilder().Text("FAKE").NewFile();
    file->Seek(2, 0);
    for (const char* extension : {"", "FAKE"}) {
        ImageInfo info;
        EXPECT_TRUE(ReadImageFileInfo(file, info, kOpenDescription, String(extension)));
        EXPECT_EQ(info.GetWidth(), 7u);
        EXPECT_EQ(info.GetHeight(), 5u);
        EXPECT_EQ(info.GetPixelFormat().GetId(), 20u);
        EXPECT_EQ(file->Tell(), 2);
    }
    ImageInfo untouched;
    EXPECT_FALSE(ReadImageFileInfo(file, untouched, kOpenDescription, String("png")));
    CloseFile(file);
}

// ---- pixel utilities and messages

TEST(CodecPixels, ChooseClosestPixelFormat) {
    CodecTestScope scope;
    struct Case {
        std::vector<int> offered;
        int source;
        bool extended;
        int chosen;
    } cases[] = {
        {{10, 20, 21, 22}, 11, false, 10},
        {{10, 19, 22, 23, 11, 24, 27, 28}, 11, false, 11},
        {{0}, 13, false, 13},
        {{0}, 5, false, 5},
        {{23, 28}, 20, false, 23},  // every entry skipped: the first
        {{20, 23}, 23, false, 23},  // equal to the source ends the walk before skipping
        {{20, 28}, 23, false, 20},
        {{20, 28}, 23, true, 28},
        {{20, 25}, 27, false, 25},  // ARGB 16 -> RGB: deeper wins over shallower
        {{19, 20}, 20, false, 20},
        {{10, 22}, 5, false, 22},   // paletted -> ARGB (1) before gray (3)
    };
    for (const Case& c : cases) {
        // Switched per case; {20, 28} for source 23 picks 20 without extended models and 28 with
        // them.
        s_allowExtendedColorModels = c.extended;
        std::vector<PixelFormat> offered;
        for (int code : c.offered) offered.push_back(F(code));
        const PixelFormat chosen = ChooseClosestPixelFormat(offered.data(), static_cast<int>(offered.size()), F(c.source));
        EXPECT_EQ(chosen.GetId(), static_cast<uint32_t>(c.chosen)) << "source " << c.source;
    }
}

// Two bytes are flipped and the third must stay as it was.
TEST(CodecPixels, FlipSubBytePixels) {
    struct Case {
        uint8_t in;
        int bits;
        bool invert;
        uint8_t out;
    } cases[] = {{0xB0, 1, false, 0x0D}, {0x1B, 2, false, 0xE4}, {0xAB, 4, false, 0xBA},
                 {0xB0, 1, true, 0xF2},  {0x12, 8, false, 0x12}, {0x12, 8, true, 0xED}};
    for (const Case& c : cases) {
        uint8_t bytes[3] = {c.in, c.in, c.in};
        if (c.invert)
            FlipSubBytePixelsInvert(bytes, 2, c.bits, true);
        else
            FlipSubBytePixels(bytes, 2, c.bits);
        EXPECT_EQ(bytes[0], c.out) << int(c.in) << " at " << c.bits;
        EXPECT_EQ(bytes[1], c.out);
        EXPECT_EQ(bytes[2], c.in);
    }
}

TEST(CodecMessages, Sinks) {
    CodecTestScope scope;
    MessageCapture messages;
    // A negative level is an error and returns false; a positive one is a warning and returns
    // true. Level 0 and a null text return true and record nothing.
    EXPECT_FALSE(ReportCodecMessage(-2, "an error"));
    EXPECT_TRUE(ReportCodecMessage(1, "a warning"));
    EXPECT_TRUE(ReportCodecMessage(0, "nowhere"));
    EXPECT_TRUE(ReportCodecMessage(1, nullptr));
    EXPECT_FALSE(ReportCodecError("library error"));
    EXPECT_TRUE(ReportCodecWarning("library warning"));
    // Muting still returns false for an error but records nothing.
    s_showCodecMessages = false;
    EXPECT_FALSE(ReportCodecMessage(-2, "muted"));
    s_showCodecMessages = true;
    EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"an error", "library error"}));
    EXPECT_EQ(messages.Warnings(), (std::vector<std::string>{"a warning", "library warning"}));

    FakeCodec codec{FakeSpec()};
    std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
    // An encoder with reporting off keeps the level-based return values but adds no message, so
    // the error count stays 2.
    encoder->SetReportErrors(false);
    EXPECT_FALSE(encoder->ReportError(-2, "silent"));
    EXPECT_TRUE(encoder->ReportError(1, "silent"));
    EXPECT_EQ(messages.Errors().size(), 2u);
}

TEST(CodecFiles, IsAtEndAndSavedPosition) {
    MemFile* file = ByteBuilder().Text("abcd").NewFile();
    EXPECT_FALSE(file->IsAtEnd());
    {
        // Restores the saved position when the scope ends.
        SavedFilePosition keep(file);
        // Whence 2 seeks from the end, and there IsAtEnd turns true.
        file->Seek(0, 2);
        EXPECT_TRUE(file->IsAtEnd());
    }
    EXPECT_EQ(file->Tell(), 0);
    try {
        // The second argument is the position to restore. It is applied even when the scope is
        // left by an exception, so Tell reads 1, not 0 or 3.
        SavedFilePosition keep(file, 1);
        file->Seek(3, 0);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(file->Tell(), 1);
    CloseFile(file);
}

TEST(CodecFixtures, ManifestListsGeneratedFiles) {
    REQUIRE_FIXTURE("manifest.txt");
    std::ifstream manifest(FixturePath("manifest.txt"));
    std::string name;
    int count = 0;
    // Each non-empty line names a fixture that must exist, and there must be at least one.
    while (std::getline(manifest, name)) {
        if (name.empty()) continue;
        EXPECT_TRUE(HaveFixture(name)) << name;
        ++count;
    }
    EXPECT_GT(count, 0);
}

TEST(CodecFixtures, SparseFileAboveFourGigabytes) {
    testsupport::TempDir dir;
    const uint64_t total = (uint64_t(1) << 32) + 100;
    // "HEAD" is written at 0 and "TAIL" in the last four of 4294967396 bytes, with the rest left
    // as holes.
    ASSERT_TRUE(WriteSparseFile(dir.File("big"), {{0, "HEAD"}, {total - 4, "TAIL"}}, total));
    auto* file = new Win32DiskFile(dir.File("big").c_str(), IxaFile::kReadOnly);
    ASSERT_TRUE(file->IsOpen());
    EXPECT_EQ(file->GetSize(), static_cast<int64_t>(total));
    // A 64-bit seek back from the end, then a four-byte read leaves the file at its end.
    file->Seek(-4, 2);
    char tail[4] = {};
    EXPECT_EQ(file->Read(tail, 4), 4u);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    EXPECT_TRUE(file->IsAtEnd());
    CloseFile(file);
}

}  // namespace
