/*
 * Decodes values, keys and frames from a byte buffer that stays outside the reader, with numbers
 * stored lowest byte first. The typed readers draw their bytes through take(), which checks the
 * count against m_limit and moves m_pos, so one bounds check serves them all. read() picks the
 * decoder by a type id and recurs through lists, maps and registered adapters, which share m_depth
 * as a bound on nesting. readFrame() checks length and checksum first, then narrows m_limit to the
 * content of that frame. Malformed values throw QuarnException, while an incomplete frame or a
 * checksum mismatch gives nullopt.
 */
#include "quarn/binary_reader_impl.h"

#include "quarn/crc32.h"
#include "quarn/quarn_error.h"
#include "utf8.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace quarn {

namespace {

[[noreturn]] void notEnoughBytes()
{
    throw QuarnException(QuarnError(QuarnError::Kind::OutOfRange, "Not enough bytes available."));
}

// Puts the bytes together by shifts, so the result does not depend on the byte order of the
// machine: 01 02 00 00 gives 513. The caller has to make sure that four bytes are there.
uint32_t wordAt(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Holds one nesting level for as long as it lives, so the depth falls back on a normal return and
// on an exception alike.
class ReadDepthGuard {
public:
    explicit ReadDepthGuard(int& depth) : m_depth(depth)
    {
        // Exactly kMaxDepth levels pass, one more is refused. The destructor does not run when the
        // constructor throws, so the count is taken back by hand first.
        if (++m_depth > BinaryReaderImpl::kMaxDepth) {
            --m_depth;
            throw QuarnException(QuarnError(QuarnError::Kind::Quarn, QuarnError::Cause::NestedTooDeep,
                                            "Cannot read, value nested more than "
                                                + std::to_string(BinaryReaderImpl::kMaxDepth) + " levels deep."));
        }
    }
    ~ReadDepthGuard() { --m_depth; }

private:
    int& m_depth;
};

}  // namespace

// Keeps the pointer and copies nothing, so the buffer must outlive the reader.
BinaryReaderImpl::BinaryReaderImpl(const uint8_t* data, size_t size, const TypeRegistry& registry)
    : m_data(data), m_size(size), m_registry(registry), m_limit(size)
{
}

void BinaryReaderImpl::require(size_t count) const
{
    // Comparing with what is left, instead of adding count to m_pos, keeps a huge count from
    // wrapping round. This relies on m_pos never passing m_limit.
    if (count > m_limit - m_pos) {
        notEnoughBytes();
    }
}

const uint8_t* BinaryReaderImpl::take(size_t count)
{
    require(count);
    const uint8_t* p = m_data + m_pos;
    m_pos += count;
    return p;
}

void BinaryReaderImpl::skip(size_t count)
{
    take(count);
}

// Checks the room for the elements without consuming it: a count of 1000 at 8 bytes each needs
// 8000 bytes after the count word.
size_t BinaryReaderImpl::readCount(size_t minBytesPerElement)
{
    const size_t n = readWord();
    // Every element needs some bytes: a count that runs past the end fails before any memory is
    // reserved for it.
    require(n * minBytesPerElement);
    return n;
}

int BinaryReaderImpl::readByte()
{
    return *take(1);
}

uint32_t BinaryReaderImpl::readWord()
{
    return wordAt(take(4));
}

int64_t BinaryReaderImpl::readInt()
{
    // Integers are stored as doubles, so whole numbers are exact up to 2^53 in magnitude and may
    // be rounded beyond that.
    const double d = readDouble();
    if (std::isnan(d) || std::isinf(d)) {
        throw QuarnException(QuarnError(QuarnError::Kind::Format, "Infinity or NaN toInt"));
    }
    // Truncate toward zero; values beyond the 64-bit range saturate.
    if (d >= 9223372036854775807.0) {
        // The literal above rounds to 2^63, the first double past the 64-bit range, so such values
        // never reach the cast below.
        return std::numeric_limits<int64_t>::max();
    }
    if (d <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return int64_t(d);
}

double BinaryReaderImpl::readDouble()
{
    const uint8_t* p = take(8);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits |= uint64_t(p[i]) << (8 * i);
    }
    double d = 0;
    std::memcpy(&d, &bits, 8);
    return d;
}

bool BinaryReaderImpl::readBool()
{
    return readByte() != 0;
}

std::string BinaryReaderImpl::readString(std::optional<size_t> byteCount)
{
    // The count is in bytes, not characters. A caller that passes it says that no count word
    // stands in front of the text.
    const size_t n = byteCount ? *byteCount : readWord();
    const auto* p = reinterpret_cast<const char*>(take(n));
    // The view points into the buffer, so malformed text is refused before a copy is made.
    std::string_view text(p, n);
    if (!utf8::isValid(text)) {
        throw QuarnException(QuarnError(QuarnError::Kind::Format, "Invalid UTF-8 byte sequence"));
    }
    return std::string(text);
}

Bytes BinaryReaderImpl::readByteList(std::optional<size_t> length)
{
    const size_t n = length ? *length : readCount(1);
    const uint8_t* p = take(n);
    return Bytes(p, p + n);
}

std::vector<int64_t> BinaryReaderImpl::readIntList(std::optional<size_t> length)
{
    const size_t n = length ? *length : readCount(8);
    // A length passed by the caller has not been through readCount(), so it is checked here,
    // before memory is reserved. The other list readers do the same.
    require(n * 8);
    std::vector<int64_t> list;
    list.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        list.push_back(readInt());
    }
    return list;
}

std::vector<double> BinaryReaderImpl::readDoubleList(std::optional<size_t> length)
{
    const size_t n = length ? *length : readCount(8);
    require(n * 8);
    std::vector<double> list;
    list.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        list.push_back(readDouble());
    }
    return list;
}

std::vector<bool> BinaryReaderImpl::readBoolList(std::optional<size_t> length)
{
    const size_t n = length ? *length : readCount(1);
    const uint8_t* p = take(n);
    std::vector<bool> list(n);
    for (size_t i = 0; i < n; ++i) {
        list[i] = p[i] != 0;
    }
    return list;
}

std::vector<std::string> BinaryReaderImpl::readStringList(std::optional<size_t> length)
{
    // Even an empty string takes its four-byte count, hence the minimum of 4.
    const size_t n = length ? *length : readCount(4);
    require(n * 4);
    std::vector<std::string> list;
    list.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        list.push_back(readString());
    }
    return list;
}

ValueList BinaryReaderImpl::readList(std::optional<size_t> length)
{
    ReadDepthGuard guard(m_depth);
    const size_t n = length ? *length : readCount(1);
    require(n);
    ValueList list;
    list.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        list.push_back(read());
    }
    return list;
}

ValueMap BinaryReaderImpl::readMap(std::optional<size_t> length)
{
    ReadDepthGuard guard(m_depth);
    // Key and value each carry at least a type id, so a pair takes two bytes or more.
    const size_t n = length ? *length : readCount(2);
    require(n * 2);
    ValueMap map;
    map.m_entries.reserve(n);
    // A later pair with an equal key replaces the value of the earlier one, keeping its place.
    std::unordered_map<Value, size_t, ValueHash> positions;
    for (size_t i = 0; i < n; ++i) {
        Value key = read();
        Value value = read();
        // The key is copied into positions, which leaves the original to be moved into the
        // entries. The size is taken before the entry is added, so it is the slot the entry will
        // get. Pairs (a,1), (b,2), (a,3) end as (a,3), (b,2).
        auto [it, inserted] = positions.try_emplace(key, map.m_entries.size());
        if (inserted) {
            map.m_entries.emplace_back(std::move(key), std::move(value));
        } else {
            map.m_entries[it->second].second = std::move(value);
        }
    }
    return map;
}

QuarnList BinaryReaderImpl::readQuarnList(std::optional<size_t> length)
{
    // The layout is key count, name length in one byte, name, keys. A text key with no characters
    // would take two bytes, type and length, hence the minimum of 2.
    const size_t n = length ? *length : readCount(2);
    const size_t nameLength = size_t(readByte());
    const uint8_t* name = take(nameLength);
    QuarnList list;
    // One byte per character of the name.
    for (size_t i = 0; i < nameLength; ++i) {
        const uint8_t c = name[i];
        if (c < 0x80) {
            list.boxName += char(c);
        } else {
            // Characters from 0x80 to 0xFF become two bytes of UTF-8: 0xE9 turns into 0xC3 0xA9.
            list.boxName += char(0xC0 | (c >> 6));
            list.boxName += char(0x80 | (c & 0x3F));
        }
    }
    require(n * 2);
    list.keys.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        list.keys.push_back(readKey());
    }
    return list;
}

Key BinaryReaderImpl::readKey()
{
    const int type = readByte();
    if (type == 0) {
        return Key(int64_t(readWord()));
    }
    if (type == 1) {
        const size_t n = size_t(readByte());
        const auto* p = reinterpret_cast<const char*>(take(n));
        std::string_view text(p, n);
        if (!utf8::isValid(text)) {
            throw QuarnException(QuarnError(QuarnError::Kind::Format, "Invalid UTF-8 byte sequence"));
        }
        return Key(std::string(text));
    }
    throw QuarnException(QuarnError::quarn("Unsupported key type. Frame might be corrupted."));
}

Value BinaryReaderImpl::read(std::optional<int> typeId)
{
    // With typeId given, no id byte is consumed, which fits a value written with withTypeId off.
    const int type = typeId ? *typeId : readByte();
    switch (type) {
    case 0: return Value();
    case 1: return Value(readInt());
    case 2: return Value(readDouble());
    case 3: return Value(readBool());
    case 4: return Value(readString());
    case 5: return Value(readByteList());
    case 6: return Value(readIntList());
    case 7: return Value(readDoubleList());
    case 8: return Value(readBoolList());
    case 9: return Value(readStringList());
    case 10: return Value(readList());
    case 11: return Value(readMap());
    case 12: return Value(readQuarnList());
    default: break;
    }
    const ResolvedAdapter* resolved = m_registry.findAdapterForTypeId(type);
    if (!resolved) {
        throw QuarnException(QuarnError(QuarnError::Kind::Quarn, QuarnError::Cause::UnknownKind,
                                        "Cannot read, unknown typeId: " + std::to_string(type)
                                            + ". Did you forget to register an adapter?"));
    }
    // An adapter may call read() for the parts of its object, so its level counts towards the same
    // limit as lists and maps.
    ReadDepthGuard guard(m_depth);
    return resolved->adapter->read(*this);
}

std::optional<Frame> BinaryReaderImpl::readFrame(int64_t offset)
{
    if (availableBytes() < 4) {
        return std::nullopt;
    }
    const size_t start = m_pos;
    const size_t length = wordAt(m_data + start);
    // The length counts the whole frame, its own word and the checksum included. Below 8 there is
    // no room for both, and below 4 the subtraction that finds the checksum would wrap.
    if (length < 8 || length > availableBytes()) {
        return std::nullopt;
    }
    const uint32_t stored = wordAt(m_data + start + length - 4);
    if (Crc32::compute(m_data, start, length - 4) != stored) {
        return std::nullopt;
    }
    m_pos = start + 4;
    const size_t savedLimit = m_limit;
    // Stops the key and value from reading into the checksum or the next frame. A frame of 20
    // bytes at position 100 has its content from 104 up to, but not including, 116.
    m_limit = start + length - 4;
    Key key = readKey();
    // Nothing after the key marks a deletion. A stored null still has its type id byte, so the two
    // cannot be confused.
    Frame frame = availableBytes() == 0 ? Frame::deletion(std::move(key)) : Frame::put(std::move(key), read());
    frame.length = int64_t(length);
    frame.offset = offset;
    // Bytes of the region the value did not use are passed over; then the checksum.
    m_pos = m_limit;
    m_limit = savedLimit;
    skip(4);
    return frame;
}

}  // namespace quarn
