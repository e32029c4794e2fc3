#pragma once

#include "quarn/frame.h"
#include "quarn/type_adapter.h"
#include "quarn/value.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quarn {

// Encodes values, keys and frames into one growing buffer (little-endian, see FORMAT.md).
// Failures (a value without adapter, a key or text the format cannot hold) throw
// `QuarnException`; the caller drops the writer and nothing of the batch reaches a file.
class BinaryWriterImpl {
public:
    explicit BinaryWriterImpl(const TypeRegistry& registry, size_t initialBufferSize = 4096);

    void writeByte(int byte);
    void writeWord(uint32_t word);
    void writeInt(int64_t value);
    void writeDouble(double value);
    void writeBool(bool value);
    // Malformed UTF-8 is written with U+FFFD in its place, so a box never holds text it cannot read.
    void writeString(std::string_view value, bool writeByteCount = true);
    void writeByteList(const Bytes& bytes, bool writeLength = true);
    void writeIntList(const std::vector<int64_t>& list, bool writeLength = true);
    void writeDoubleList(const std::vector<double>& list, bool writeLength = true);
    void writeBoolList(const std::vector<bool>& list, bool writeLength = true);
    void writeStringList(const std::vector<std::string>& list, bool writeLength = true, bool writeByteCount = true);
    void writeList(const ValueList& list, bool writeLength = true);
    void writeMap(const ValueMap& map, bool writeLength = true);
    void writeQuarnList(const QuarnList& list, bool writeLength = true);
    void writeKey(const Key& key);
    // The type byte and the payload.
    void write(const Value& value, bool withTypeId = true);
    // One whole frame; returns its length (the caller stores it in the frame).
    size_t writeFrame(const Frame& frame);

    std::string_view toBytes() const
    {
        return {reinterpret_cast<const char*>(m_buffer.get()), m_size};
    }
    size_t size() const { return m_size; }
    // How many texts so far held malformed UTF-8 and were written with U+FFFD in its place.
    int replacedTexts() const { return m_replacedTexts; }

private:
    void reserve(size_t count);
    uint8_t* claim(size_t count);

    const TypeRegistry& m_registry;
    // Not zero-filled: only the written part is ever read.
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_size = 0;
    int m_depth = 0;
    int m_replacedTexts = 0;
};

}  // namespace quarn
