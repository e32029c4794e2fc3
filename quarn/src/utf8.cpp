/*
 * Checks and repairs UTF-8 text by stepping through it one sequence at a time. The decoder judges
 * a sequence and moves the position past it on success, and the two whole-text functions advance
 * through that position.
 */
#include "utf8.h"

namespace quarn::utf8 {

bool decodeOne(std::string_view s, size_t& pos, uint32_t& codePoint)
{
    const size_t n = s.size();
    if (pos >= n) {
        return false;
    }
    const auto b0 = uint8_t(s[pos]);
    if (b0 < 0x80) {
        codePoint = b0;
        pos += 1;
        return true;
    }
    int len = 0;
    uint32_t cp = 0;
    // Smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and is refused
    // as overlong.
    uint32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (pos + len > n) {
        return false;
    }
    for (int i = 1; i < len; ++i) {
        const auto b = uint8_t(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    codePoint = cp;
    pos += len;
    return true;
}

bool isValid(std::string_view s)
{
    size_t pos = 0;
    uint32_t cp = 0;
    while (pos < s.size()) {
        // Fast path over ASCII.
        if (uint8_t(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!decodeOne(s, pos, cp)) {
            return false;
        }
    }
    return true;
}

std::string sanitize(std::string_view s)
{
    if (isValid(s)) {
        return std::string(s);
    }
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    uint32_t cp = 0;
    while (pos < s.size()) {
        const size_t start = pos;
        if (decodeOne(s, pos, cp)) {
            out.append(s.substr(start, pos - start));
        } else {
            out += "\xEF\xBF\xBD";
            // Moving one byte lets decoding pick up again at the next good lead: E4 B8 followed by
            // 'a' gives two U+FFFD, one for each stray byte, and then the 'a'.
            ++pos;
        }
    }
    return out;
}

}  // namespace quarn::utf8
