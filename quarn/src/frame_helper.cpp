#include "quarn/frame_helper.h"

#include "quarn/binary_reader_impl.h"
#include "quarn/crc32.h"
#include "quarn/quarn_error.h"

#include <new>
#include <optional>
#include <utility>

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

// The first intact frame from `pos` on, before `end`, and its place.
std::optional<std::pair<size_t, size_t>> firstFrameBefore(const uint8_t* bytes, size_t size, size_t pos, size_t end,
                                                          const TypeRegistry& registry)
{
    for (; pos < end; ++pos) {
        if (auto frame = frameAt(bytes, size, pos, registry)) {
            return std::make_pair(pos, size_t(*frame->length));
        }
    }
    return std::nullopt;
}

// Whether the length of the damaged frame at `start`, which ends at `end` by its own word, is
// its own. A flipped bit in the length field may as well have made it longer: it then ends
// inside or at the start of later frames. Intact frames found behind the start that follow one
// another without a gap up to that end or past it say so (the last four bytes before a sound
// length's end are the damaged frame's checksum, which no frame inside its body covers but by
// chance). Frames inside the body of a frame whose length is sound (an attachment or a text may
// hold such bytes) end before that.
bool lengthIsSound(const uint8_t* bytes, size_t size, size_t start, size_t end, const TypeRegistry& registry)
{
    const auto first = firstFrameBefore(bytes, size, start + 1, end, registry);
    if (!first) {
        return true;
    }
    size_t pos = first->first + first->second;
    while (pos < end) {
        auto frame = frameAt(bytes, size, pos, registry);
        if (!frame) {
            return true;
        }
        pos += size_t(*frame->length);
    }
    return false;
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
    size_t pos = start + 1;
    if (claimed >= 8 && claimed <= size - start && lengthIsSound(bytes, size, start, start + claimed, registry)) {
        pos = start + claimed;
        if (lengthAt(bytes, size, pos) == 0) {
            // Right behind it the mark of a failed append.
            return found;
        }
    }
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
