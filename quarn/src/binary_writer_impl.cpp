/*
 * Encodes values, keys and frames into a growing buffer, in the layout that BinaryReaderImpl reads
 * back. New bytes are placed through claim(), which makes room and moves m_size. write() chooses
 * the type id and the typed method, and lists, maps and adapters recur under a shared depth count.
 * writeFrame() surrounds a key and value with a length and a checksum, both known only once the
 * content is in the buffer. A failed check throws QuarnException and leaves the bytes written so
 * far in place, so a caller should drop the writer after a failure.
 */
#include "quarn/binary_writer_impl.h"

#include "quarn/binary_reader_impl.h"
#include "quarn/crc32.h"
#include "quarn/quarn_error.h"
#include "utf8.h"

#include <cstring>

namespace quarn {

namespace {

[[noreturn]] void fail(std::string message, QuarnError::Cause cause = QuarnError::Cause::Unspecified)
{
    throw QuarnException(QuarnError(QuarnError::Kind::Quarn, cause, std::move(message)));
}

// Guards the nesting depth so that nothing is written that the reader would refuse.
class WriteDepthGuard {
public:
    explicit WriteDepthGuard(int& depth) : m_depth(depth)
    {
        if (++m_depth > BinaryReaderImpl::kMaxDepth) {
            // Undone by hand, since the destructor does not run after a constructor that throws.
            --m_depth;
            fail("Cannot write, value nested more than " + std::to_string(BinaryReaderImpl::kMaxDepth) + " levels deep.",
                 QuarnError::Cause::NestedTooDeep);
        }
    }
    ~WriteDepthGuard() { --m_depth; }

private:
    int& m_depth;
};

// Counts are stored in 32 bits. Without the check a size of 4294967296 would be written as 0.
uint32_t checkedLength(size_t n)
{
    if (n > 0xFFFFFFFFu) {
        fail("Cannot write a list, map or text of more than 4294967295 elements or bytes.");
    }
    return uint32_t(n);
}

}  // namespace

// An initial size of zero works too, as reserve() does not start from the old capacity when it
// grows.
BinaryWriterImpl::BinaryWriterImpl(const TypeRegistry& registry, size_t initialBufferSize)
    : m_registry(registry), m_buffer(new uint8_t[initialBufferSize]), m_capacity(initialBufferSize)
{
}

void BinaryWriterImpl::reserve(size_t count)
{
    if (m_size + count <= m_capacity) {
        return;
    }
    // The smallest power of two not below twice what the buffer must hold.
    size_t newSize = 1;
    // With 100 bytes held, 30 more wanted and a capacity of 128, the target is 260 and the new
    // size 512.
    while (newSize < (m_size + count) * 2) {
        newSize <<= 1;
    }
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[newSize]);
    if (m_size > 0) {
        std::memcpy(bigger.get(), m_buffer.get(), m_size);
    }
    m_buffer = std::move(bigger);
    m_capacity = newSize;
}

// The pointer holds until the buffer next grows, so it has to be filled before another write
// method is called.
uint8_t* BinaryWriterImpl::claim(size_t count)
{
    reserve(count);
    uint8_t* p = m_buffer.get() + m_size;
    m_size += count;
    return p;
}

void BinaryWriterImpl::writeByte(int byte)
{
    *claim(1) = uint8_t(byte);
}

void BinaryWriterImpl::writeWord(uint32_t word)
{
    uint8_t* p = claim(4);
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word >> 16);
    p[3] = uint8_t(word >> 24);
}

void BinaryWriterImpl::writeInt(int64_t value)
{
    // readInt() turns the double back. Beyond 2^53 neighbours can merge: 9007199254740993 is
    // stored as 9007199254740992.
    writeDouble(double(value));
}

void BinaryWriterImpl::writeDouble(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    uint8_t* p = claim(8);
    for (int i = 0; i < 8; ++i) {
        p[i] = uint8_t(bits >> (8 * i));
    }
}

void BinaryWriterImpl::writeBool(bool value)
{
    writeByte(value ? 1 : 0);
}

void BinaryWriterImpl::writeString(std::string_view value, bool writeByteCount)
{
    // Declared outside the branch because value may be pointed at it and is still read by the copy
    // at the end.
    std::string clean;
    if (!utf8::isValid(value)) {
        clean = utf8::sanitize(value);
        value = clean;
        // BoxImpl::writeBatch() compares this count before and after a frame to learn whether its
        // text was changed on the way.
        ++m_replacedTexts;
    }
    if (writeByteCount) {
        // Taken after the replacement, which can change the number of bytes.
        writeWord(checkedLength(value.size()));
    }
    std::memcpy(claim(value.size()), value.data(), value.size());
}

// With writeLength off only the bytes themselves are written, so the reader must be told the
// count. The same holds for the other lists.
void BinaryWriterImpl::writeByteList(const Bytes& bytes, bool writeLength)
{
    if (writeLength) {
        writeWord(checkedLength(bytes.size()));
    }
    // data() of an empty list may be null, so there is no copy in that case.
    if (!bytes.empty()) {
        std::memcpy(claim(bytes.size()), bytes.data(), bytes.size());
    }
}

void BinaryWriterImpl::writeIntList(const std::vector<int64_t>& list, bool writeLength)
{
    if (writeLength) {
        writeWord(checkedLength(list.size()));
    }
    // Makes room once for the whole list, so the buffer does not have to grow inside the loop.
    reserve(list.size() * 8);
    for (auto i : list) {
        writeInt(i);
    }
}

void BinaryWriterImpl::writeDoubleList(const std::vector<double>& list, bool writeLength)
{
    if (writeLength) {
        writeWord(checkedLength(list.size()));
    }
    reserve(list.size() * 8);
    for (auto d : list) {
        writeDouble(d);
    }
}

void BinaryWriterImpl::writeBoolList(const std::vector<bool>& list, bool writeLength)
{
    if (writeLength) {
        writeWord(checkedLength(list.size()));
    }
    // A vector<bool> packs its elements and has no plain array to copy from, so each one is
    // written as a byte of its own.
    for (bool b : list) {
        writeBool(b);
    }
}

// readStringList() expects a byte count before each string. With writeByteCount off the texts run
// together, and their boundaries must be known from elsewhere.
void BinaryWriterImpl::writeStringList(const std::vector<std::string>& list, bool writeLength, bool writeByteCount)
{
    if (writeLength) {
        writeWord(checkedLength(list.size()));
    }
    for (const auto& s : list) {
        writeString(s, writeByteCount);
    }
}

void BinaryWriterImpl::writeList(const ValueList& list, bool writeLength)
{
    WriteDepthGuard guard(m_depth);
    if (writeLength) {
        writeWord(checkedLength(list.size()));
    }
    for (const auto& v : list) {
        write(v);
    }
}

void BinaryWriterImpl::writeMap(const ValueMap& map, bool writeLength)
{
    WriteDepthGuard guard(m_depth);
    if (writeLength) {
        writeWord(checkedLength(map.size()));
    }
    for (const auto& [k, v] : map) {
        write(k);
        write(v);
    }
}

void BinaryWriterImpl::writeQuarnList(const QuarnList& list, bool writeLength)
{
    // The box name is stored one byte per character: only names of characters below 256 fit.
    std::string latin1;
    size_t pos = 0;
    uint32_t cp = 0;
    while (pos < list.boxName.size()) {
        // Each character becomes one byte: 0xC3 0xA9 in the name gives 0xE9, which readQuarnList()
        // expands again.
        if (!utf8::decodeOne(list.boxName, pos, cp) || cp > 0xFF) {
            fail("Cannot write a box list whose box name has characters beyond one byte.");
        }
        latin1 += char(cp);
    }
    // The limit counts characters, not UTF-8 bytes, because the length written below goes into a
    // single byte.
    if (latin1.size() > 255) {
        fail("Cannot write a box list whose box name is longer than 255 characters.");
    }
    if (writeLength) {
        writeWord(checkedLength(list.keys.size()));
    }
    writeByte(int(latin1.size()));
    std::memcpy(claim(latin1.size()), latin1.data(), latin1.size());
    for (const auto& key : list.keys) {
        writeKey(key);
    }
}

void BinaryWriterImpl::writeKey(const Key& key)
{
    // Has to come before the casts below, which keep only the low 8 bits of a text length and the
    // low 32 bits of a number.
    if (auto problem = key.check()) {
        fail(*problem, QuarnError::Cause::KeyNotStorable);
    }
    if (key.isString()) {
        writeByte(1);
        writeByte(int(key.asString().size()));
        std::memcpy(claim(key.asString().size()), key.asString().data(), key.asString().size());
    } else {
        writeByte(0);
        writeWord(uint32_t(key.asInt()));
    }
}

void BinaryWriterImpl::write(const Value& value, bool withTypeId)
{
    // With withTypeId off the reader must be given the id, as the bytes alone do not tell the
    // type.
    auto type = [&](int id) {
        if (withTypeId) {
            writeByte(id);
        }
    };
    // The ids must stay equal to those in BinaryReaderImpl::read(), or files already written would
    // decode as other types.
    switch (value.kind()) {
    case Value::Kind::Null: type(0); return;
    case Value::Kind::Int: type(1); writeInt(*value.as<int64_t>()); return;
    case Value::Kind::Double: type(2); writeDouble(*value.as<double>()); return;
    case Value::Kind::Bool: type(3); writeBool(*value.as<bool>()); return;
    case Value::Kind::String: type(4); writeString(*value.as<std::string>()); return;
    case Value::Kind::QuarnList: type(12); writeQuarnList(*value.as<QuarnList>()); return;
    case Value::Kind::List: type(10); writeList(*value.as<ValueList>()); return;
    case Value::Kind::Bytes: type(5); writeByteList(*value.as<Bytes>()); return;
    case Value::Kind::IntList: type(6); writeIntList(*value.as<std::vector<int64_t>>()); return;
    case Value::Kind::DoubleList: type(7); writeDoubleList(*value.as<std::vector<double>>()); return;
    case Value::Kind::BoolList: type(8); writeBoolList(*value.as<std::vector<bool>>()); return;
    case Value::Kind::StringList: type(9); writeStringList(*value.as<std::vector<std::string>>()); return;
    case Value::Kind::Map: type(11); writeMap(*value.as<ValueMap>()); return;
    case Value::Kind::DateTimeWithoutTZ:
    case Value::Kind::BigInt:
    case Value::Kind::DateTime:
    case Value::Kind::Object: break;
    }
    // The kinds without an id of their own, dates, big integers and objects, arrive here and need
    // a registered adapter.
    const ResolvedAdapter* resolved = m_registry.findAdapterForValue(value);
    if (!resolved) {
        fail("Cannot write, unknown type: " + value.typeName() + ". Did you forget to register an adapter?");
    }
    type(resolved->typeId);
    // Matches the guard around the adapter in read(), so both sides count the same levels.
    WriteDepthGuard guard(m_depth);
    resolved->adapter->write(*this, value);
}

size_t BinaryWriterImpl::writeFrame(const Frame& frame)
{
    // Several frames can share one buffer, so positions count from here and not from zero.
    const size_t start = m_size;
    writeWord(0); // the length, filled in below
    writeKey(frame.key);
    if (!frame.deleted) {
        // A frame without a value is written as null. Its type id byte keeps the reader from
        // taking it for a deletion.
        write(frame.value ? *frame.value : Value());
    }
    // The 4 is the checksum still to come. An integer key with a null value makes 4 + 5 + 1 + 4 =
    // 14 bytes.
    const size_t length = m_size - start + 4;
    if (length > 0xFFFFFFFFu) {
        fail("Cannot write a frame of more than 4294967295 bytes.");
    }
    // Filled in before the checksum is computed, because the checksum covers these four bytes as
    // well.
    for (int i = 0; i < 4; ++i) {
        m_buffer[start + i] = uint8_t(length >> (8 * i));
    }
    writeWord(Crc32::compute(m_buffer.get(), start, m_size - start));
    return length;
}

}  // namespace quarn
