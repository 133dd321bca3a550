/*
 * Makes untrusted text harmless to print. The input is read one UTF-8 sequence at a time:
 * utf8_sequence measures and decodes the front, and printable then copies it, writes it as an
 * escape or puts U+FFFD in its place, and drops what it consumed.
 */
#include "text/terminal_text.h"

namespace {

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point; 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view s, char32_t& cp) {
    // Reads s[0] unchecked, so `s` must not be empty; the loop in printable sees to that. `cp` may
    // be left half built when 0 is returned.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        min = 0x80;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        min = 0x800;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        min = 0x10000;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0, below
    // 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string printable(std::string_view text, bool keep_newlines) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t cp = 0;
        const std::size_t len = utf8_sequence(text, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Only one byte goes, so a good character right behind a bad byte is kept: E2 41 gives
            // U+FFFD and "A".
            text.remove_prefix(1);
            continue;
        }
        if (cp == '\n' && keep_newlines) out += '\n';
        else if (cp == 0) out += "\\0";
        else if (cp == '\t') out += "\\t";
        else if (cp == '\r') out += "\\r";
        else if (cp == '\n') out += "\\n";
        else if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            out += kHex[cp >> 4];
            out += kHex[cp & 0xF];
        } else if (cp >= 0x80 && cp <= 0x9F) {
            out += "\\u00";
            out += kHex[cp >> 4];
            out += kHex[cp & 0xF];
        } else {
            out.append(text.data(), len);
        }
        text.remove_prefix(len);
    }
    return out;
}
