/*
 * Checks the binary form of values and frames in both directions: exact bytes, round trips,
 * tolerated input, and the errors for input or values that must be refused. Single values go
 * through encodeValue and decodeValue without a frame. Whole frames come from encodeFrames, or
 * from frameAround for hand-made bodies, and go into FrameHelper::framesFromBytes, which fills a
 * MapSink. Writer and reader have to use matching type registries, by default the built-in one. A
 * seeded test draws many values and holds the writer to what the reader accepts.
 */
#include "quarn_test_support.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/built_in_adapters.h>
#include <quarn/crc32.h>
#include <quarn/frame_helper.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;

namespace {

// Gives the bare encoding, type byte first, without the length, key and checksum of a frame. Tests
// read the kind from byte 0.
std::vector<uint8_t> encodeValue(const Value& v, const TypeRegistry& registry = builtInRegistry())
{
    BinaryWriterImpl writer(registry);
    writer.write(v);
    const auto bytes = writer.toBytes();
    return {bytes.begin(), bytes.end()};
}

// Reads one value from the start of the bytes and does not check whether anything is left over
// behind it.
Value decodeValue(const std::vector<uint8_t>& bytes, const TypeRegistry& registry = builtInRegistry())
{
    BinaryReaderImpl reader(bytes.data(), bytes.size(), registry);
    return reader.read();
}

// An intact frame around the given key-and-value bytes: right length, right checksum.
std::vector<uint8_t> frameAround(const std::vector<uint8_t>& body)
{
    // The length counts the whole frame, including its own 4 bytes and the 4 of the checksum. A
    // body of 5 bytes gives 13, stored as 0D 00 00 00, lowest byte first.
    const uint32_t length = uint32_t(body.size() + 8);
    std::vector<uint8_t> out;
    out.reserve(body.size() + 8);
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(length >> (8 * i)));
    }
    for (uint8_t b : body) {
        out.push_back(b);
    }
    // The checksum covers the length field and the body, so it has to be computed after both are
    // in place and before its own bytes are appended.
    const uint32_t crc = Crc32::compute(out.data(), 0, out.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(crc >> (8 * i)));
    }
    return out;
}

// Expects the scan to throw and hands back the error. A scan that succeeds fails the test and
// yields a default error, so the caller's checks still run.
QuarnError scanError(const std::vector<uint8_t>& file)
{
    MapSink sink;
    try {
        FrameHelper::framesFromBytes(file.data(), file.size(), sink, builtInRegistry());
    } catch (const QuarnException& e) {
        return e.error();
    }
    ADD_FAILURE() << "the scan did not fail";
    return {};
}

// A minimal record type for the adapter test. Its equals compares contents, so a decoded Note,
// which is a new object, can match the one that was written; an object of another type is unequal.
struct Note : Object {
    std::string text;
    int64_t count = 0;
    bool equals(const Object& other) const override
    {
        auto o = dynamic_cast<const Note*>(&other);
        return o && o->text == text && o->count == count;
    }
};

// Writes a record the way the program's adapters do: a field count, then numbered typed fields.
class NoteAdapter : public RecordAdapter<Note> {
public:
    NoteAdapter() : RecordAdapter<Note>(6) {}

protected:
    // Each value is read before its number is looked at, so a field with an unknown number is
    // consumed and dropped, and the next one starts at the right byte. A missing field, or one
    // holding another type, keeps its default.
    std::shared_ptr<const Note> readRecord(BinaryReaderImpl& reader) const override
    {
        auto note = std::make_shared<Note>();
        const int fields = reader.readByte();
        for (int i = 0; i < fields; ++i) {
            const int number = reader.readByte();
            Value v = reader.read();
            if (number == 0 && v.as<std::string>()) note->text = *v.as<std::string>();
            if (number == 1 && v.as<int64_t>()) note->count = *v.as<int64_t>();
        }
        return note;
    }
    // The leading 2 must equal the count of number-and-value pairs that follow, because readRecord
    // loops that many times. The numbers 0 and 1 must match the ones tested there.
    void writeRecord(BinaryWriterImpl& writer, const Note& note) const override
    {
        writer.writeByte(2);
        writer.writeByte(0);
        writer.write(note.text);
        writer.writeByte(1);
        writer.write(note.count);
    }
};

}  // namespace

// The first frame has 13 bytes: four of length, 01 01 61 for a text key of one byte, 03 01 for
// true, four of checksum. The deletion is also 13 long, with key type 00, four key bytes and no
// value after them. The integer -1 becomes a type byte and the little-endian double -1.0.
TEST(BinaryFormat, GoldenBytes)
{
    EXPECT_EQ(encodeFrames({Frame::put("a", true)}), hexBytes("0D 00 00 00 01 01 61 03 01 6E 7F A5 87"));
    EXPECT_EQ(encodeFrames({Frame::deletion(5)}), hexBytes("0D 00 00 00 00 05 00 00 00 CB 03 98 20"));
    EXPECT_EQ(encodeValue(-1), hexBytes("01 00 00 00 00 00 00 F0 BF"));
    // The expected number is the well-known check result of the common CRC-32 for the digits 1 to
    // 9.
    const std::string digits = "123456789";
    EXPECT_EQ(Crc32::compute(reinterpret_cast<const uint8_t*>(digits.data()), 0, 9), 0xCBF43926u);

    MapSink sink;
    const auto golden = hexBytes("0D 00 00 00 01 01 61 03 01 6E 7F A5 87");
    // A scan that takes the whole buffer without meeting a broken frame returns -1.
    EXPECT_EQ(FrameHelper::framesFromBytes(golden.data(), golden.size(), sink, builtInRegistry()), -1);
    ASSERT_EQ(sink.frames.size(), 1u);
    const Frame& f = *sink.frames.at("a");
    EXPECT_EQ(*f.value, Value(true));
    EXPECT_EQ(f.length, 13);
    EXPECT_EQ(f.offset, 0);
    EXPECT_EQ(f.toString(), "Frame(key: a, value: true, length: 13, offset: 0)");
}

TEST(BinaryFormat, EveryValueKindRoundTrips)
{
    // Keys inside a map are freer than frame keys: this one uses an integer, a text and null.
    ValueMap map;
    map.set(2, "two");
    map.set("one", 1);
    map.set(Value(), ValueList{1.5, nullptr});
    // Each pair holds what is written and what must come back. They differ where the format is
    // coarser: 2^53 + 1 has no exact double and returns as 2^53, and date-times keep whole
    // milliseconds, cut toward zero, so -1500 microseconds return as -1000 and not as -2000.
    const std::vector<std::pair<Value, Value>> cases = {
        {Value(), Value()},
        {Value(-7), Value(-7)},
        {Value(int64_t(1) << 53), Value(int64_t(1) << 53)},
        {Value((int64_t(1) << 53) + 1), Value(int64_t(1) << 53)}, // integers travel as doubles
        {Value(2.25), Value(2.25)},
        {Value(false), Value(false)},
        {Value("岚山大学 🎓"), Value("岚山大学 🎓")},
        {Value(Bytes{0, 255, 7}), Value(Bytes{0, 255, 7})},
        {Value(std::vector<int64_t>{-3, 0, 4}), Value(std::vector<int64_t>{-3, 0, 4})},
        {Value(std::vector<double>{0.5, -1e300}), Value(std::vector<double>{0.5, -1e300})},
        {Value(std::vector<bool>{true, false}), Value(std::vector<bool>{true, false})},
        {Value(std::vector<std::string>{"a", "", "课"}), Value(std::vector<std::string>{"a", "", "课"})},
        {Value(ValueList{1, "x", nullptr, ValueList{}}), Value(ValueList{1, "x", nullptr, ValueList{}})},
        {Value(map), Value(map)},
        {Value(QuarnList{"dbuser", {3, "k"}}), Value(QuarnList{"dbuser", {3, "k"}})},
        {Value(DateTimeWithoutTZ{1'700'000'000'123'000}), Value(DateTimeWithoutTZ{1'700'000'000'123'000})},
        {Value(*BigInt::parse("-123456789012345678901234567890")), Value(*BigInt::parse("-123456789012345678901234567890"))},
        {Value(DateTime{1'700'000'000'123'456, true}), Value(DateTime{1'700'000'000'123'000, true})}, // sub-ms dropped
        {Value(DateTime{-1'500, false}), Value(DateTime{-1'000, false})},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(decodeValue(encodeValue(in)), out) << in.toString();
    }
}

TEST(BinaryFormat, TypeBytes)
{
    // The kind follows the type the Value holds, not the number in it: 3 gives 1 and 3.0 gives 2,
    // which keeps the two apart in the file although integers travel as doubles.
    const std::vector<std::pair<Value, int>> cases = {
        {Value(), 0},
        {Value(3), 1},
        {Value(3.0), 2},
        {Value(true), 3},
        {Value("s"), 4},
        {Value(Bytes{1}), 5},
        {Value(std::vector<int64_t>{1}), 6},
        {Value(std::vector<double>{1}), 7},
        {Value(std::vector<bool>{true}), 8},
        {Value(std::vector<std::string>{"a"}), 9},
        {Value(ValueList{"a", "b"}), 10}, // a list for any element stays type 10 even when all are texts
        {Value(ValueList{nullptr}), 10},
        {Value(ValueMap{}), 11},
        {Value(QuarnList{"b", {}}), 12},
        {Value(DateTimeWithoutTZ{0}), 16}, // read from the older form, written back in it
        {Value(*BigInt::parse("5")), 17},
        {Value(DateTime{0, false}), 18},
    };
    for (const auto& [v, type] : cases) {
        EXPECT_EQ(encodeValue(v).at(0), type) << v.toString();
    }
    // A type-16 value read from a file keeps type 16 when written again.
    EXPECT_EQ(encodeValue(decodeValue(hexBytes("10 00 00 00 00 00 00 00 00"))).at(0), 16);
}

TEST(BinaryFormat, TolerantDecoding)
{
    EXPECT_EQ(decodeValue(hexBytes("03 02")), Value(true)); // any non-zero bool byte
    // After the type byte comes a count of 2 in four bytes, then one byte per flag: 00 is false,
    // and 05 is true like any other non-zero byte.
    EXPECT_EQ(decodeValue(hexBytes("08 02 00 00 00 00 05")), Value(std::vector<bool>{false, true}));
    // Map pairs keep their stored order; a later equal key replaces the earlier value in place.
    const auto map = decodeValue(encodeValue(ValueMap{{"z", 1}, {1, 2}, {"a", 3}}));
    ASSERT_NE(map.as<ValueMap>(), nullptr);
    ASSERT_EQ(map.as<ValueMap>()->size(), 3u);
    EXPECT_EQ(map.as<ValueMap>()->entries()[0].first, Value("z"));
    EXPECT_EQ(map.as<ValueMap>()->entries()[1].first, Value(1));
    // A map announcing two pairs, both with the text key a, the first holding false and the second
    // true. One pair with the later value remains.
    auto dup = hexBytes("0B 02 00 00 00 04 01 00 00 00 61 03 00 04 01 00 00 00 61 03 01");
    EXPECT_EQ(decodeValue(dup), Value(ValueMap{{"a", true}}));

    // Bytes the value did not use inside an intact frame are skipped; the next frame still reads.
    auto padded = frameAround(hexBytes("01 01 61 03 01 EE EE EE"));
    // The padded body has 8 bytes, of which the key and value use 5, so its frame is 16 long. The
    // scan must go on at 16, by the stored length, and not at the byte where the value ended.
    const auto next = encodeFrames({Frame::put("b", 2)});
    padded.insert(padded.end(), next.begin(), next.end());
    MapSink sink;
    EXPECT_EQ(FrameHelper::framesFromBytes(padded.data(), padded.size(), sink, builtInRegistry()), -1);
    EXPECT_EQ(*sink.frames.at("a")->value, Value(true));
    EXPECT_EQ(*sink.frames.at("b")->value, Value(2));
}

// The checksum of each case is right, so the failure comes from decoding the body and not from the
// damage check. Most bodies begin with 01 01 61, the text key a, followed by the type byte of the
// value.
TEST(BinaryFormat, ErrorsOfIntactFrames)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        QuarnError::Kind kind;
        std::string message;
    };
    // Counts and lengths come from the file and may claim far more than the frame holds, such as
    // FF FF FF FF list elements with one byte left; they must end in an out-of-range error. Type
    // byte 26 is hexadecimal for the 38 in its message.
    const std::vector<Case> cases = {
        {"type byte 13", hexBytes("01 01 61 0D"), QuarnError::Kind::Quarn,
         "Cannot read, unknown typeId: 13. Did you forget to register an adapter?"},
        {"adapter never registered", hexBytes("01 01 61 26 00"), QuarnError::Kind::Quarn,
         "Cannot read, unknown typeId: 38. Did you forget to register an adapter?"},
        {"key type 2", hexBytes("02 01 61 00"), QuarnError::Kind::Quarn, "Unsupported key type. Frame might be corrupted."},
        {"malformed UTF-8", hexBytes("01 01 61 04 02 00 00 00 C3 28"), QuarnError::Kind::Format, ""},
        {"overlong UTF-8 key", hexBytes("01 02 C0 AF 00"), QuarnError::Kind::Format, ""},
        {"string runs past the frame", hexBytes("01 01 61 04 FF 00 00 00 61"), QuarnError::Kind::OutOfRange,
         "Not enough bytes available."},
        {"list count runs past the end", hexBytes("01 01 61 0A FF FF FF FF 00"), QuarnError::Kind::OutOfRange,
         "Not enough bytes available."},
        {"map count runs past the end", hexBytes("01 01 61 0B FF FF FF 7F 00 00"), QuarnError::Kind::OutOfRange,
         "Not enough bytes available."},
        {"double list count runs past the end", hexBytes("01 01 61 07 00 00 00 10"), QuarnError::Kind::OutOfRange,
         "Not enough bytes available."},
        {"key cut short", hexBytes("00 01 02"), QuarnError::Kind::OutOfRange, "Not enough bytes available."},
        {"NaN stored as an integer", hexBytes("01 01 61 01 00 00 00 00 00 00 F8 7F"), QuarnError::Kind::Format, ""},
        {"date-time beyond its range", hexBytes("01 01 61 12 00 a0 d8 85 57 34 76 43 00"), QuarnError::Kind::Argument, ""},
        {"big integer that is no number", hexBytes("01 01 61 11 02 31 78"), QuarnError::Kind::Format,
         "Could not parse BigInt: 1x"},
    };
    for (const auto& c : cases) {
        const auto error = scanError(frameAround(c.body));
        EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.toString();
        // An empty message in the table means that just the kind is checked.
        if (!c.message.empty()) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
    }
    EXPECT_EQ(scanError(frameAround(hexBytes("01 01 61 0D"))).toString(),
              "QuarnError: Cannot read, unknown typeId: 13. Did you forget to register an adapter?");
}

// An intact frame that cannot be decoded is not damage: its error says where it lies, and a type
// byte no adapter here knows (a later build's record kind) says so.
TEST(BinaryFormat, UndecodableFramesNameTheirPlaceAndTheUnknownKind)
{
    // The intact first frame takes 20 bytes: 4 of length, 3 of key, 9 for the integer, 4 of
    // checksum. The error must therefore name offset 20, where the second frame begins, and not
    // the byte at which decoding stopped.
    auto file = encodeFrames({Frame::put("a", 1)});
    const auto before = file.size();
    const auto unknown = frameAround(hexBytes("01 01 62 48 00"));
    file.insert(file.end(), unknown.begin(), unknown.end());
    const auto error = scanError(file);
    EXPECT_EQ(error.undecodedFrameAt(), int64_t(before));
    EXPECT_EQ(error.cause(), QuarnError::Cause::UnknownKind);
    EXPECT_EQ(scanError(frameAround(hexBytes("01 01 61 04 02 00 00 00 C3 28"))).cause(), QuarnError::Cause::Unspecified);
}

// Nothing is written that a reader would refuse: a value beyond the limits of its reader is
// refused when it is encoded, with the cause the callers act on.
TEST(BinaryFormat, WhatTheReaderRefusesIsNeverWritten)
{
    // An empty list wrapped kMaxDepth + 1 times makes kMaxDepth + 2 lists inside each other, which
    // is past the limit.
    Value deep = ValueList{};
    for (int i = 0; i < BinaryReaderImpl::kMaxDepth + 1; ++i) {
        deep = ValueList{deep};
    }
    // The limits are in milliseconds while a DateTime holds microseconds, hence the factor 1000;
    // stepping by 1 before multiplying gives the first millisecond outside. Text keys and big
    // integers store their length in one byte, so 256 is the first size that does not fit.
    const struct {
        const char* name;
        Frame frame;
        QuarnError::Cause cause;
    } refused[] = {
        {"date-time past the last one", Frame::put("t", DateTime{(kMaxDateTimeMillis + 1) * 1000, true}),
         QuarnError::Cause::OutOfRange},
        {"date-time before the first one", Frame::put("t", DateTime{(-kMaxDateTimeMillis - 1) * 1000, false}),
         QuarnError::Cause::OutOfRange},
        {"older form past the last one", Frame::put("t", DateTimeWithoutTZ{(kMaxDateTimeMillis + 1) * 1000}),
         QuarnError::Cause::OutOfRange},
        {"date-time deep in a map", Frame::put("m", ValueMap{{"at", ValueList{DateTime{INT64_MAX, true}}}}),
         QuarnError::Cause::OutOfRange},
        {"nested too deep", Frame::put("d", deep), QuarnError::Cause::NestedTooDeep},
        {"text key over 255 bytes", Frame::put(std::string(256, 'k'), 1), QuarnError::Cause::KeyNotStorable},
        {"integer key beyond 32 bits", Frame::put(int64_t(1) << 32, 1), QuarnError::Cause::KeyNotStorable},
        {"big integer of 256 digits", Frame::put("b", *BigInt::parse(std::string(256, '7'))), QuarnError::Cause::OutOfRange},
    };
    for (const auto& r : refused) {
        try {
            encodeFrames({r.frame});
            ADD_FAILURE() << r.name << " was written";
        } catch (const QuarnException& e) {
            EXPECT_EQ(e.error().cause(), r.cause) << r.name << ": " << e.error().toString();
        }
    }
    // The last date-times either way are written and read back.
    for (const int64_t ms : {kMaxDateTimeMillis, -kMaxDateTimeMillis}) {
        // The limits themselves are valid, so the writer's range check must include both ends.
        EXPECT_EQ(decodeValue(encodeValue(DateTime{ms * 1000, true})), Value(DateTime{ms * 1000, true}));
    }
}

namespace {

// A value of any kind, edges and all: extreme numbers, texts that are not UTF-8, date-times
// around the last ones a reader takes, big integers and box names too long for the format, lists
// nested around the deepest level.
Value anyValue(std::mt19937_64& rng, int depth)
{
    // All options are evaluated before one is picked, so a random option uses up a draw even when
    // it is not chosen. The common type lets one list mix int64_t constants with random numbers.
    const auto pick = [&rng](auto... options) {
        const std::array<std::common_type_t<decltype(options)...>, sizeof...(options)> all{options...};
        return all[rng() % all.size()];
    };
    // Up to longest bytes; about a quarter of them take any byte value and the rest are small
    // letters, so many texts are malformed UTF-8.
    const auto text = [&rng](size_t longest) {
        std::string out(rng() % (longest + 1), '\0');
        for (char& c : out) {
            c = char(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 26);
        }
        return out;
    };
    const auto millis = [&](void) {
        // Besides the limits and their first neighbours outside, the extremes are divided by 1000
        // so that the callers' multiplication by 1000 still fits in 64 bits.
        return pick(int64_t(0), kMaxDateTimeMillis, kMaxDateTimeMillis + 1, -kMaxDateTimeMillis, -kMaxDateTimeMillis - 1,
                    INT64_MAX / 1000, INT64_MIN / 1000, int64_t(rng() % 4'000'000'000'000LL));
    };
    // From depth 4 on, the draw leaves out the plain list, so that recursion ends. Kinds 14 and 15
    // still nest there, but they die out: a draw at depth 4 makes on average 1/16 of one further
    // draw for kind 14 and 1/16 of three for kind 15, a quarter in all.
    switch (rng() % (depth > 3 ? 16 : 18)) {
    case 0: return Value();
    case 1: return Value(pick(int64_t(0), int64_t(-1), (int64_t(1) << 53) + 1, INT64_MAX, INT64_MIN, int64_t(rng())));
    case 2: return Value(pick(0.0, -0.0, 1e308, std::nan(""), INFINITY, -INFINITY, double(rng()) / 7));
    case 3: return Value(rng() % 2 == 0);
    case 4: return Value(text(40));
    case 5: {
        const std::string t = text(20);
        return Value(Bytes(t.begin(), t.end()));
    }
    case 6: return Value(std::vector<int64_t>{INT64_MIN, int64_t(rng()), 3});
    case 7: return Value(std::vector<double>{std::nan(""), double(rng())});
    case 8: return Value(std::vector<bool>{true, false, rng() % 2 == 0});
    case 9: return Value(std::vector<std::string>{text(10), text(10)});
    // One name in eight may reach 300 bytes, to go past what the format can hold; the others stay
    // at 12 or below.
    case 10: return Value(QuarnList{text(rng() % 8 == 0 ? 300 : 12), {Key(int64_t(rng() % 100)), Key(text(8))}});
    case 11: return Value(DateTimeWithoutTZ{millis() * 1000});
    case 12: {
        const int64_t ms = millis();
        // A part below the millisecond, where the microseconds have room for it.
        const int64_t below = ms > -kMaxDateTimeMillis && ms < kMaxDateTimeMillis ? int64_t(rng() % 1000) : 0;
        // The part below the millisecond is zero at the limits and beyond, so it cannot push a
        // valid last date-time out of range or overflow the largest one.
        return Value(DateTime{ms * 1000 + below, rng() % 2 == 0});
    }
    case 13: {
        // One leading digit from 1 to 9 and up to 299 sevens give 1 to 300 digits, on both sides
        // of the 256 that are refused.
        std::string digits = std::to_string(1 + rng() % 9);
        digits += std::string(rng() % 300, '7');
        return Value(*BigInt::parse((rng() % 2 ? "-" : "") + digits));
    }
    case 14: {
        // Around the deepest nesting a reader takes.
        Value v = anyValue(rng, 4);
        // Wraps the value between kMaxDepth - 3 and kMaxDepth + 2 times. The inner value may be
        // nested itself, which adds to the depth.
        for (int i = BinaryReaderImpl::kMaxDepth - 3 + int(rng() % 6); i > 0; --i) {
            ValueList level;
            level.push_back(std::move(v));
            v = Value(std::move(level));
        }
        return v;
    }
    case 15: {
        ValueMap map;
        for (int i = int(rng() % 4); i > 0; --i) {
            // Keys are drawn like values, so lists and maps also turn up as map keys.
            map.set(anyValue(rng, 4), anyValue(rng, 4));
        }
        return Value(std::move(map));
    }
    default: {
        ValueList list;
        for (int i = int(rng() % 4); i > 0; --i) {
            list.push_back(anyValue(rng, depth + 1));
        }
        return Value(std::move(list));
    }
    }
}

Key anyKey(std::mt19937_64& rng)
{
    // A third of the integer keys are 2^32 or 2^32 - 1, the first one refused and the last one
    // taken. The long text keys have 250 to 259 bytes, around the limit of 255. Half of all draws
    // give a short text key that fits.
    switch (rng() % 4) {
    case 0: return Key(int64_t(rng() % 3 == 0 ? (int64_t(1) << 32) - int64_t(rng() % 2) : int64_t(rng() % 1000)));
    case 1: return Key(std::string(250 + rng() % 10, 'k'));
    default: return Key("key" + std::to_string(rng() % 50));
    }
}

// Seeds FIRST:COUNT from MIRAVET_STORE_SEEDS, else the fixed ones.
std::pair<uint64_t, uint64_t> storeSeeds()
{
    // Without a colon the variable is ignored and the fixed seeds are used. A part that does not
    // start with a number makes std::stoull throw, which fails the test.
    if (const char* range = std::getenv("MIRAVET_STORE_SEEDS")) {
        const std::string text(range);
        const auto colon = text.find(':');
        if (colon != std::string::npos) {
            return {std::stoull(text.substr(0, colon)), std::stoull(text.substr(colon + 1))};
        }
    }
    return {1, 300};
}

}  // namespace

// Whatever the writer takes, a reader takes back, and reads the same again after a second write:
// a value is refused when it is written, never acknowledged and then refused when its box opens.
// MIRAVET_STORE_SEEDS=FIRST:COUNT draws other values.
TEST(BinaryFormat, EveryValueTheWriterTakesReadsBack)
{
    const auto [first, count] = storeSeeds();
    int written = 0;
    int refused = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Each seed starts a generator of its own, so a failing seed, 57 for instance, can be run
        // alone as 57:1 with the same binary.
        std::mt19937_64 rng(seed);
        std::vector<Frame> frames;
        for (int i = 0; i < 4; ++i) {
            frames.push_back(Frame::put(anyKey(rng), anyValue(rng, 0)));
        }
        // Frames are encoded one by one, so a refused one does not take the others of its seed
        // with it.
        for (const Frame& frame : frames) {
            std::vector<uint8_t> bytes;
            try {
                bytes = encodeFrames({frame});
            } catch (const QuarnException&) {
                // A refusal while writing is a valid outcome here; only what was written has to
                // pass the checks below.
                ++refused;
                continue;
            }
            ++written;
            MapSink sink;
            try {
                ASSERT_EQ(FrameHelper::framesFromBytes(bytes.data(), bytes.size(), sink, builtInRegistry()), -1);
            } catch (const QuarnException& e) {
                FAIL() << "written, then refused when read: " << e.error().toString();
            }
            ASSERT_EQ(sink.frames.size(), 1u);
            // From here on the value that was read is the reference, since the first write may
            // have changed it by rounding an integer, dropping microseconds or replacing malformed
            // text.
            const Frame read = *sink.frames.begin()->second;
            std::vector<uint8_t> again;
            ASSERT_NO_THROW(again = encodeFrames({read})) << "a value read back is written again";
            MapSink second;
            ASSERT_NO_THROW(FrameHelper::framesFromBytes(again.data(), again.size(), second, builtInRegistry()));
            ASSERT_EQ(second.frames.size(), 1u);
            // Compares the second write with the third, as bytes and not as values, because a NaN
            // does not equal itself as a double. After one pass through the format nothing may
            // change any more.
            EXPECT_EQ(encodeFrames({*second.frames.begin()->second}), again);
        }
    }
    // Both counts must be above zero; otherwise the draw has lost one side of the limits and the
    // loop proves little.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
}

TEST(BinaryFormat, NestingIsBoundedBothWays)
{
    Value deep = ValueList{};
    for (int i = 0; i < BinaryReaderImpl::kMaxDepth + 5; ++i) {
        deep = ValueList{deep};
    }
    EXPECT_THROW(encodeValue(deep), QuarnException);
    // A hand-made file nesting deeper than the limit fails cleanly instead of exhausting the stack.
    std::vector<uint8_t> body = hexBytes("01 01 61");
    // Each level is a list type byte and a count of 1 in four bytes, so the body grows to about
    // half a million bytes.
    for (int i = 0; i < 100000; ++i) {
        const auto level = hexBytes("0A 01 00 00 00");
        body.insert(body.end(), level.begin(), level.end());
    }
    // A null closes the innermost list. The data is then complete, and the depth is what makes the
    // read fail, with kind Quarn rather than the out-of-range error of missing bytes.
    body.push_back(0);
    EXPECT_EQ(scanError(frameAround(body)).kind(), QuarnError::Kind::Quarn);
}

TEST(BinaryFormat, RecordsGoThroughTheirAdapter)
{
    // A registry of its own, so that the NoteAdapter registered below does not reach the built-in
    // one the other tests use.
    TypeRegistryImpl registry;
    registry.registerInternalAdapters();
    auto note = std::make_shared<Note>();
    note->text = "交作业";
    note->count = 3;
    const Value value{std::shared_ptr<const Object>(note)};

    // This write has to come before registerAdapter, while the registry does not know Note yet.
    try {
        encodeValue(value, registry);
        ADD_FAILURE() << "a record without adapter was written";
    } catch (const QuarnException& e) {
        EXPECT_EQ(e.error().toString(), "QuarnError: Cannot write, unknown type: Note. Did you forget to register an adapter?");
    }

    ASSERT_TRUE(registry.registerAdapter(std::make_shared<NoteAdapter>()).ok());
    const auto bytes = encodeValue(value, registry);
    EXPECT_EQ(bytes.at(0), 38); // number 6 is stored as 6 + 32
    EXPECT_EQ(bytes.at(1), 2);  // field count
    // The decoded record is a different object, so the match rests on Note::equals.
    EXPECT_EQ(decodeValue(bytes, registry), value);
}

TEST(BinaryFormat, KeysAndTextsTheFormatCannotHoldAreRefused)
{
    // Integer keys are unsigned 32-bit numbers: 2^32 and -1 are refused, while 2^32 - 1 is taken
    // below.
    EXPECT_THROW(encodeFrames({Frame::put(int64_t(1) << 32, 1)}), QuarnException);
    EXPECT_THROW(encodeFrames({Frame::put(-1, 1)}), QuarnException);
    EXPECT_THROW(encodeFrames({Frame::put(std::string(256, 'k'), 1)}), QuarnException);
    EXPECT_NO_THROW(encodeFrames({Frame::put(std::string(255, 'k'), 1), Frame::put(0xFFFFFFFFu, 1)}));
    EXPECT_THROW(encodeValue(*BigInt::parse(std::string(300, '9'))), QuarnException);
    // This box name is refused for its characters and not its length: it has 6 bytes in UTF-8, as
    // many as the name dbuser that is written without trouble above.
    EXPECT_THROW(encodeValue(QuarnList{"盒子", {}}), QuarnException);
    // Malformed text is stored with U+FFFD in its place, so the box stays readable.
    EXPECT_EQ(decodeValue(encodeValue(std::string("a\xFF" "b"))), Value("a\xEF\xBF\xBD" "b"));
}
