#include "formats/ixaimagecodec.h"

#include <cstdint>
#include <limits>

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
    if (!decoder->BeginRead()) {
        DeleteDecoder(decoder);
        return nullptr;
    }
    const ImageInfo& info = *decoder->GetInfo();
    const uint32_t width = info.GetWidth();
    const uint32_t height = info.GetHeight();
    const PixelFormat format = requested.Is(0) ? info.GetPixelFormat() : requested;
    const uint64_t stride = static_cast<uint64_t>(width) * static_cast<uint64_t>(format.GetBytesPerPixel());
    constexpr uint64_t kMaxInt = std::numeric_limits<int32_t>::max();
    IxaImage* image = nullptr;
    // Zeroed on demand: a file that declares a huge picture and breaks off
    // early costs only the rows it holds, and the rows after a refused one
    // show black, never earlier heap contents. One the machine could not
    // hold is refused: a reader may deliver every row of a tiny file.
    if (width && height && height <= kMaxInt && stride <= kMaxInt && ImageMemoryFits(height, stride))
        image = NewIxaImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format,
                            static_cast<int32_t>(stride), true);
    if (!image) {
        if (width && height) ReportCodecError(FormatOutOfMemoryText(width, height, format, false).utf8_str());
        DeleteDecoder(decoder);
        return nullptr;
    }
    uint8_t* bits = image->GetBits();

    ImageLine line(static_cast<int32_t>(width), format, bits, info.GetPalette());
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
