#pragma once

#include "quarn/frame.h"
#include "quarn/type_adapter.h"

#include <cstdint>
#include <memory>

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
    // frame. An intact frame that cannot be decoded throws `QuarnException`.
    static int64_t framesFromBytes(const uint8_t* bytes, size_t size, FrameSink& sink, const TypeRegistry& registry);
};

}  // namespace quarn
