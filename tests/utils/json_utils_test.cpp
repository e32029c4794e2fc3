/*
 * Pins which JSON values the as... converters accept and what they make of them. Each table test
 * parses a JSON text, converts it and compares the result with an optional, where nullopt means
 * that the value cannot be read as that type. Further tests check that copied maps and lists are
 * independent of their source and that a converter can be used through a function pointer. The
 * last one compares exactQString with Qt's own UTF-8 decoder.
 */
#include "utils/json_utils.h"

#include "utils/exact_text.h"
#include "utf8_text_cases.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <vector>

TEST(JsonUtilsTest, AsStringTable)
{
    struct Case {
        const char* json;
        std::optional<QString> expected;
    };
    // An empty text is still a value, unlike null. A real number keeps its fraction mark, so 3.0
    // does not turn into "3", and very small or large ones switch to an exponent: 1e20 is written
    // out in full, 1e21 is not. 18446744073709551615 is the largest unsigned 64-bit integer and
    // would lose digits if it went through a double.
    const std::vector<Case> cases = {
        {R"("abc")", QStringLiteral("abc")},
        {R"("")", QString()},
        {"7", QStringLiteral("7")},
        {"-12", QStringLiteral("-12")},
        {"18446744073709551615", QStringLiteral("18446744073709551615")},
        {"3.0", QStringLiteral("3.0")},
        {"-0.0", QStringLiteral("-0.0")},
        {"0.1", QStringLiteral("0.1")},
        {"2.5e-3", QStringLiteral("0.0025")},
        {"1e-7", QStringLiteral("1e-7")},
        {"1.5e-7", QStringLiteral("1.5e-7")},
        {"1e20", QStringLiteral("100000000000000000000.0")},
        {"1e21", QStringLiteral("1e+21")},
        {"123456.789", QStringLiteral("123456.789")},
        {"true", QStringLiteral("true")},
        {"false", QStringLiteral("false")},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"a":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = asString(Json::parse(c.json));
        // This has to stop the test on a mismatch, because the comparison below dereferences
        // c.expected after testing only got.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.json;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.json;
        }
    }
    // A value written as text must come back as the same real number.
    for (double v : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123.0}) {
        // The value goes through a JSON string, so the text parser is used. 0.1 + 0.2 needs 17
        // significant digits to come back exactly; 5e-324 and 1.797...e308 are the smallest and
        // largest positive doubles.
        EXPECT_EQ(asDouble(Json(toStdString(*asString(Json(v))))), v);
    }
}

TEST(JsonUtilsTest, AsIntTable)
{
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    // A JSON number is cut towards zero (4.9 gives 4, -4.9 gives -4), but a string must be a whole
    // decimal integer once the blanks around it are removed, so "4.2" is refused. Values outside
    // 64 bits give nullopt instead of wrapping: "9223372036854775808" is one more than INT64_MAX.
    const std::vector<Case> cases = {
        {"42", 42},
        {R"("42")", 42},
        {R"("  42 ")", 42},
        {R"("+7")", 7},
        {R"("-7")", -7},
        {R"("4.2")", std::nullopt},
        {R"("12.5")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("   ")", std::nullopt},
        {R"("abc")", std::nullopt},
        {R"("0x10")", std::nullopt},
        {R"("-")", std::nullopt},
        {R"("9223372036854775807")", INT64_MAX},
        {R"("-9223372036854775808")", INT64_MIN},
        {R"("9223372036854775808")", std::nullopt},
        {"4.9", 4},
        {"-4.9", -4},
        {"1e30", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"a":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asInt(Json::parse(c.json)), c.expected) << c.json;
    }
}

TEST(JsonUtilsTest, AsDoubleTable)
{
    struct Case {
        const char* json;
        std::optional<double> expected;
    };
    // The complete trimmed text must be a number. "1e" and "1.2.3" begin like one and are refused
    // all the same, as is "NaN", which some number parsers accept.
    const std::vector<Case> cases = {
        {"3", 3.0},
        {"3.25", 3.25},
        {R"("3.5")", 3.5},
        {R"(" -3.5 ")", -3.5},
        {R"("+2")", 2.0},
        {R"("1e3")", 1000.0},
        {R"("2.5E-1")", 0.25},
        {R"(".5")", 0.5},
        {R"("")", std::nullopt},
        {R"("1e")", std::nullopt},
        {R"("1.2.3")", std::nullopt},
        {R"("abc")", std::nullopt},
        {R"("NaN")", std::nullopt},
        {R"(".")", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asDouble(Json::parse(c.json)), c.expected) << c.json;
    }
}

TEST(JsonUtilsTest, AsBoolTable)
{
    struct Case {
        const char* json;
        std::optional<bool> expected;
    };
    // The JSON type matters as well as the value: the integer 1 is true, whereas 1.0 is a real
    // number and gives nullopt. Words are compared without regard to case or surrounding blanks.
    const std::vector<Case> cases = {
        {"true", true},
        {"false", false},
        {R"("  TRUE ")", true},
        {R"("False")", false},
        {"1", true},
        {"0", false},
        {R"("1")", true},
        {R"("0")", false},
        {"1.0", std::nullopt},
        {"2", std::nullopt},
        {R"("yes")", std::nullopt},
        {R"("")", std::nullopt},
        {"null", std::nullopt},
        {"[true]", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asBool(Json::parse(c.json)), c.expected) << c.json;
    }
}

TEST(JsonUtilsTest, AsDateTimeForms)
{
    const DateTime march5 = DateTime::local(2024, 3, 5);
    struct Case {
        const char* json;
        std::optional<DateTime> expected;
    };
    // Without a zone the result is local time; with Z or an offset it is UTC, the offset being
    // subtracted: 00:30+01:00 falls on 23:30 of the day before, and 08:00-05 on 13:00. Fraction
    // digits count from the left, so ",5" is 500 ms, and a seventh digit is dropped rather than
    // rounded.
    const std::vector<Case> cases = {
        {R"("20240305")", march5},
        {R"("  2024-03-05 ")", march5},
        {"20240305", march5},
        {R"("2024-03-05T08:00:00Z")", DateTime::utc(2024, 3, 5, 8)},
        {R"("2024-03-05T08:00:00z")", DateTime::utc(2024, 3, 5, 8)},
        {R"("2024-03-05 08:30")", DateTime::local(2024, 3, 5, 8, 30)},
        {R"("2024-03-05T08")", DateTime::local(2024, 3, 5, 8)},
        {R"("20240305T083015")", DateTime::local(2024, 3, 5, 8, 30, 15)},
        {R"("2024-03-05T08:30:15.123456")", DateTime::local(2024, 3, 5, 8, 30, 15, 123, 456)},
        {R"("2024-03-05T08:30:15,5")", DateTime::local(2024, 3, 5, 8, 30, 15, 500)},
        {R"("2024-03-05T08:30:15.1234567")", DateTime::local(2024, 3, 5, 8, 30, 15, 123, 456)},
        {R"("2024-03-05T08:00:00+08:00")", DateTime::utc(2024, 3, 5, 0)},
        {R"("2024-03-05T08:00:00+0800")", DateTime::utc(2024, 3, 5, 0)},
        {R"("2024-03-05T08:00:00-05")", DateTime::utc(2024, 3, 5, 13)},
        {R"("2024-03-05T08:00:00 +05:30")", DateTime::utc(2024, 3, 5, 2, 30)},
        {R"("2024-03-05T00:30:00+01:00")", DateTime::utc(2024, 3, 4, 23, 30)},
        {R"("2024-03-05 08:00:00.000Z")", DateTime::utc(2024, 3, 5, 8)},
        {R"("")", std::nullopt},
        {R"("   ")", std::nullopt},
        {"[]", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {R"("2024-13-01")", std::nullopt},
        {R"("2024-02-30")", std::nullopt},
        {R"("2024-03-05T25:00")", std::nullopt},
        {R"("2024-03-05T08:")", std::nullopt},
        {R"("2024-03-05T08:00:00.")", std::nullopt},
        {R"("2024-03-05Z")", std::nullopt},
        {R"("2024-03-05T08:00 X")", std::nullopt},
        {R"("2024-03-05T08:00+8")", std::nullopt},
        {R"("24-03-05")", std::nullopt},
        {R"("２０２４-03-05")", std::nullopt},
        {"20240305.0", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = asDateTime(Json::parse(c.json));
        // Dates that do not exist are refused, not rolled over: 30 February does not become 1
        // March. A zone needs a time before it and a two-digit hour, so "2024-03-05Z" and "+8"
        // both fail.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.json;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.json;
        }
    }
}

TEST(JsonUtilsTest, MapsAndListsAreFreshCopies)
{
    Json map = Json::parse(R"({"b":1,"a":[2]})");
    auto copy = asStringMap(map);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, map);
    EXPECT_EQ(copy->begin().key(), "b");  // member order kept
    (*copy)["c"] = 3;
    // The member added to the copy must not show up in the source.
    EXPECT_FALSE(map.contains("c"));

    Json list = Json::parse("[1,\"x\",null]");
    auto listCopy = asDynamicList(list);
    ASSERT_TRUE(listCopy);
    EXPECT_EQ(*listCopy, list);
    listCopy->push_back(4);
    EXPECT_EQ(list.size(), 3u);

    // A value of the wrong shape, null included, gives an empty optional; it is not wrapped into a
    // map or list.
    EXPECT_FALSE(asStringMap(Json::parse("[1]")));
    EXPECT_FALSE(asStringMap(Json::parse("\"x\"")));
    EXPECT_FALSE(asStringMap(Json()));
    EXPECT_FALSE(asDynamicList(Json::parse("\"x\"")));
    EXPECT_FALSE(asDynamicList(Json::parse("{}")));
    EXPECT_FALSE(asDynamicList(Json()));
}

TEST(JsonUtilsTest, ConvertersWorkAsFunctionValues)
{
    const Json list = Json::parse(R"([1, "2", "x", 3.7])");
    // Compiles only while there is an asInt with exactly this signature. Even an added parameter
    // with a default value would change the function's type and break such uses.
    std::optional<std::int64_t> (*convert)(const Json&) = asInt;
    std::vector<std::optional<std::int64_t>> got;
    for (const auto& e : list)
        got.push_back(convert(e));
    // An element that cannot be converted keeps its place as nullopt, so positions still match the
    // list.
    EXPECT_EQ(got, (std::vector<std::optional<std::int64_t>>{1, 2, std::nullopt, 3}));
}

// The same text as QString::fromUtf8 gives, whatever the bytes, with no spare room.
TEST(ExactText, SameAsFromUtf8WithNoSpareRoom)
{
    QList<QByteArray> cases(std::begin(kWellFormedUtf8Texts), std::end(kWellFormedUtf8Texts));
    cases.append(QList<QByteArray>(std::begin(kMalformedUtf8Texts), std::end(kMalformedUtf8Texts)));
    for (const QByteArray& bytes : cases) {
        // The length is passed explicitly, so the bytes need no terminator and a zero byte would
        // not cut them short.
        const QString text = exactQString(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        EXPECT_EQ(text, QString::fromUtf8(bytes)) << bytes.toHex(' ').toStdString();
        EXPECT_EQ(text.capacity(), text.size()) << bytes.toHex(' ').toStdString();
    }
}
