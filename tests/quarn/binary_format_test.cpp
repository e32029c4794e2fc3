#include "quarn_test_support.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/crc32.h>
#include <quarn/frame_helper.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

std::vector<uint8_t> encodeValue(const Value& v, const TypeRegistry& registry = builtInRegistry())
{
    BinaryWriterImpl writer(registry);
    writer.write(v);
    const auto bytes = writer.toBytes();
    return {bytes.begin(), bytes.end()};
}

Value decodeValue(const std::vector<uint8_t>& bytes, const TypeRegistry& registry = builtInRegistry())
{
    BinaryReaderImpl reader(bytes.data(), bytes.size(), registry);
    return reader.read();
}

// An intact frame around the given key-and-value bytes: right length, right checksum.
std::vector<uint8_t> frameAround(const std::vector<uint8_t>& body)
{
    const uint32_t length = uint32_t(body.size() + 8);
    std::vector<uint8_t> out;
    out.reserve(body.size() + 8);
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(length >> (8 * i)));
    }
    for (uint8_t b : body) {
        out.push_back(b);
    }
    const uint32_t crc = Crc32::compute(out.data(), 0, out.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(crc >> (8 * i)));
    }
    return out;
}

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

TEST(BinaryFormat, GoldenBytes)
{
    EXPECT_EQ(encodeFrames({Frame::put("a", true)}), hexBytes("0D 00 00 00 01 01 61 03 01 6E 7F A5 87"));
    EXPECT_EQ(encodeFrames({Frame::deletion(5)}), hexBytes("0D 00 00 00 00 05 00 00 00 CB 03 98 20"));
    EXPECT_EQ(encodeValue(-1), hexBytes("01 00 00 00 00 00 00 F0 BF"));
    const std::string digits = "123456789";
    EXPECT_EQ(Crc32::compute(reinterpret_cast<const uint8_t*>(digits.data()), 0, 9), 0xCBF43926u);

    MapSink sink;
    const auto golden = hexBytes("0D 00 00 00 01 01 61 03 01 6E 7F A5 87");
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
    ValueMap map;
    map.set(2, "two");
    map.set("one", 1);
    map.set(Value(), ValueList{1.5, nullptr});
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
    EXPECT_EQ(decodeValue(hexBytes("08 02 00 00 00 00 05")), Value(std::vector<bool>{false, true}));
    // Map pairs keep their stored order; a later equal key replaces the earlier value in place.
    const auto map = decodeValue(encodeValue(ValueMap{{"z", 1}, {1, 2}, {"a", 3}}));
    ASSERT_NE(map.as<ValueMap>(), nullptr);
    ASSERT_EQ(map.as<ValueMap>()->size(), 3u);
    EXPECT_EQ(map.as<ValueMap>()->entries()[0].first, Value("z"));
    EXPECT_EQ(map.as<ValueMap>()->entries()[1].first, Value(1));
    auto dup = hexBytes("0B 02 00 00 00 04 01 00 00 00 61 03 00 04 01 00 00 00 61 03 01");
    EXPECT_EQ(decodeValue(dup), Value(ValueMap{{"a", true}}));

    // Bytes the value did not use inside an intact frame are skipped; the next frame still reads.
    auto padded = frameAround(hexBytes("01 01 61 03 01 EE EE EE"));
    const auto next = encodeFrames({Frame::put("b", 2)});
    padded.insert(padded.end(), next.begin(), next.end());
    MapSink sink;
    EXPECT_EQ(FrameHelper::framesFromBytes(padded.data(), padded.size(), sink, builtInRegistry()), -1);
    EXPECT_EQ(*sink.frames.at("a")->value, Value(true));
    EXPECT_EQ(*sink.frames.at("b")->value, Value(2));
}

TEST(BinaryFormat, ErrorsOfIntactFrames)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        QuarnError::Kind kind;
        std::string message;
    };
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
        if (!c.message.empty()) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
    }
    EXPECT_EQ(scanError(frameAround(hexBytes("01 01 61 0D"))).toString(),
              "QuarnError: Cannot read, unknown typeId: 13. Did you forget to register an adapter?");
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
    for (int i = 0; i < 100000; ++i) {
        const auto level = hexBytes("0A 01 00 00 00");
        body.insert(body.end(), level.begin(), level.end());
    }
    body.push_back(0);
    EXPECT_EQ(scanError(frameAround(body)).kind(), QuarnError::Kind::Quarn);
}

TEST(BinaryFormat, RecordsGoThroughTheirAdapter)
{
    TypeRegistryImpl registry;
    registry.registerInternalAdapters();
    auto note = std::make_shared<Note>();
    note->text = "交作业";
    note->count = 3;
    const Value value{std::shared_ptr<const Object>(note)};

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
    EXPECT_EQ(decodeValue(bytes, registry), value);
}

TEST(BinaryFormat, KeysAndTextsTheFormatCannotHoldAreRefused)
{
    EXPECT_THROW(encodeFrames({Frame::put(int64_t(1) << 32, 1)}), QuarnException);
    EXPECT_THROW(encodeFrames({Frame::put(-1, 1)}), QuarnException);
    EXPECT_THROW(encodeFrames({Frame::put(std::string(256, 'k'), 1)}), QuarnException);
    EXPECT_NO_THROW(encodeFrames({Frame::put(std::string(255, 'k'), 1), Frame::put(0xFFFFFFFFu, 1)}));
    EXPECT_THROW(encodeValue(*BigInt::parse(std::string(300, '9'))), QuarnException);
    EXPECT_THROW(encodeValue(QuarnList{"盒子", {}}), QuarnException);
    // Malformed text is stored with U+FFFD in its place, so the box stays readable.
    EXPECT_EQ(decodeValue(encodeValue(std::string("a\xFF" "b"))), Value("a\xEF\xBF\xBD" "b"));
}
