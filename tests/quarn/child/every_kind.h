/*
 * Builds the fixed list of sample entries that the child process compares with a stored box, entry
 * by entry. The list comes out the same at each call, so two processes can agree on it without
 * passing data.
 */
#pragma once

#include <quarn/value.h>

#include <utility>
#include <vector>

// One entry of every value kind a box holds, under integer and text keys.
namespace quarn::test {

inline std::vector<std::pair<Key, Value>> everyKind()
{
    ValueMap map;
    map.set(1, "one");
    map.set("two", 2.5);
    map.set(Value(), ValueList{true, nullptr});
    // Keys must stay distinct: a box holds one value per key, and the comparison also checks the
    // count. Order is free, since the child sorts a copy by key first.
    return {
        {0, Value()},
        {4294967295u, Value(int64_t(-9007199254740992))},
        {"double", Value(-0.125)},
        {"bool", Value(true)},
        {"text", Value("岚山大学 · 课表 🎓")},
        {"bytes", Value(Bytes{0, 1, 254, 255})},
        {"ints", Value(std::vector<int64_t>{-1, 0, 1 << 30})},
        {"doubles", Value(std::vector<double>{1e-300, 3.5})},
        {"bools", Value(std::vector<bool>{true, false, true})},
        {"texts", Value(std::vector<std::string>{"", "a", "作业"})},
        {"list", Value(ValueList{1, "x", ValueList{2.0}, nullptr})},
        {"map", Value(map)},
        {"boxList", Value(QuarnList{"dbflow", {7, "k"}})},
        {"oldDate", Value(DateTimeWithoutTZ{1'600'000'000'000'000})},
        {"bigInt", Value(*BigInt::parse("123456789012345678901234567890"))},
        {"utcDate", Value(DateTime{1'700'000'000'123'000, true})},
        {"localDate", Value(DateTime{-86'400'000'000, false})},
        {std::string(255, 'k'), Value("longest key")},
    };
}

}  // namespace quarn::test
