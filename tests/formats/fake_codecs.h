// Configurable fake codecs for the framework's tests, and guards that give
// each test the codec globals and registry it expects.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "formats/metadata.h"

namespace formatstest {

// What the fakes did, for the test to check.
struct FakeLog {
    // Counters grow only for specs whose log is set; every decoder, encoder and codec made from
    // the same spec shares this one log.
    int headerCalls = 0;
    int rowsWritten = 0;
    int encoderCloseCalls = 0;
    int decoderCloseCalls = 0;
    int probes = 0;
    // Only the pointer of the last row the encoder got is kept, not its bytes, so a test can check
    // which buffer was passed; it is not valid once that buffer is gone.
    const uint8_t* lastRowData = nullptr;
    std::vector<std::string> deleted;  // codec descriptions in order of deletion
};

// Each codec, decoder and encoder keeps its own copy of the spec, so a change made after one is
// built does not reach it; only the log pointer is shared.
struct FakeSpec {
    std::string description = "Fake";
    std::string extensions = "fake";
    uint32_t macType = FourCharCode("FAKE");
    bool internal = false;
    bool canRead = true;
    bool canWrite = true;
    // Reading: a file that starts with the signature is recognised.
    std::string signature = "FAKE";
    // When set, Open counts the probe and then throws std::runtime_error before reading the file.
    bool probeThrows = false;
    uint32_t width = 4;
    uint32_t height = 3;
    PixelFormat readFormat = PixelFormat::FromCode(22);
    // Returned by Open only for levels at or above kOpenRows; lower levels succeed once the
    // signature matches.
    bool openRowsResult = true;  // Open at level 3
    // Writing.
    std::vector<PixelFormat> writeFormats = {PixelFormat::FromCode(22)};
    bool largeImages = false;
    bool headerResult = true;
    bool closeResult = true;
    // The row at which reading or writing fails; -1 never.
    int64_t failRow = -1;
    FakeLog* log = nullptr;
};

// Row pixels of the fake reader: byte j of row r is (r * 16 + j) & 0xFF.
inline uint8_t FakeByte(uint32_t row, uint64_t index) { return static_cast<uint8_t>(row * 16 + index); }

class FakeDecoder : public FormatDecoder {
public:
    explicit FakeDecoder(const FakeSpec& spec) : m_spec(spec) {}

    // Recognition reads as many bytes as the signature has; a short read or any difference reports
    // "Unknown header". With signature "FAKE", a three-byte file "FAK" reads 3 of 4 bytes and
    // fails.
    bool Open(int level) override {
        if (m_spec.log) ++m_spec.log->probes;
        if (m_spec.probeThrows) throw std::runtime_error("probe");
        std::string head(m_spec.signature.size(), '\0');
        // Reads from the start of the file wherever earlier reads left the position.
        m_file->Seek(0, 0);
        if (m_file->Read(head.data(), static_cast<uint32_t>(head.size())) != head.size() || head != m_spec.signature)
            return ReportError(kCodecError, "Unknown header");
        // The resolution comes from s_defaultResolution at the moment of opening, so it follows
        // whatever that global holds then.
        if (level >= kOpenDescription) {
            PixelFormat format = m_spec.readFormat;
            SetImageInfo(m_spec.width, m_spec.height, format, s_defaultResolution.x, s_defaultResolution.y);
        }
        return level < kOpenRows || m_spec.openRowsResult;
    }
    bool ReadRow(uint32_t row, ImageLine& line) override {
        // Rows before failRow are filled and succeed; the failing row reports "File truncated"
        // through the error handler.
        if (static_cast<int64_t>(row) == m_spec.failRow) return ReportError(kCodecError, "File truncated");
        // The row length comes from the spec's width and the line's pixel format, filled with
        // FakeByte; byte 5 of row 2 is 2 * 16 + 5 = 37.
        const uint64_t bytes = ImageLine::ByteCount(m_spec.width, line.GetPixelFormat());
        for (uint64_t j = 0; j < bytes; ++j) line.GetData()[j] = FakeByte(row, j);
        return true;
    }
    bool Close() override {
        if (m_spec.log) ++m_spec.log->decoderCloseCalls;
        return true;
    }

private:
    FakeSpec m_spec;
};

class FakeEncoder : public FormatEncoder {
public:
    explicit FakeEncoder(const FakeSpec& spec) : m_spec(spec) {}

    int GetFormatCount() const override { return static_cast<int>(m_spec.writeFormats.size()); }
    // Points into this encoder's own copy of the spec, so it stays valid only while the encoder
    // lives.
    const PixelFormat* GetFormats() const override { return m_spec.writeFormats.data(); }
    bool SupportsLargeImages() const override { return m_spec.largeImages; }
    // "HDR" is written even when headerResult is false, so a failed header still leaves three
    // bytes in the output.
    bool WriteHeader() override {
        if (m_spec.log) ++m_spec.log->headerCalls;
        return WriteBytes("HDR", 3) && m_spec.headerResult;
    }
    bool WriteRow(const ImageLine& line) override {
        // The failing row is refused before it is logged or written, and no error text is
        // reported.
        if (static_cast<int64_t>(m_rowCounter) == m_spec.failRow) return false;
        if (m_spec.log) {
            ++m_spec.log->rowsWritten;
            m_spec.log->lastRowData = line.GetData();
        }
        return WriteBytes(line.GetData(), line.GetByteCount());
    }
    bool Close() override {
        if (m_spec.log) ++m_spec.log->encoderCloseCalls;
        // A run that succeeds therefore writes "HDR", the packed rows in the order given, then
        // "END".
        return WriteBytes("END", 3) && m_spec.closeResult;
    }

private:
    FakeSpec m_spec;
};

class FakeCodec : public FormatCodec {
public:
    explicit FakeCodec(FakeSpec spec) : m_spec(std::move(spec)) {}
    // Deletion is logged by description so tests can check the order in which codecs are
    // destroyed.
    ~FakeCodec() override {
        if (m_spec.log) m_spec.log->deleted.push_back(m_spec.description);
    }

    bool IsInternal() const override { return m_spec.internal; }
    void GetDescription(String& description) const override { description = m_spec.description.c_str(); }
    // A codec that cannot read or write gives null instead of a decoder or encoder.
    FormatDecoder* NewDecoder() const override { return m_spec.canRead ? new FakeDecoder(m_spec) : nullptr; }
    FormatEncoder* NewEncoder() const override { return m_spec.canWrite ? new FakeEncoder(m_spec) : nullptr; }
    void GetExtensions(String& extensions) const override { extensions = m_spec.extensions.c_str(); }
    uint32_t GetMacType() const override { return m_spec.macType; }

    const FakeSpec& Spec() const { return m_spec; }

private:
    FakeSpec m_spec;
};

// Registers a fake through the ordinary factory road.
inline FakeSpec& PendingFakeSpec() {
    // RegisterFormatCodec takes a factory with no arguments, so the spec waits here; a fake made
    // by the factory copies whatever this holds at that time, and a later RegisterFakeCodec
    // replaces it.
    static FakeSpec spec;
    return spec;
}
inline FormatCodec* CreatePendingFake() { return new FakeCodec(PendingFakeSpec()); }
inline void RegisterFakeCodec(const FakeSpec& spec) {
    PendingFakeSpec() = spec;
    RegisterFormatCodec(CreatePendingFake);
}

// Saves every codec global and restores it at the end of the test; the
// registry is emptied on both sides (UnregisterFormatCodecs ends the XMP
// toolkit, so it is started again, as a second application start would).
class CodecTestScope {
public:
    // The members below have already saved the globals when this runs, so the values saved are
    // those from before the registry is emptied.
    CodecTestScope() { Clear(); }
    ~CodecTestScope() {
        Clear();
        s_allowExtendedColorModels = m_allowExtended;
        s_codecErrorHandler = m_error;
        s_codecWarningHandler = m_warning;
        s_writeErrorHandler = m_writeError;
        s_cancelRetryQuestions = m_cancelRetry;
        s_showCodecMessages = m_show;
        s_defaultResolution = m_resolution;
        s_jpegQuality = m_jpegQuality;
        s_pngCompressionLevel = m_pngLevel;
        s_tiffCompression = m_tiffCompression;
        s_tiffJpegQuality = m_tiffJpegQuality;
        s_tiffByteOrder = m_tiffByteOrder;
    }
    CodecTestScope(const CodecTestScope&) = delete;
    CodecTestScope& operator=(const CodecTestScope&) = delete;

private:
    static void Clear() {
        // An empty registry is left alone, so metadata support is started again only after
        // something was unregistered.
        if (GetFormatCodecs().IsEmpty()) return;
        UnregisterFormatCodecs();
        InitMetadataSupport();
    }

    bool m_allowExtended = s_allowExtendedColorModels;
    CodecMessageHandler m_error = s_codecErrorHandler;
    CodecMessageHandler m_warning = s_codecWarningHandler;
    WriteErrorHandler m_writeError = s_writeErrorHandler;
    CancelRetryQuestionsHook m_cancelRetry = s_cancelRetryQuestions;
    bool m_show = s_showCodecMessages;
    CodecResolution m_resolution = s_defaultResolution;
    int m_jpegQuality = s_jpegQuality;
    int m_pngLevel = s_pngCompressionLevel;
    int m_tiffCompression = s_tiffCompression;
    int m_tiffJpegQuality = s_tiffJpegQuality;
    char m_tiffByteOrder = s_tiffByteOrder;
};

// Collects the texts that reach the codec sinks while it lives.
class MessageCapture {
public:
    // Both lists are shared by every capture and emptied here; the handlers are lambdas without
    // captures, reaching the lists through the static functions.
    MessageCapture() {
        s_errors().clear();
        s_warnings().clear();
        s_codecErrorHandler = [](const char* text) { s_errors().push_back(text); };
        s_codecWarningHandler = [](const char* text) { s_warnings().push_back(text); };
    }
    // The handlers are left null rather than restored; CodecTestScope puts back the saved ones
    // when it ends.
    ~MessageCapture() {
        s_codecErrorHandler = nullptr;
        s_codecWarningHandler = nullptr;
    }
    // Returns the shared list itself, so a caller that needs the texts after the capture ends
    // copies them first.
    const std::vector<std::string>& Errors() const { return s_errors(); }
    const std::vector<std::string>& Warnings() const { return s_warnings(); }

private:
    static std::vector<std::string>& s_errors() {
        static std::vector<std::string> list;
        return list;
    }
    static std::vector<std::string>& s_warnings() {
        static std::vector<std::string> list;
        return list;
    }
};

}  // namespace formatstest
