/*
 * Checks that LoadFormatOptions and LoadTiffOptions copy the common settings into the codec
 * globals, with CodecTestScope putting every global back afterwards. Each case writes or deletes
 * one key, loads, checks one global, then deletes the key so the next case starts without it.
 */
#include "formats/formatoptions.h"

#include <gtest/gtest.h>

#include "formats/codec.h"
#include "libs/wxkr/settings.h"
#include "tests/formats/fake_codecs.h"

namespace {

using formatstest::CodecTestScope;

void Store(const wchar_t* key, const wchar_t* text, int number) {
    if (text)
        WriteCommonString(key, text);
    else
        WriteCommonInt(key, number);
}

// ASSERT_NE returns from this function on a null config, so the entry stays and the test is marked
// failed.
void Remove(const wchar_t* key) {
    wxConfigBase* config = GetScopeConfig(kCommonScope, false);
    ASSERT_NE(config, nullptr);
    config->DeleteEntry(key);
    ReleaseScopeConfig(config);
}

TEST(FormatOptions, LoadedWithinTheirRanges) {
    CodecTestScope scope;
    struct Case {
        const wchar_t* key;
        const wchar_t* text;  // null: the number is stored
        int number;
        int* global;
        int expected;
    } cases[] = {
        {L"/Image Formats/JPEG/Quality", nullptr, 101, &s_jpegQuality, 100},
        {L"/Image Formats/JPEG/Quality", nullptr, -5, &s_jpegQuality, 100},
        {L"/Image Formats/JPEG/Quality", nullptr, 0, &s_jpegQuality, 0},
        {L"/Image Formats/PNG/Compression", nullptr, 10, &s_pngCompressionLevel, 1},
        {L"/Image Formats/PNG/Compression", nullptr, 9, &s_pngCompressionLevel, 9},
        {L"/Image Formats/TIFF/JpegQuality", nullptr, 101, &s_tiffJpegQuality, 100},
        {L"/Image Formats/TIFF/JpegQuality", nullptr, 55, &s_tiffJpegQuality, 55},
        {L"/Image Formats/TIFF/Compression", L"LZW", 0, &s_tiffCompression, 1},
        {L"/Image Formats/TIFF/Compression", L"zip", 0, &s_tiffCompression, 2},
        {L"/Image Formats/TIFF/Compression", L"Jpeg", 0, &s_tiffCompression, 3},
        {L"/Image Formats/TIFF/Compression", L"tiff", 0, &s_tiffCompression, 0},
        {L"/Image Formats/TIFF/Compression", L"", 0, &s_tiffCompression, 0},
        {L"/Image Formats/TIFF/Compression", nullptr, -1, &s_tiffCompression, -1},  // absent
    };
    // The globals are reset before every case, so each expectation equal to a reset value (PNG 10
    // giving 1, JPEG -5 giving 100) shows the load left that global alone.
    for (const Case& c : cases) {
        s_jpegQuality = 100;
        s_pngCompressionLevel = 1;
        s_tiffCompression = -1;
        s_tiffJpegQuality = 100;
        // A text of null with number -1 stands for a missing key, which must leave
        // s_tiffCompression at its reset -1.
        if (c.text || c.number != -1)
            Store(c.key, c.text, c.number);
        else
            Remove(c.key);
        LoadFormatOptions();
        EXPECT_EQ(*c.global, c.expected) << wxString(c.key) << " " << (c.text ? wxString(c.text) : wxString() << c.number);
        Remove(c.key);
    }

    struct Order {
        const wchar_t* text;
        char expected;
    } orders[] = {{L"be", 'b'}, {L"BE", 'b'}, {L"BE ", 'l'}, {L"LE", 'l'}, {L"", 'l'}};
    for (const Order& o : orders) {
        s_tiffByteOrder = 'x';
        WriteCommonString(L"/Image Formats/TIFF/ByteOrder", o.text);
        LoadTiffOptions();
        EXPECT_EQ(s_tiffByteOrder, o.expected) << wxString(o.text);
    }
    // Once the key is gone, LoadTiffOptions must leave the byte order as it was, here 'x'.
    Remove(L"/Image Formats/TIFF/ByteOrder");
    s_tiffByteOrder = 'x';
    LoadTiffOptions();
    EXPECT_EQ(s_tiffByteOrder, 'x');
}

}  // namespace
