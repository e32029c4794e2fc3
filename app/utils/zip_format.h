#pragma once

#include <cstdint>

// The record signatures and markers of the ZIP format that ZipWriter writes and ZipReader reads.
namespace ZipFormat {

inline constexpr std::uint32_t kLocalHeader = 0x04034b50;
inline constexpr std::uint32_t kCentralHeader = 0x02014b50;
inline constexpr std::uint32_t kEnd = 0x06054b50;
inline constexpr std::uint32_t kZip64End = 0x06064b50;
inline constexpr std::uint32_t kZip64Locator = 0x07064b50;
// The data descriptor that follows an entry's bytes when its local header could not give its
// CRC-32 and sizes (its signature is optional).
inline constexpr std::uint32_t kDataDescriptor = 0x08074b50;
// The extra field that holds the 64-bit sizes and offset.
inline constexpr std::uint16_t kZip64Extra = 0x0001;
// Flag bits: the entry is encrypted; a data descriptor follows its bytes; its name is UTF-8.
inline constexpr std::uint16_t kEncrypted = 0x0001;
inline constexpr std::uint16_t kHasDescriptor = 0x0008;
inline constexpr std::uint16_t kUtf8Names = 0x0800;
// What a 16- or 32-bit field holds when the value is in the ZIP64 records instead.
inline constexpr std::uint16_t kMax16 = 0xFFFF;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

}  // namespace ZipFormat
