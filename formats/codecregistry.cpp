/*
 * Holds the process-wide codec settings and the registry of codecs, and builds everything that
 * walks it: lookup by extension or by probing a file, the open and save dialog filters, and the
 * mapping between save filter indices and extensions. Factories fill the list at start-up. Later
 * lookups walk it in registration order, and ForEachSaveCodec gives the save filter and both index
 * functions the same sequence, so an index from the dialog maps back to the codec that made the
 * entry. It also picks a writer's pixel format from a cost table, flips sub-byte pixels through
 * tables built at compile time, and routes codec messages to the installed handlers.
 */
#include <memory>

#include "formats/codec.h"
#include "formats/metadata.h"

bool s_allowExtendedColorModels = false;
CodecMessageHandler s_codecErrorHandler = nullptr;
CodecMessageHandler s_codecWarningHandler = nullptr;
WriteErrorHandler s_writeErrorHandler = nullptr;
CancelRetryQuestionsHook s_cancelRetryQuestions = nullptr;
std::atomic<bool> s_showCodecMessages{true};
CodecResolution s_defaultResolution = {72.0, 72.0};
int s_jpegQuality = 100;
int s_pngCompressionLevel = 1;
int s_tiffCompression = -1;
int s_tiffJpegQuality = 100;
char s_tiffByteOrder = 'l';

namespace {

// Filled on the main thread at start-up, only read while codecs run.
DynList<FormatCodec> s_formatCodecs;

// Conversion cost between colour models 1 (paletted) to 8 (Lab): rows by
// source, columns by candidate.
constexpr uint32_t s_formatMatchCost[8][8] = {
    {9, 3, 4, 0, 0, 1, 5, 8},  // paletted
    {9, 0, 1, 2, 2, 3, 5, 8},  // gray
    {9, 2, 0, 3, 3, 1, 5, 8},  // alpha-gray
    {9, 4, 5, 0, 0, 1, 3, 8},  // RGB
    {9, 4, 5, 0, 0, 2, 3, 8},  // BGR
    {9, 5, 4, 1, 2, 0, 3, 8},  // ARGB
    {9, 4, 5, 1, 3, 2, 0, 8},  // CMYK
    {9, 5, 6, 1, 2, 3, 4, 0},  // Lab
};

// A model outside 1..8 costs 999, above every table entry, so such a candidate wins only when no
// in-range model is offered.
uint32_t MatchCost(ColorModel source, ColorModel candidate) {
    if (source < 1 || source > 8 || candidate < 1 || candidate > 8) return 999;
    return s_formatMatchCost[source - 1][candidate - 1];
}

// The first listed extension that matches, ignoring case, ends the search.
bool ListsExtension(const FormatCodec& codec, const char* extension) {
    const Strings list = codec.GetExtensionList();
    for (const String& item : list)
        if (item.EqualsNoCase(extension)) return true;
    return false;
}

// The non-internal codecs that can write, in registration order.
template <typename Visit>
void ForEachSaveCodec(Visit visit) {
    // A visitor answering false stops the walk; skipped codecs never reach the visitor, so any
    // position it counts matches the entries of BuildSaveFileFilter.
    for (FormatCodec* codec : s_formatCodecs)
        if (!codec->IsInternal() && codec->CanWrite() && !visit(*codec)) return;
}

// Pixel order inside a byte reversed, for 1-, 2- and 4-bit pixels.
struct FlipTables {
    uint8_t table[3][256];
    // Pixel j of a byte moves to slot perByte-1-j; for 2 bits, 0x1B (pixels 11,10,01,00 from the
    // low end) becomes 0xE4.
    constexpr FlipTables() : table() {
        for (int t = 0; t < 3; ++t) {
            const int bits = 1 << t;
            const int perByte = 8 / bits;
            const int mask = (1 << bits) - 1;
            for (int value = 0; value < 256; ++value) {
                int flipped = 0;
                for (int j = 0; j < perByte; ++j)
                    flipped |= ((value >> (j * bits)) & mask) << ((perByte - 1 - j) * bits);
                table[t][value] = static_cast<uint8_t>(flipped);
            }
        }
    }
};
constexpr FlipTables s_flipTables;

}  // namespace

// ---- registry

void RegisterFormatCodec(FormatCodecFactory factory) {
    // A null factory, or one answering null, registers nothing.
    if (!factory) return;
    if (FormatCodec* codec = factory()) s_formatCodecs.Append(codec);
}

// Codecs go from the end, the last registered first, and ShutdownMetadataSupport runs only after
// the list is empty.
void UnregisterFormatCodecs() {
    while (!s_formatCodecs.IsEmpty()) s_formatCodecs.DeleteLast();
    ShutdownMetadataSupport();
}

const DynList<FormatCodec>& GetFormatCodecs() { return s_formatCodecs; }

void EnableExtendedColorModels() { s_allowExtendedColorModels = true; }

// Internal codecs are included; when two codecs list the same extension, the first registered
// wins.
FormatCodec* FindCodecByExtension(const char* extension) {
    if (!extension) return nullptr;
    for (FormatCodec* codec : s_formatCodecs)
        if (ListsExtension(*codec, extension)) return codec;
    return nullptr;
}

FormatCodec* FindCodecForFile(IxaFile* file) {
    if (!file) return nullptr;
    // One restore after all probes, on every return path.
    SavedFilePosition position(file);
    for (FormatCodec* codec : s_formatCodecs) {
        if (codec->IsInternal()) continue;
        try {
            // The probing reader is deleted at the end of each pass, whether or not it recognised
            // the file.
            std::unique_ptr<FormatDecoder> decoder(codec->CreateDecoder(file));
            if (decoder && decoder->Probe()) return codec;
        } catch (...) {
            // A probe that throws simply does not recognise the file.
        }
    }
    return nullptr;
}

FormatDecoder* OpenDecoderForFile(IxaFile* file) {
    FormatCodec* codec = FindCodecForFile(file);
    // The winning codec makes a fresh reader; the probe's reader is already gone and the position
    // is back at its start.
    return codec ? codec->CreateDecoder(file) : nullptr;
}

FormatEncoder* NewEncoderForExtension(const char* extension) {
    FormatCodec* codec = FindCodecByExtension(extension);
    return codec ? codec->NewEncoder() : nullptr;
}

bool ExtensionSupportsLargeImages(const char* extension) {
    // A throw-away writer answers; an unknown extension or a codec without a writer gives false.
    std::unique_ptr<FormatEncoder> encoder(NewEncoderForExtension(extension));
    return encoder && encoder->SupportsLargeImages();
}

bool ReadImageFileInfo(IxaFile* file, ImageInfo& info, int level, const String& extension) {
    if (!file) return false;
    // An empty extension means probing (non-internal codecs only); a given one may also select an
    // internal codec.
    FormatCodec* codec = extension.IsEmpty() ? FindCodecForFile(file) : FindCodecByExtension(extension.c_str());
    if (!codec) return false;
    FormatDecoder* decoder = codec->CreateDecoder(file);
    if (!decoder) return false;
    // Declared after the reader exists, so the position is restored after Open and DeleteDecoder,
    // whatever level Open reached.
    SavedFilePosition position(file);
    // Gives Open a description to fill, so GetInfo is not null when the copy below is taken.
    decoder->CreateInfo();
    const bool ok = decoder->Open(level);
    if (ok) info = *decoder->GetInfo();
    DeleteDecoder(decoder);
    return ok;
}

// ---- file dialogs

String BuildOpenFileFilter(const String& label) {
    // Codecs without a reader still add their wildcards to the combined pattern, though they get
    // no entry of their own.
    Strings entries;
    Strings wildcards;
    for (FormatCodec* codec : s_formatCodecs) {
        if (codec->IsInternal()) continue;
        if (codec->CanRead()) entries.Add(codec->GetFilterEntry());
        wildcards.Add(codec->GetWildcard());
    }
    const String pattern = wildcards.Join(";");
    // The label is a format string for the pattern: "Images (%s)" with tif and png gives "Images
    // (*.tif;*.tiff;*.png)".
    String filter = String::Format(label.IsEmpty() ? "All Formats (%s)" : label.c_str(), pattern);
    filter = filter + "|" + pattern + "|" + entries.Join("|");
    // With no entries the filter already ends in the bar after the pattern; otherwise one bar
    // separates the last entry from All Files.
    if (entries.Count() > 0) filter += "|";
    return filter + "All Files (*.*)|*.*";
}

String BuildSaveFileFilter() {
    Strings entries;
    ForEachSaveCodec([&](const FormatCodec& codec) {
        entries.Add(codec.GetFilterEntry());
        return true;
    });
    return entries.Join("|");
}

String GetSaveExtensionOfFilterIndex(int index) {
    String result;
    int position = 0;
    ForEachSaveCodec([&](const FormatCodec& codec) {
        if (position++ != index) return true;
        const Strings list = codec.GetExtensionList();
        if (list.Count() > 0) result = list[0];
        return false;
    });
    // An index outside the save list falls back to the first registered codec's preferred
    // extension.
    if (result.IsEmpty() && !s_formatCodecs.IsEmpty()) {
        const Strings list = s_formatCodecs[0]->GetExtensionList();
        if (list.Count() > 0) result = list[0];
    }
    return result;
}

int GetSaveFilterIndexOfExtension(const char* extension) {
    int found = -1;
    int position = 0;
    // A null or unlisted extension gives -1.
    if (!extension) return -1;
    ForEachSaveCodec([&](const FormatCodec& codec) {
        if (ListsExtension(codec, extension)) {
            found = position;
            return false;
        }
        ++position;
        return true;
    });
    return found;
}

// ---- pixel utilities

PixelFormat ChooseClosestPixelFormat(const PixelFormat* formats, int count, const PixelFormat& source) {
    // No list, or a single code-0 entry, keeps the source format.
    if (!formats || count <= 0) return source;
    if (count == 1 && formats[0].Is(0)) return source;
    const ColorModel sourceModel = source.GetColorModel();
    const int sourceBits = source.GetBitsPerChannel();
    int best = -1;
    uint32_t bestScore = 0;
    for (int i = 0; i < count; ++i) {
        const PixelFormat& entry = formats[i];
        // An exact match returns at once, even when an earlier entry scored lower.
        if (entry.IsEqual(source)) return source;
        const ColorModel model = entry.GetColorModel();
        if (model > kColorModelArgb && !s_allowExtendedColorModels) continue;
        int difference = entry.GetBitsPerChannel() - sourceBits;
        // Depth difference wraps: source 8 bits, a 16-bit candidate adds 8, a 1-bit one adds 249,
        // so any deeper depth beats any shallower one of equal model cost.
        if (difference < 0) difference += 256;
        // The 65536 weight makes model cost decide first; the strict comparison keeps the earlier
        // entry on a tie, following the writer's preference order.
        const uint32_t score = MatchCost(sourceModel, model) * 65536u + static_cast<uint32_t>(difference);
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    // When every entry was skipped as an extended model, the first entry is returned anyway.
    return formats[best < 0 ? 0 : best];
}

void FlipSubBytePixelsInvert(uint8_t* bytes, uint64_t count, int bitsPerPixel, bool invert) {
    if (!bytes) return;
    // Depths other than 1, 2 and 4 bits are only complemented, never reordered.
    const int table = bitsPerPixel == 1 ? 0 : bitsPerPixel == 2 ? 1 : bitsPerPixel == 4 ? 2 : -1;
    const uint8_t mask = invert ? 0xFF : 0x00;
    if (table < 0) {
        if (invert)
            for (uint64_t i = 0; i < count; ++i) bytes[i] ^= mask;
        return;
    }
    const uint8_t* flip = s_flipTables.table[table];
    for (uint64_t i = 0; i < count; ++i) bytes[i] = flip[bytes[i]] ^ mask;
}

void FlipSubBytePixels(uint8_t* bytes, uint64_t count, int bitsPerPixel) {
    FlipSubBytePixelsInvert(bytes, count, bitsPerPixel, false);
}

// ---- messages

bool ReportCodecMessage(int code, const char* text) {
    // Relaxed load: a worker thread may mute messages while another thread reports; a null text
    // reaches no handler.
    if (text && s_showCodecMessages.load(std::memory_order_relaxed)) {
        if (code == kCodecError && s_codecErrorHandler)
            s_codecErrorHandler(text);
        else if (code == kCodecWarning && s_codecWarningHandler)
            s_codecWarningHandler(text);
    }
    // The answer depends only on the code, whether or not anything was shown.
    return code != kCodecError;
}

bool ReportCodecWarning(const char* text) { return ReportCodecMessage(kCodecWarning, text); }

bool ReportCodecError(const char* text) { return ReportCodecMessage(kCodecError, text); }
