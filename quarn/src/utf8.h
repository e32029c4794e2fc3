#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
namespace quarn::utf8 {

// Decodes the sequence at `pos`; advances `pos` past it. False (and `pos` unchanged) when the
// bytes there are not a well-formed sequence.
bool decodeOne(std::string_view s, size_t& pos, uint32_t& codePoint);
bool isValid(std::string_view s);
// `s` with every malformed sequence replaced by U+FFFD.
std::string sanitize(std::string_view s);

}  // namespace quarn::utf8
