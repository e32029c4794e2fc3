// Feeds arbitrary bytes to the frame scan (as a whole data file), to the search for intact frames
// behind a damaged one, and to the value reader. None may crash, read out of bounds or allocate
// without bound; whatever decodes must encode again to bytes that decode to the same encoding.
#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/frame_helper.h>
#include <quarn/type_registry_impl.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace quarn;

namespace {

const TypeRegistryImpl& registry()
{
    static TypeRegistryImpl r = [] {
        TypeRegistryImpl reg;
        reg.registerInternalAdapters();
        return reg;
    }();
    return r;
}

class Collect : public FrameSink {
public:
    void insertFromFile(FramePtr frame) override { frames.push_back(std::move(frame)); }
    std::vector<FramePtr> frames;
};

std::string encode(const Frame& frame)
{
    BinaryWriterImpl writer(registry());
    writer.writeFrame(frame);
    return std::string(writer.toBytes());
}

// Decoding an encoding and encoding it again gives the same bytes.
void checkStable(const Frame& decoded)
{
    std::string once;
    try {
        once = encode(decoded);
    } catch (const QuarnException&) {
        return; // e.g. a key the format cannot hold cannot come from a scan; nothing to compare
    }
    Collect again;
    const auto* bytes = reinterpret_cast<const uint8_t*>(once.data());
    if (FrameHelper::framesFromBytes(bytes, once.size(), again, registry()) != -1 || again.frames.size() != 1) {
        std::abort();
    }
    if (encode(*again.frames[0]) != once) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Collect sink;
    try {
        const int64_t damaged = FrameHelper::framesFromBytes(data, size, sink, registry());
        if (damaged < -1 || damaged > int64_t(size)) {
            std::abort();
        }
        if (damaged >= 0) {
            // What the opening takes back from behind the damage: frames wholly inside the bytes,
            // in order, each one that decodes again the same.
            int64_t end = damaged;
            for (const Frame& frame : FrameHelper::framesBehindDamage(data, size, damaged, registry())) {
                if (frame.offset < end || frame.offset + *frame.length > int64_t(size)) {
                    std::abort();
                }
                end = frame.offset + *frame.length;
                checkStable(frame);
            }
        }
    } catch (const QuarnException&) {
    }
    for (const auto& frame : sink.frames) {
        checkStable(*frame);
    }

    try {
        BinaryReaderImpl reader(data, size, registry());
        while (reader.availableBytes() > 0) {
            reader.read();
        }
    } catch (const QuarnException&) {
    }
    return 0;
}
