// A generated-image codec for the source-image tests: files that start with
// "SYNTH" decode to an image of the configured size and format whose byte j of
// row r is SynthByte(r, j); paletted formats get SynthPaletteEntry. Registered
// under any extension (also as the host's "plugin").
#pragma once

#include <string>

#include "formats/codec.h"
#include "tests/support/test_support.h"

namespace imagetest {

struct SynthSpec {
    uint32_t width = 5;
    uint32_t height = 3;
    PixelFormat format = PixelFormat::FromCode(20);
    double resolution = 300;
    int64_t failRow = -1;  // the row that cannot be read (a truncated file)
    int decodes = 0;       // BeginRead calls that reached rows
};

inline SynthSpec& Synth() {
    static SynthSpec spec;
    return spec;
}

inline uint8_t SynthByte(uint32_t row, uint64_t j) { return static_cast<uint8_t>(row * 37 + j * 11 + 3); }
inline uint32_t SynthPaletteEntry(uint32_t i) {
    return 0xFF000000u | ((i * 3) & 0xFF) << 16 | ((i * 5) & 0xFF) << 8 | ((i * 7) & 0xFF);
}

class SynthDecoder : public FormatDecoder {
public:
    explicit SynthDecoder(bool ignoresFile) : m_ignoresFile(ignoresFile) {}
    bool Open(int level) override {
        const SynthSpec& spec = Synth();
        if (!m_ignoresFile) {
            char head[5] = {};
            m_file->Seek(0, 0);
            if (m_file->Read(head, 5) != 5 || std::string(head, 5) != "SYNTH")
                return ReportError(kCodecError, "Not a synthetic image");
        }
        if (level >= kOpenDescription) {
            PixelFormat format = spec.format;
            SetImageInfo(spec.width, spec.height, format, spec.resolution, spec.resolution);
            if (ImagePalette* palette = m_info->GetPalette())
                for (uint32_t i = 0; i < palette->GetCount(); ++i) palette->GetEntries()[i] = SynthPaletteEntry(i);
        }
        if (level >= kOpenRows) ++Synth().decodes;
        return true;
    }
    bool ReadRow(uint32_t row, ImageLine& line) override {
        if (static_cast<int64_t>(row) == Synth().failRow) return ReportError(kCodecError, "File truncated");
        const uint64_t bytes = ImageLine::ByteCount(Synth().width, line.GetPixelFormat());
        for (uint64_t j = 0; j < bytes; ++j) line.GetData()[j] = SynthByte(row, j);
        return true;
    }

private:
    bool m_ignoresFile;
};

class SynthCodec : public FormatCodec {
public:
    SynthCodec(const char* extension, bool ignoresFile) : m_extension(extension), m_ignoresFile(ignoresFile) {}
    // The host codec is found by its extension only, never by probing.
    bool IsInternal() const override { return m_ignoresFile; }
    void GetDescription(String& description) const override { description = "Synthetic"; }
    FormatDecoder* NewDecoder() const override { return new SynthDecoder(m_ignoresFile); }
    FormatEncoder* NewEncoder() const override { return nullptr; }
    void GetExtensions(String& extensions) const override { extensions = m_extension.c_str(); }
    uint32_t GetMacType() const override { return FourCharCode("SYNT"); }

private:
    std::string m_extension;
    bool m_ignoresFile;
};

inline FormatCodec* CreateSynthCodec() { return new SynthCodec("syn", false); }
inline FormatCodec* CreateHostCodec() { return new SynthCodec("plugin", true); }

// A file the synthetic codec recognises.
inline std::string WriteSynthFile(const testsupport::TempDir& dir, const std::string& name) {
    const std::string path = dir.File(name);
    testsupport::WriteFileBytes(path, "SYNTH");
    return path;
}

}  // namespace imagetest
