// The host's image as an image file: the pseudo-format "plugin", whose reader
// fetches the host's pixels strip by strip through the export record and
// converts them to the codec framework's row formats, with the host's ICC
// profile and metadata.
#pragma once

#include <cstdint>

#include "base/pixelformat.h"
#include "formats/codec.h"
#include "platform/pluginhost.h"

class hlMetadata;

// Internal ("plugin", 'EXPI'): found by extension, never probed; read only.
class PsPluginCodec : public FormatCodec {
public:
    bool IsInternal() const override { return true; }
    void GetDescription(String& description) const override { description = "Plugin"; }
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override { return nullptr; }
    void GetExtensions(String& extensions) const override { extensions = "plugin"; }
    uint32_t GetMacType() const override { return FourCharCode("EXPI"); }
};

class PsPluginDecoder : public FormatDecoder {
public:
    PsPluginDecoder() = default;
    ~PsPluginDecoder() override;

    // Tells the host that no more data is wanted.
    bool Close() override;
    bool IsRandomAccess() const override { return true; }
    // Level 0 recognises exactly an empty file (the pseudo-file "plugin").
    bool Open(int level) override;
    // Rows in any order; the host is asked once per strip.
    bool ReadRow(uint32_t row, ImageLine& line) override;

    int32_t GetRowsPerStrip() const { return m_rowsPerStrip; }

private:
    void ResetStrip(int32_t width);

    const uint8_t* m_data = nullptr;
    VRect m_strip{-1, 0, -1, 0};
    int32_t m_rowsPerStrip = 0;
    int32_t m_stripFirstRow = 0;
    int32_t m_rowStride = 0;
};

FormatCodec* CreatePsPluginCodec();

// The format for a host mode, depth and plane count (planes -1: the mode's own
// channels); code 0 when none fits.
PixelFormat HostPixelFormatOf(int32_t mode, int32_t depth, int32_t planes);
// The format of the current export record's image; false (code 0) when none fits.
bool GetHostPixelFormat(PixelFormat& format);
// Width and height in the coordinate fields in use.
void GetHostImageSize(int32_t& width, int32_t& height);
// The bytes of the host's document as the record describes it: every plane at
// the record's depth; 0 without a record.
uint64_t GetHostImageBytes();
// Size, format and resolution of the host's image; false when no format fits
// or the image is empty.
bool GetHostImageInfo(BasicImageInfo& info);
// Asks the host for a rectangle of all planes; false (null data, stride 0)
// when it refuses or delivers nothing.
bool RequestStrip(const VRect& rect, const uint8_t*& data, int32_t& rowStride);

// Host metadata kinds.
constexpr int kHostExif = 1;
constexpr int kHostIptc = 2;
constexpr int kHostXmp = 8;
// Reads one kind of host metadata into the carrier; true when it now holds
// that kind. A failure leaves that kind out.
bool ReadHostProperty(hlMetadata& carrier, int kind);
// A carrier with whatever the host has, or null.
hlMetadata* CreateHostMetadata();
// Whether metadata is read at all: a failed acquisition of the Property suite
// switches it off for the module's life; tests switch it on again.
bool IsHostMetadataEnabled();
void EnableHostMetadata();
