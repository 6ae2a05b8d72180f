#include "formats/ixaimagecodec.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "base/memroutines.h"
#include "libs/wxkr/units.h"

FormatDecoder* IxaImageCodec::NewDecoder() const { return new IxaImageDecoder; }

FormatEncoder* IxaImageCodec::NewEncoder() const { return new IxaImageEncoder; }

const PixelFormat* IxaImageEncoder::GetFormats() const {
    static const PixelFormat formats[4] = {PixelFormat::FromCode(19), PixelFormat::FromCode(20),
                                           PixelFormat::FromCode(21), PixelFormat::FromCode(22)};
    return formats;
}

FormatCodec* CreateIxaImageCodec() { return new IxaImageCodec; }

IxaImage* LoadIxaImage(IxaFile* file, const PixelFormat& requested) {
    FormatDecoder* decoder = OpenDecoderForFile(file);
    if (!decoder) return nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format;
    uint64_t stride = 0;
    auto describe = [&](const ImageInfo& info) {
        width = info.GetWidth();
        height = info.GetHeight();
        format = requested.Is(0) ? info.GetPixelFormat() : requested;
        stride = static_cast<uint64_t>(width) * static_cast<uint64_t>(format.GetBytesPerPixel());
    };
    auto reportOutOfMemory = [&] {
        if (width && height) ReportCodecError(FormatOutOfMemoryText(width, height, format, false).utf8_str());
    };
    // The image is claimed from the description, before a reader that
    // decodes whole makes its own copy: both are held at once, and a picture
    // that cannot be held is refused before any of it is decoded.
    ImageMemoryClaim claim;
    bool refused = false;
    decoder->SetDescriptionCheck([&](const ImageInfo& info) {
        describe(info);
        refused = !claim.Take(height, stride);
        return !refused;
    });
    if (!decoder->BeginRead()) {
        if (refused) reportOutOfMemory();
        DeleteDecoder(decoder);
        return nullptr;
    }
    describe(*decoder->GetInfo());
    constexpr uint64_t kMaxInt = std::numeric_limits<int32_t>::max();
    IxaImage* image = nullptr;
    // Zeroed on demand: a file that declares a huge picture and breaks off
    // early costs only the rows it holds, and the rows after a refused one
    // show black, never earlier heap contents. One the budget cannot cover
    // is refused: a reader may deliver every row of a tiny file.
    if (width && height && height <= kMaxInt && stride <= kMaxInt && claim.Take(height, stride))
        image = NewIxaImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format,
                            static_cast<int32_t>(stride), true);
    if (!image) {
        reportOutOfMemory();
        DeleteDecoder(decoder);
        return nullptr;
    }
    image->HoldMemoryClaim(std::move(claim));
    uint8_t* bits = image->GetBits();

    ImageLine line(static_cast<int32_t>(width), format, bits, decoder->GetInfo()->GetPalette());
    bool anyRow = false;
    for (uint32_t y = 0; y < height; ++y) {
        line.SetData(bits + stride * y);
        if (!decoder->ReadNextRow(line)) {
            // Whatever the reader left in the refused row is no picture.
            MemSet(bits + stride * y, 0, stride);
            break;
        }
        anyRow = true;
    }
    DeleteDecoder(decoder);
    if (!anyRow) DeleteIxaImage(&image);
    return image;
}

IxaImage* LoadIxaImageFromMemory(const void* bytes, uint32_t count, const PixelFormat& format) {
    if (!bytes || !count) return nullptr;
    // Reading never writes, so the view never copies or changes the bytes.
    MemFile* view = NewMemFileView(const_cast<void*>(bytes), count);
    IxaImage* image = LoadIxaImage(view, format);
    CloseFile(view);
    return image;
}
