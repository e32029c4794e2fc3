#pragma once

#include "quarn/frame.h"
#include "quarn/type_adapter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quarn {

// Receives the frames of a scanned file, in file order (the box's key index).
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void insertFromFile(FramePtr frame) = 0;
};

struct FrameHelper {
    // Decodes a whole data file held in memory, handing each frame to `sink`. Returns the offset of
    // the first frame that is cut short or damaged, or -1 when every byte belonged to an intact
    // frame. An intact frame that cannot be decoded throws `QuarnException`, which carries the
    // frame's offset (QuarnError::undecodedFrameAt).
    static int64_t framesFromBytes(const uint8_t* bytes, size_t size, FrameSink& sink, const TypeRegistry& registry);

    // The intact, decodable frames behind a damaged one at `damagedAt`, in file order, each with
    // its offset: the changes made after the damaged one. The damaged frame's own length, when it
    // fits in the bytes left and no run of intact frames found behind its start crosses the end it
    // names (a flipped bit in its body, not in the length), tells where the next one may start;
    // from there, or else from the byte after its start, frames are looked for byte by byte
    // wherever the bytes are not one. A length field of zeros where a frame
    // should start is the mark a failed append leaves on its first frame: what follows it is a
    // change reported failed, and nothing from there on is taken.
    static std::vector<Frame> framesBehindDamage(const uint8_t* bytes, size_t size, int64_t damagedAt,
                                                 const TypeRegistry& registry);
    // Whether the bytes hold an intact frame (its checksum matches) anywhere.
    static bool holdsIntactFrame(const uint8_t* bytes, size_t size);
};

}  // namespace quarn
