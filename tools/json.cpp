/*
 * Turns raw name bytes into text fit for printing. JsonString tests each position for a whole
 * UTF-8 sequence and escapes bytes that belong to none; EscapeControlBytes works byte by byte
 * without looking at the encoding.
 */
#include "tools/json.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t minimum;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; minimum = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; minimum = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; minimum = 0x10000; }
    else return 0;
    // Needs i < s.size(); subtracting on this side avoids overflow.
    if (n > s.size() - i) return 0;
    // Keeps the lead byte's payload bits: for n = 3 the mask is 0x0F.
    uint32_t code = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        code = code << 6 | (t & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80 (code 0, below 0x800), and surrogates.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

void AppendCodeEscape(std::string* out, unsigned char c) {
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\u%04x", c);
    *out += esc;
}

}  // namespace

std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n = Utf8SequenceLength(bytes, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (n == 1 && c >= 0x20 && c != 0x7F) {
            out += char(c);
        } else if (n > 1) {
            out.append(bytes, i, n);
            i += n;
            continue;
        } else {
            // Uses up one byte only, so the next byte is tested afresh as a possible start.
            AppendCodeEscape(&out, c);
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string EscapeControlBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            AppendCodeEscape(&out, c);
        } else {
            out += char(c);
        }
    }
    return out;
}
