#pragma once

#include "quarn/frame.h"
#include "quarn/type_adapter.h"
#include "quarn/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// Decodes values, keys and frames from a byte array it does not own. Every read checks the limit
// first ("Not enough bytes available."); counts are checked against the bytes left before any
// memory is reserved, and values nest at most `kMaxDepth` deep, so no input can make it read out of
// bounds, allocate without bound or exhaust the stack. Failures throw `QuarnException`.
class BinaryReaderImpl {
public:
    static constexpr int kMaxDepth = 512;

    BinaryReaderImpl(const uint8_t* data, size_t size, const TypeRegistry& registry);

    size_t availableBytes() const { return m_limit - m_pos; }
    size_t usedBytes() const { return m_pos; }
    void skip(size_t count);

    int readByte();
    uint32_t readWord();
    int64_t readInt();
    double readDouble();
    bool readBool();
    std::string readString(std::optional<size_t> byteCount = std::nullopt);
    Bytes readByteList(std::optional<size_t> length = std::nullopt);
    std::vector<int64_t> readIntList(std::optional<size_t> length = std::nullopt);
    std::vector<double> readDoubleList(std::optional<size_t> length = std::nullopt);
    std::vector<bool> readBoolList(std::optional<size_t> length = std::nullopt);
    std::vector<std::string> readStringList(std::optional<size_t> length = std::nullopt);
    ValueList readList(std::optional<size_t> length = std::nullopt);
    ValueMap readMap(std::optional<size_t> length = std::nullopt);
    QuarnList readQuarnList(std::optional<size_t> length = std::nullopt);
    Key readKey();
    Value read(std::optional<int> typeId = std::nullopt);

    // One frame at the current position (`offset` is its place in the file), or nothing when the
    // bytes there are not a whole, intact frame. Decoding errors of an intact frame throw.
    std::optional<Frame> readFrame(int64_t offset);

private:
    void require(size_t count) const;
    size_t readCount(size_t minBytesPerElement);
    const uint8_t* take(size_t count);

    const uint8_t* m_data;
    size_t m_size;
    const TypeRegistry& m_registry;
    size_t m_pos = 0;
    size_t m_limit;
    int m_depth = 0;
};

}  // namespace quarn
