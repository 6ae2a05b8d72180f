// Loads the writers' options (JPEG quality, PNG level, TIFF compression,
// TIFF-JPEG quality, TIFF byte order) from the Common settings scope into
// the codec globals. Run once at start-up; the options pages reuse it.
#pragma once

// The three loaders in this order.
void LoadFormatOptions();
// "/Image Formats/JPEG/Quality" into s_jpegQuality when read and within 0-100.
void LoadJpegOptions();
// "/Image Formats/PNG/Compression" into s_pngCompressionLevel when read and within 0-9.
void LoadPngOptions();
// "/Image Formats/TIFF/Compression" (lower-cased: "lzw" 1, "zip" 2, "jpeg" 3,
// any other text 0), "/Image Formats/TIFF/JpegQuality" (0-100) and
// "/Image Formats/TIFF/ByteOrder" (upper-cased "BE" gives 'b', any other text
// 'l'); a value not stored leaves its global.
void LoadTiffOptions();
