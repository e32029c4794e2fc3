#include "quarn/frame_helper.h"

#include "quarn/binary_reader_impl.h"

namespace quarn {

int64_t FrameHelper::framesFromBytes(const uint8_t* bytes, size_t size, FrameSink& sink, const TypeRegistry& registry)
{
    BinaryReaderImpl reader(bytes, size, registry);
    while (reader.availableBytes() > 0) {
        const auto offset = int64_t(reader.usedBytes());
        auto frame = reader.readFrame(offset);
        if (!frame) {
            return offset;
        }
        sink.insertFromFile(std::make_shared<Frame>(std::move(*frame)));
    }
    return -1;
}

}  // namespace quarn
