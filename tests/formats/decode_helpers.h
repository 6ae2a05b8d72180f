// Whole-file decoding and writing through one codec, for the tests of the
// codecs that parse their files themselves: what the reader reported, its
// description and every row in its own format; what the writer produced.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/test_files.h"

namespace formatstest {

struct Decoded {
    bool opened = false;
    bool rowsOk = false;
    int format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double xDpi = 0;
    double yDpi = 0;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels;  // rows in the reader's format, packed, top first
    std::vector<std::string> errors;

    std::string FirstError() const { return errors.empty() ? std::string() : errors.front(); }
};

inline Decoded DecodeFile(const FormatCodec& codec, IxaFile* file) {
    MessageCapture messages;
    FormatDecoder* decoder = codec.CreateDecoder(file);
    Decoded d;
    if (decoder->BeginRead()) {
        d.opened = true;
        const ImageInfo& info = *decoder->GetInfo();
        d.format = static_cast<int>(info.GetPixelFormat().GetId());
        d.width = info.GetWidth();
        d.height = info.GetHeight();
        d.xDpi = info.GetXResolution();
        d.yDpi = info.GetYResolution();
        if (const ImagePalette* p = info.GetPalette())
            d.palette.assign(p->GetEntries(), p->GetEntries() + p->GetCount());
        ImageLine line(info);
        d.rowsOk = true;
        for (uint32_t y = 0; y < d.height && d.rowsOk; ++y) {
            d.rowsOk = decoder->ReadNextRow(line);
            if (d.rowsOk) d.pixels.insert(d.pixels.end(), line.GetData(), line.GetData() + line.GetByteCount());
        }
    }
    DeleteDecoder(decoder);
    d.errors = messages.Errors();
    return d;
}

template <typename Bytes>
Decoded Decode(const FormatCodec& codec, const Bytes& bytes) {
    ByteBuilder b;
    b.Raw(bytes.data(), bytes.size());
    MemFile* file = b.NewFile();
    Decoded d = DecodeFile(codec, file);
    CloseFile(file);
    return d;
}

struct Written {
    bool ok = false;
    std::string bytes;
    std::vector<std::string> errors;
};

// Writes an image whose rows are given top first, fed bottom row first when
// the writer stores them so, as the save job does.
inline Written WriteImage(const FormatCodec& codec, const ImageInfo& info,
                          const std::vector<std::vector<uint8_t>>& rows, int64_t writeLimit = -1) {
    MessageCapture messages;
    auto record = std::make_shared<FileRecord>();
    record->writeLimit = writeLimit;
    std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
    const bool bottomUp = encoder->IsBottomUp();
    Written w;
    w.ok = encoder->Open(new RecordingFile(record), info);
    for (size_t i = 0; w.ok && i < rows.size(); ++i) {
        const std::vector<uint8_t>& row = rows[bottomUp ? rows.size() - 1 - i : i];
        ImageLine line(static_cast<int>(info.GetWidth()), info.GetPixelFormat(), const_cast<uint8_t*>(row.data()),
                       info.GetPalette());
        w.ok = encoder->WriteNextRow(line);
    }
    w.ok = encoder->Finish() && w.ok;
    w.bytes = record->bytes;
    w.errors = messages.Errors();
    return w;
}

inline ImageInfo MakeInfo(uint32_t width, uint32_t height, int code, double dpi = 72) {
    ImageInfo info;
    info.Init(width, height, PixelFormat::FromCode(code), dpi, dpi);
    return info;
}

inline std::string ReadFixture(const std::string& name) {
    std::string bytes;
    if (FILE* f = std::fopen(FixturePath(name).c_str(), "rb")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace formatstest
