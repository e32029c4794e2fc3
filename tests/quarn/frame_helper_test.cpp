#include "quarn_test_support.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/crc32.h>
#include <quarn/frame_helper.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

using namespace quarn;
using namespace quarn::test;

namespace {

struct Scan {
    int64_t result;
    std::vector<std::string> keys;
};

Scan scan(const std::vector<uint8_t>& bytes)
{
    MapSink sink;
    Scan s{FrameHelper::framesFromBytes(bytes.data(), bytes.size(), sink, builtInRegistry()), {}};
    for (const auto& [key, frame] : sink.frames) {
        s.keys.push_back(key.toString());
    }
    return s;
}

}  // namespace

// Four frames a, b, c, d; each case damages the file and names what the scan must keep.
TEST(FrameHelper, DamageIsCutAtTheFirstBadFrame)
{
    const std::vector<Frame> frames = {Frame::put("a", 1), Frame::put("b", std::string(40, 'x')),
                                       Frame::put("c", ValueList{1, "two"}), Frame::put("d", 4.5)};
    std::vector<int64_t> offsets;
    std::vector<uint8_t> file;
    for (const auto& f : frames) {
        offsets.push_back(int64_t(file.size()));
        const auto bytes = encodeFrames({f});
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    const auto total = int64_t(file.size());

    // `behind`: the intact frames found behind the damage, in file order, with their offsets.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> damage;
        int64_t result;
        std::vector<std::string> keys;
        std::vector<std::pair<std::string, int64_t>> behind;
    };
    const std::vector<Case> cases = {
        {"empty file", [] { return std::vector<uint8_t>{}; }, -1, {}, {}},
        {"intact file", [&] { return file; }, -1, {"a", "b", "c", "d"}, {}},
        {"last frame cut short", [&] { return std::vector<uint8_t>(file.begin(), file.end() - 5); }, offsets[3],
         {"a", "b", "c"}, {}},
        {"cut inside the length field", [&] { return std::vector<uint8_t>(file.begin(), file.begin() + offsets[3] + 2); },
         offsets[3], {"a", "b", "c"}, {}},
        {"one stray byte", [&] { auto f = file; f.push_back(0x42); return f; }, total, {"a", "b", "c", "d"}, {}},
        {"two stray bytes", [&] { auto f = file; f.insert(f.end(), {1, 2}); return f; }, total, {"a", "b", "c", "d"}, {}},
        {"three stray bytes", [&] { auto f = file; f.insert(f.end(), {0xFF, 0xFF, 0xFF}); return f; }, total,
         {"a", "b", "c", "d"}, {}},
        {"flipped bit in the first frame", [&] { auto f = file; f[6] ^= 0x04; return f; }, 0, {},
         {{"b", offsets[1]}, {"c", offsets[2]}, {"d", offsets[3]}}},
        {"flipped bit in the middle", [&] { auto f = file; f[size_t(offsets[1] + 9)] ^= 0x10; return f; }, offsets[1],
         {"a"}, {{"c", offsets[2]}, {"d", offsets[3]}}},
        {"flipped bit in a checksum", [&] { auto f = file; f[size_t(offsets[2] - 1)] ^= 0x01; return f; }, offsets[1],
         {"a"}, {{"c", offsets[2]}, {"d", offsets[3]}}},
        {"flipped bit in the last frame", [&] { auto f = file; f[size_t(total - 6)] ^= 0x80; return f; }, offsets[3],
         {"a", "b", "c"}, {}},
        // The length no longer says where the frame ends: the next one is found byte by byte.
        {"length field of 7", [&] { auto f = file; f[size_t(offsets[2])] = 7; return f; }, offsets[2], {"a", "b"},
         {{"d", offsets[3]}}},
        {"length beyond the file", [&] { auto f = file; f[size_t(offsets[3]) + 3] = 0x7F; return f; }, offsets[3],
         {"a", "b", "c"}, {}},
        // A flipped bit in a length field that made it longer: it ends inside the next frame, or
        // right where a later one starts. The frames it runs over are found all the same.
        {"length lengthened by a flipped bit", [&] { auto f = file; f[size_t(offsets[1])] ^= 0x01; return f; },
         offsets[1], {"a"}, {{"c", offsets[2]}, {"d", offsets[3]}}},
        {"length naming a later frame's start",
         [&] {
             auto f = file;
             f[size_t(offsets[1])] = uint8_t(offsets[3] - offsets[1]);
             return f;
         },
         offsets[1], {"a"}, {{"c", offsets[2]}, {"d", offsets[3]}}},
        // Behind a damaged frame whose length is its own, the mark of a failed append.
        {"failed append right behind the damage",
         [&] {
             auto f = file;
             f[size_t(offsets[1] + 9)] ^= 0x10;
             std::fill_n(f.begin() + offsets[2], 4, 0);
             return f;
         },
         offsets[1], {"a"}, {}},
        // The mark a failed append leaves: what follows it was reported failed and stays out.
        {"length field of 0", [&] { auto f = file; std::fill_n(f.begin() + offsets[2], 4, 0); return f; }, offsets[2],
         {"a", "b"}, {}},
        {"failed append behind a recovered frame",
         [&] {
             auto f = file;
             f[size_t(offsets[1] + 9)] ^= 0x10;
             std::fill_n(f.begin() + offsets[3], 4, 0);
             return f;
         },
         offsets[1], {"a"}, {{"c", offsets[2]}}},
        {"junk between intact frames",
         [&] {
             auto f = file;
             f[size_t(offsets[1])] = 0xEE; // b's length runs past the file
             f.insert(f.begin() + offsets[2], {0x01, 0x00, 0x00});
             return f;
         },
         offsets[1], {"a"}, {{"c", offsets[2] + 3}, {"d", offsets[3] + 3}}},
    };
    for (const auto& c : cases) {
        const auto bytes = c.damage();
        const auto s = scan(bytes);
        EXPECT_EQ(s.result, c.result) << c.name;
        EXPECT_EQ(s.keys, c.keys) << c.name;
        std::vector<std::pair<std::string, int64_t>> behind;
        if (s.result >= 0) {
            for (const Frame& f : FrameHelper::framesBehindDamage(bytes.data(), bytes.size(), s.result, builtInRegistry())) {
                behind.emplace_back(f.key.toString(), f.offset);
            }
        }
        EXPECT_EQ(behind, c.behind) << c.name;
    }
}

// A frame inside the body of a damaged frame whose length is sound is part of that frame (an
// attachment or a text may hold such bytes) and is never taken for a change of its own.
TEST(FrameHelper, BytesInsideADamagedFrameAreNotTakenForFrames)
{
    const auto inner = encodeFrames({Frame::put("user", "forged")});
    const auto outer = encodeFrames({Frame::put("note", Bytes(inner.begin(), inner.end()))});
    auto file = encodeFrames({Frame::put("a", 1)});
    const auto at = file.size();
    file.insert(file.end(), outer.begin(), outer.end());
    file[at + 7] ^= 0x01; // in its key, ahead of the forged frame
    MapSink sink;
    ASSERT_EQ(FrameHelper::framesFromBytes(file.data(), file.size(), sink, builtInRegistry()), int64_t(at));
    EXPECT_TRUE(FrameHelper::framesBehindDamage(file.data(), file.size(), int64_t(at), builtInRegistry()).empty());
    EXPECT_TRUE(FrameHelper::holdsIntactFrame(file.data() + at, file.size() - at)) << "the copy still holds it whole";
}

TEST(FrameHelper, LaterFramesReplaceAndDelete)
{
    const auto file = encodeFrames({Frame::put("a", 1), Frame::put("b", 2), Frame::put("a", 3), Frame::deletion("b"),
                                    Frame::deletion("never")});
    MapSink sink;
    EXPECT_EQ(FrameHelper::framesFromBytes(file.data(), file.size(), sink, builtInRegistry()), -1);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(*sink.frames.at("a")->value, Value(3));
    EXPECT_EQ(sink.frames.at("a")->offset, 40); // after two 20-byte frames of a one-letter key and a number
}

TEST(Frame, EqualityIgnoresTheOffset)
{
    Frame a = Frame::put("k", 1);
    Frame b = Frame::put("k", 1);
    a.offset = 10;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.length = 13;
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(Frame::deletion("k") == Frame::put("k", nullptr));
    Frame d = Frame::deletion(5);
    d.length = 13;
    EXPECT_EQ(d.toString(), "Frame.deleted(key: 5, length: 13)");
}

namespace {

// The search behind damage done the plain way: every position checked with the whole checksum of
// the window its length field names. What the store's search finds must be exactly this.
std::optional<Frame> plainFrameAt(const std::vector<uint8_t>& f, size_t pos)
{
    BinaryReaderImpl reader(f.data() + pos, f.size() - pos, builtInRegistry());
    try {
        return reader.readFrame(int64_t(pos));
    } catch (const QuarnException&) {
        return std::nullopt;
    }
}

uint32_t plainWordAt(const std::vector<uint8_t>& f, size_t pos)
{
    if (f.size() - pos < 4) {
        return 0xFFFFFFFFu;
    }
    return uint32_t(f[pos]) | uint32_t(f[pos + 1]) << 8 | uint32_t(f[pos + 2]) << 16 | uint32_t(f[pos + 3]) << 24;
}

std::vector<std::pair<std::string, int64_t>> plainFramesBehind(const std::vector<uint8_t>& f, size_t start)
{
    std::vector<std::pair<std::string, int64_t>> found;
    if (start >= f.size() || plainWordAt(f, start) == 0) {
        return found;
    }
    const uint32_t claimed = plainWordAt(f, start);
    size_t pos = start + 1;
    if (claimed >= 8 && claimed <= f.size() - start) {
        bool sound = true;
        for (size_t p = start + 1; p < start + claimed; ++p) {
            if (auto first = plainFrameAt(f, p)) {
                size_t q = p + size_t(*first->length);
                sound = false;
                while (q < start + claimed) {
                    auto next = plainFrameAt(f, q);
                    if (!next) {
                        sound = true;
                        break;
                    }
                    q += size_t(*next->length);
                }
                break;
            }
        }
        if (sound) {
            pos = start + claimed;
            if (plainWordAt(f, pos) == 0) {
                return found;
            }
        }
    }
    while (pos < f.size()) {
        auto frame = plainFrameAt(f, pos);
        if (!frame) {
            ++pos;
            continue;
        }
        found.emplace_back(frame->key.toString(), frame->offset);
        pos += size_t(*frame->length);
        if (plainWordAt(f, pos) == 0) {
            break;
        }
    }
    return found;
}

}  // namespace

// Files of every kind of frame (texts, numbers, lists, byte lists that hold whole frames) with
// every kind of damage (flipped bits anywhere, lengths made longer or zero, a cut tail, junk
// bytes): the search behind the damage takes exactly the frames the plain search takes, and a
// side file holds an intact frame exactly when the plain check finds one.
TEST(FrameHelper, SearchBehindDamageFindsWhatThePlainSearchFinds)
{
    std::mt19937 rng(120);
    const auto pick = [&rng](size_t n) { return size_t(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        std::vector<Frame> frames;
        const size_t count = 2 + pick(12);
        for (size_t i = 0; i < count; ++i) {
            const std::string key = "k" + std::to_string(pick(6));
            switch (pick(6)) {
            case 0: frames.push_back(Frame::put(key, int64_t(rng()))); break;
            case 1: frames.push_back(Frame::put(key, std::string(pick(300), char('a' + pick(26))))); break;
            case 2: frames.push_back(Frame::put(key, ValueList{int64_t(pick(1000)), std::string(pick(40), 'x'), 2.5}));
                break;
            case 3: {
                const auto inner = encodeFrames({Frame::put("inner" + std::to_string(pick(3)), int64_t(pick(9)))});
                frames.push_back(Frame::put(key, Bytes(inner.begin(), inner.end())));
                break;
            }
            case 4: frames.push_back(Frame::deletion(key)); break;
            default: frames.push_back(Frame::put(uint32_t(pick(70000)), Bytes(pick(200), uint8_t(pick(3)))));
            }
        }
        auto file = encodeFrames(frames);
        switch (pick(5)) {
        case 0: file[pick(file.size())] ^= uint8_t(1u << pick(8)); break;
        case 1: file.resize(pick(file.size())); break;
        case 2: {
            const size_t at = pick(file.size());
            file.insert(file.begin() + at, size_t(1 + pick(7)), uint8_t(pick(256)));
            break;
        }
        case 3: {
            // A length field of a frame start made longer, or zeroed.
            const size_t at = std::min(pick(file.size()), file.size() - 1);
            file[at] = pick(2) ? uint8_t(0) : uint8_t(file[at] + 1 + pick(20));
            break;
        }
        default:
            for (int flips = 0; flips < 4; ++flips) {
                file[pick(file.size())] ^= uint8_t(1u << pick(8));
            }
        }
        MapSink sink;
        int64_t damaged = -1;
        try {
            damaged = FrameHelper::framesFromBytes(file.data(), file.size(), sink, builtInRegistry());
        } catch (const QuarnException&) {
            continue;
        }
        if (damaged < 0) {
            continue;
        }
        std::vector<std::pair<std::string, int64_t>> behind;
        for (const Frame& f : FrameHelper::framesBehindDamage(file.data(), file.size(), damaged, builtInRegistry())) {
            behind.emplace_back(f.key.toString(), f.offset);
        }
        EXPECT_EQ(behind, plainFramesBehind(file, size_t(damaged))) << "round " << round;

        const std::vector<uint8_t> tail(file.begin() + damaged, file.end());
        bool plainHolds = false;
        for (size_t pos = 0; pos + 8 <= tail.size() && !plainHolds; ++pos) {
            const uint32_t length = plainWordAt(tail, pos);
            plainHolds = length >= 8 && length <= tail.size() - pos &&
                Crc32::compute(tail.data(), pos, length - 4) == plainWordAt(tail, pos + length - 4) &&
                (tail[pos + 4] == 0 || tail[pos + 4] == 1);
        }
        EXPECT_EQ(FrameHelper::holdsIntactFrame(tail.data(), tail.size()), plainHolds) << "round " << round;
    }
}
