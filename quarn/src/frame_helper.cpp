#include "quarn/frame_helper.h"

#include "quarn/binary_reader_impl.h"
#include "quarn/crc32.h"
#include "quarn/quarn_error.h"

#include <zlib.h>

#include <new>
#include <optional>
#include <utility>
#include <vector>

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

// Looks for intact frames among damaged bytes, where any position may start one. Every position
// whose bytes could begin a frame is checked, so each check must cost the same whatever the
// length field there claims: four bytes of a text or a date often read as a length of hundreds of
// kilobytes, and a checksum over each such window would make the search grow with the square of
// the file. So a position is first checked for what a frame's first bytes must be (a length that
// fits, a key type, a key that fits, a known value type), and only then its checksum is taken, in
// constant time: the checksum of every 64-byte-aligned prefix of the bytes is computed once, and
// CRC-32 being linear, the checksum of bytes [p, q) follows from those of [0, p) and [0, q)
// (crc(A‖B) = crc(A)·x^(8|B|) ⊕ crc(B), zlib's crc32_combine).
class FrameFinder {
public:
    // Without a registry, every value type byte that may name a record counts as known.
    FrameFinder(const uint8_t* bytes, size_t size, const TypeRegistry* registry)
        : m_bytes(bytes), m_size(size), m_registry(registry)
    {
        m_marks.reserve(size / kStep + 1);
        uLong crc = crc32(0L, Z_NULL, 0);
        m_marks.push_back(uint32_t(crc));
        for (size_t pos = 0; pos + kStep <= size; pos += kStep) {
            crc = crc32(crc, bytes + pos, uInt(kStep));
            m_marks.push_back(uint32_t(crc));
        }
    }

    // Whether the bytes at `pos` are a frame whose checksum matches; its key and value may still
    // not decode.
    bool intactAt(size_t pos) const
    {
        const uint32_t length = lengthAt(m_bytes, m_size, pos);
        if (length < 8 || length > m_size - pos || !plausibleAt(pos, length)) {
            return false;
        }
        return checksumOf(pos, length - 4) == lengthAt(m_bytes, m_size, pos + length - 4);
    }

    // The intact frame at `pos`, or nothing: bytes that only look like one (a matching checksum by
    // chance) and records this reader cannot decode are passed over alike, since they lie among
    // damaged bytes.
    std::optional<Frame> frameAt(size_t pos) const
    {
        if (!intactAt(pos)) {
            return std::nullopt;
        }
        BinaryReaderImpl reader(m_bytes + pos, m_size - pos, *m_registry);
        try {
            return reader.readFrame(int64_t(pos));
        } catch (const QuarnException&) {
            return std::nullopt;
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }

private:
    static constexpr size_t kStep = 64;

    // What the first bytes of every frame the writer makes are like: a key type of 0 or 1, the
    // key within the frame, and when a value follows, a type byte that names a value.
    bool plausibleAt(size_t pos, uint32_t length) const
    {
        const uint8_t keyType = m_bytes[pos + 4];
        size_t keyEnd = 0;
        if (keyType == 0) {
            keyEnd = 4 + 1 + 4;
        } else if (keyType == 1) {
            // The key-length byte lies inside the frame only when the frame holds more than its
            // length, key type and checksum.
            if (length < 10) {
                return false;
            }
            keyEnd = 4 + 1 + 1 + size_t(m_bytes[pos + 5]);
        } else {
            return false;
        }
        const size_t valueEnd = size_t(length) - 4;
        if (keyEnd > valueEnd) {
            return false;
        }
        if (keyEnd == valueEnd) {
            return true;
        }
        const int type = m_bytes[pos + keyEnd];
        if (type <= 12) {
            return true;
        }
        if (type < 16 || (type > 18 && type < 32)) {
            return false;
        }
        return !m_registry || m_registry->findAdapterForTypeId(type) != nullptr;
    }

    // The checksum of the bytes [0, end).
    uint32_t prefixChecksum(size_t end) const
    {
        const size_t mark = end / kStep;
        return uint32_t(crc32(m_marks[mark], m_bytes + mark * kStep, uInt(end - mark * kStep)));
    }

    uint32_t checksumOf(size_t pos, size_t length) const
    {
        // zlib's offset type may be 32 bits wide (Windows): longer windows, which no box holds in
        // practice, are summed directly.
        if (length > 0x7FFFFFFFu) {
            return Crc32::compute(m_bytes, pos, length);
        }
        const uLong shift = crc32_combine_gen(z_off_t(length));
        return uint32_t(prefixChecksum(pos + length) ^ crc32_combine_op(prefixChecksum(pos), 0, shift));
    }

    const uint8_t* m_bytes;
    size_t m_size;
    const TypeRegistry* m_registry;
    std::vector<uint32_t> m_marks;
};

// The first intact frame from `pos` on, before `end`, and its place.
std::optional<std::pair<size_t, size_t>> firstFrameBefore(const FrameFinder& finder, size_t pos, size_t end)
{
    for (; pos < end; ++pos) {
        if (auto frame = finder.frameAt(pos)) {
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
bool lengthIsSound(const FrameFinder& finder, size_t start, size_t end)
{
    const auto first = firstFrameBefore(finder, start + 1, end);
    if (!first) {
        return true;
    }
    size_t pos = first->first + first->second;
    while (pos < end) {
        auto frame = finder.frameAt(pos);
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
    const FrameFinder finder(bytes, size, &registry);
    const uint32_t claimed = lengthAt(bytes, size, start);
    size_t pos = start + 1;
    if (claimed >= 8 && claimed <= size - start && lengthIsSound(finder, start, start + claimed)) {
        pos = start + claimed;
        if (lengthAt(bytes, size, pos) == 0) {
            // Right behind it the mark of a failed append.
            return found;
        }
    }
    while (pos < size) {
        auto frame = finder.frameAt(pos);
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
    const FrameFinder finder(bytes, size, nullptr);
    for (size_t pos = 0; pos + 8 <= size; ++pos) {
        if (finder.intactAt(pos)) {
            return true;
        }
    }
    return false;
}

}  // namespace quarn
