#include "formats/formatoptions.h"

#include "base/text.h"
#include "formats/codec.h"
#include "libs/wxkr/settings.h"

namespace {

// An integer setting within the range into the target; anything else leaves it.
void LoadRangedInt(const wchar_t* key, int low, int high, int& target) {
    int value = 0;
    if (ReadCommonInt(key, value) && value >= low && value <= high) target = value;
}

// The stored text as UTF-8; false when the setting is absent.
bool ReadText(const wchar_t* key, String& text) {
    wxString value;
    if (!ReadCommonString(key, value)) return false;
    text = String(value.utf8_str().data());
    return true;
}

}  // namespace

void LoadJpegOptions() { LoadRangedInt(L"/Image Formats/JPEG/Quality", 0, 100, s_jpegQuality); }

void LoadPngOptions() { LoadRangedInt(L"/Image Formats/PNG/Compression", 0, 9, s_pngCompressionLevel); }

void LoadTiffOptions() {
    String text;
    if (ReadText(L"/Image Formats/TIFF/Compression", text)) {
        // ASCII folding only: a Turkish locale must not change the lookup.
        const String lower = text.IsEmpty() ? String() : text.Lower();
        s_tiffCompression = lower == "lzw" ? 1 : lower == "zip" ? 2 : lower == "jpeg" ? 3 : 0;
    }
    LoadRangedInt(L"/Image Formats/TIFF/JpegQuality", 0, 100, s_tiffJpegQuality);
    if (ReadText(L"/Image Formats/TIFF/ByteOrder", text)) s_tiffByteOrder = text.EqualsNoCase("BE") ? 'b' : 'l';
}

void LoadFormatOptions() {
    LoadJpegOptions();
    LoadPngOptions();
    LoadTiffOptions();
}
