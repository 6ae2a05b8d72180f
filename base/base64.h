// Decoding of standard base64 text (A-Z, a-z, 0-9, "+", "/").
#pragma once

#include <cstdint>

#include "base/text.h"

// Decodes up to the first character outside the alphabet ("=" and the
// terminator included) and returns the number of bytes written. A text of n
// characters needs at most (3n + 3) / 4 bytes of output.
int64_t Base64DecodeBytes(const char* text, void* out);
// The decoded bytes as text (a zero byte among them ends it early).
String Base64Decode(const char* text);
