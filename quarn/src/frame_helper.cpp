#include "quarn/frame_helper.h"

#include "quarn/binary_reader_impl.h"
#include "quarn/crc32.h"
#include "quarn/quarn_error.h"

#include <new>
#include <optional>

namespace quarn {

int64_t FrameHelper::framesFromBytes(const uint8_t* bytes, size_t size, FrameSink& sink, const TypeRegistry& registry)
{
    BinaryReaderImpl reader(bytes, size, registry);
    int64_t offset = 0;
    try {
        while (reader.availableBytes() > 0) {
            offset = int64_t(reader.usedBytes());
            auto frame = reader.readFrame(offset);
            if (!frame) {
                return offset;
            }
            sink.insertFromFile(std::make_shared<Frame>(std::move(*frame)));
        }
    } catch (const QuarnException& e) {
        // The checksum matched: not damage, but a record this reader cannot decode.
        QuarnError error = e.error();
        error.setUndecodedFrameAt(offset);
        throw QuarnException(std::move(error));
    }
    return -1;
}

namespace {

uint32_t lengthAt(const uint8_t* bytes, size_t size, size_t pos)
{
    if (size - pos < 4) {
        return 0xFFFFFFFFu;
    }
    return uint32_t(bytes[pos]) | uint32_t(bytes[pos + 1]) << 8 | uint32_t(bytes[pos + 2]) << 16 |
        uint32_t(bytes[pos + 3]) << 24;
}

// The intact frame at `pos`, or nothing: bytes that only look like one (a matching checksum by
// chance) and records this reader cannot decode are passed over alike, since they lie among
// damaged bytes.
std::optional<Frame> frameAt(const uint8_t* bytes, size_t size, size_t pos, const TypeRegistry& registry)
{
    BinaryReaderImpl reader(bytes + pos, size - pos, registry);
    try {
        return reader.readFrame(int64_t(pos));
    } catch (const QuarnException&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool intactAt(const uint8_t* bytes, size_t size, size_t pos)
{
    const uint32_t length = lengthAt(bytes, size, pos);
    if (length < 8 || length > size - pos) {
        return false;
    }
    return Crc32::compute(bytes, pos, length - 4) == lengthAt(bytes, size, pos + length - 4);
}

}  // namespace

std::vector<Frame> FrameHelper::framesBehindDamage(const uint8_t* bytes, size_t size, int64_t damagedAt,
                                                   const TypeRegistry& registry)
{
    std::vector<Frame> found;
    const size_t start = size_t(damagedAt);
    if (start >= size || lengthAt(bytes, size, start) == 0) {
        return found;
    }
    // A sound length says where the damaged frame ends (the flipped bit lies in its body): its
    // body is never searched, so bytes inside it that happen to look like a frame are not taken.
    const uint32_t claimed = lengthAt(bytes, size, start);
    size_t pos = claimed >= 8 && claimed <= size - start ? start + claimed : start + 1;
    while (pos < size) {
        auto frame = frameAt(bytes, size, pos, registry);
        if (!frame) {
            ++pos;
            continue;
        }
        pos += size_t(*frame->length);
        found.push_back(std::move(*frame));
        if (lengthAt(bytes, size, pos) == 0) {
            break;
        }
    }
    return found;
}

bool FrameHelper::holdsIntactFrame(const uint8_t* bytes, size_t size)
{
    for (size_t pos = 0; pos + 8 <= size; ++pos) {
        if (intactAt(bytes, size, pos)) {
            return true;
        }
    }
    return false;
}

}  // namespace quarn
