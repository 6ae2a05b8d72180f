/*
 * Wraps the codec registry's filter and extension functions, which work on String, in the wxString
 * forms the image file dialogs expect, and bundles them into one table that lives for the whole
 * process.
 */
#include "pro/imagefiledialogs.h"

#include "formats/codec.h"

namespace {

wxString FromText(const String& text) { return wxString::FromUTF8(text.c_str()); }

wxString OpenFilter(const wxString& label) { return FromText(BuildOpenFileFilter(String(label.utf8_str()))); }
wxString SaveFilter() { return FromText(BuildSaveFileFilter()); }
wxString SaveExtension(int index) { return FromText(GetSaveExtensionOfFilterIndex(index)); }
int SaveIndex(const wxString& extension) { return GetSaveFilterIndexOfExtension(extension.utf8_str()); }
bool IsImageExtension(const wxString& extension) {
    const FormatCodec* codec = FindCodecByExtension(extension.utf8_str());
    // Internal codecs are left out, so their extensions do not count as image files.
    return codec && !codec->IsInternal();
}

const krImageFileDialogs::FormatFilters kCodecFilters{OpenFilter, SaveFilter, SaveExtension, SaveIndex,
                                                      IsImageExtension};

}  // namespace

const krImageFileDialogs::FormatFilters& CodecFormatFilters() { return kCodecFilters; }
