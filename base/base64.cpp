/*
 * Decodes base64 text one group at a time: each character maps to a six-bit value, and four values
 * pack into three bytes. The first character outside the alphabet ends decoding, and a short final
 * group still yields its whole bytes.
 */
#include "base/base64.h"

namespace {

// Returns -1 for any character outside the alphabet, which is what stops the decoder.
int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int64_t Base64DecodeBytes(const char* text, void* out) {
    auto* dst = static_cast<uint8_t*>(out);
    int64_t written = 0;
    if (!text) return 0;
    for (;;) {
        int v[4];
        int n = 0;
        while (n < 4 && (v[n] = SextetOf(text[n])) >= 0) ++n;
        // A group cut short after two or three characters still gives one or two bytes.
        if (n >= 2) dst[written++] = static_cast<uint8_t>(v[0] << 2 | v[1] >> 4);
        if (n >= 3) dst[written++] = static_cast<uint8_t>((v[1] & 15) << 4 | v[2] >> 2);
        // Fewer than four valid characters means the text has ended.
        if (n < 4) return written;
        dst[written++] = static_cast<uint8_t>((v[2] & 3) << 6 | v[3]);
        text += 4;
    }
}

String Base64Decode(const char* text) {
    const size_t n = StrLen(text);
    String result;
    result.Reserve((3 * n + 3) / 4);
    const int64_t written = Base64DecodeBytes(text, &result[size_t{0}]);
    result[static_cast<size_t>(written)] = 0;
    return result;
}
