#pragma once

#include <quarn/value.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

// The sequence of puts the crash test's child appends: put i writes valueFor(i) under keyFor(i).
// Every value names its own index, so a reopened box shows exactly which prefix survived.
namespace quarn::test {

constexpr int64_t kCrashKeys = 20;

inline std::string keyFor(int64_t i)
{
    std::string key(1, 'k');
    key += std::to_string(i % kCrashKeys);
    return key;
}

inline bool isBig(int64_t i)
{
    return i % 17 == 5;
}

inline size_t bigSize(int64_t i)
{
    return 1'000'000 + size_t((i * 7919) % 1'500'000);
}

inline uint8_t bigByte(int64_t i, size_t j)
{
    return j < 8 ? uint8_t(uint64_t(i) >> (8 * j)) : uint8_t(uint64_t(i) * 31 + j * 17);
}

// From position 8 on, the bytes of a big value repeat every 256 positions (bigByte adds 17 per
// position, modulo 256). One stretch of them, a multiple of that period long, is made once, and the
// value is built from and compared with copies of it: the same bytes as byte by byte, at a fraction
// of the cost in the unoptimised test build.
constexpr size_t kBigStretch = 4096;
static_assert(kBigStretch % 256 == 0);

struct BigStretch {
    explicit BigStretch(int64_t i)
    {
        for (size_t t = 0; t < kBigStretch; ++t) {
            bytes[t] = bigByte(i, 8 + t);
        }
    }
    uint8_t bytes[kBigStretch];
};

inline Value valueFor(int64_t i)
{
    if (isBig(i)) {
        // Multi-megabyte values, so that kills land inside a write.
        const size_t size = bigSize(i);
        Bytes bytes;
        bytes.reserve(size);
        for (size_t j = 0; j < 8; ++j) {
            bytes.push_back(bigByte(i, j));
        }
        const BigStretch stretch(i);
        while (bytes.size() < size) {
            const size_t n = std::min(kBigStretch, size - bytes.size());
            bytes.insert(bytes.end(), stretch.bytes, stretch.bytes + n);
        }
        return bytes;
    }
    std::string text(1, 'v');
    text += std::to_string(i);
    text += ':';
    const size_t filler = 100 + size_t((i * 37) % 300);
    for (size_t j = 0; j < filler; ++j) {
        text += char('a' + (uint64_t(i) + j) % 26);
    }
    return text;
}

// The index a stored value claims to be, when it is exactly that put's value.
inline std::optional<int64_t> indexOfValue(const Value& value)
{
    int64_t i = -1;
    if (const auto* bytes = value.as<Bytes>()) {
        if (bytes->size() < 8) {
            return std::nullopt;
        }
        uint64_t u = 0;
        for (int b = 0; b < 8; ++b) {
            u |= uint64_t((*bytes)[size_t(b)]) << (8 * b);
        }
        i = int64_t(u);
        if (i < 0 || !isBig(i) || bytes->size() != bigSize(i)) {
            return std::nullopt;
        }
        const uint8_t* data = bytes->data();
        for (size_t j = 0; j < 8; ++j) {
            if (data[j] != bigByte(i, j)) {
                return std::nullopt;
            }
        }
        const BigStretch stretch(i);
        for (size_t j = 8; j < bytes->size(); j += kBigStretch) {
            if (std::memcmp(data + j, stretch.bytes, std::min(kBigStretch, bytes->size() - j)) != 0) {
                return std::nullopt;
            }
        }
        return i;
    } else if (const auto* text = value.as<std::string>()) {
        const auto colon = text->find(':');
        if (text->empty() || (*text)[0] != 'v' || colon == std::string::npos) {
            return std::nullopt;
        }
        i = std::stoll(text->substr(1, colon - 1));
    } else {
        return std::nullopt;
    }
    if (i < 0 || !(valueFor(i) == value)) {
        return std::nullopt;
    }
    return i;
}

}  // namespace quarn::test
