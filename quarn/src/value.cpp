/*
 * Gives the store's dynamic values their equality, hash, order and text. Value branches on its
 * kind and hands nested values back to the same methods, so a list or map is compared, hashed and
 * printed through its elements. Keys bring their own order and limits, and big integers are kept
 * as normalized decimal text. Equality and hash have to change together: what compares equal must
 * also hash equal.
 */
#include "quarn/value.h"

#include "utf8.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace quarn {

namespace {

// The result depends on the order of mixing, so the lists [1, 2] and [2, 1] normally hash apart.
size_t combine(size_t seed, size_t h)
{
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Start of the UTF-8 sequence that holds byte i.
size_t sequenceStart(std::string_view s, size_t i)
{
    // Continuation bytes have the form 10xxxxxx; stepping back over them ends on the lead byte, or
    // at 0.
    while (i > 0 && (uint8_t(s[i]) & 0xC0) == 0x80) {
        --i;
    }
    return i;
}

// Gives 0 when the bytes at i are malformed, since decodeOne writes its result on success alone.
// The position it advances is this function's own copy.
uint32_t codePointAt(std::string_view s, size_t i)
{
    uint32_t cp = 0;
    utf8::decodeOne(s, i, cp);
    return cp;
}

// Seventeen digits are enough to read the same double back, at the price of texts such as
// 0.10000000000000001 for 0.1. A whole number gets ".0" so that it does not look like an int: 2
// becomes "2.0", while 1e+20 already has its 'e' and stays.
std::string formatDouble(double d)
{
    if (std::isnan(d)) {
        return "NaN";
    }
    if (std::isinf(d)) {
        return d > 0 ? "Infinity" : "-Infinity";
    }
    std::ostringstream out;
    out.precision(17);
    out << d;
    std::string s = out.str();
    if (s.find_first_of(".e") == std::string::npos) {
        s += ".0";
    }
    return s;
}

template <class L, class F>
std::string joinList(const L& list, F&& format)
{
    std::string out = "[";
    bool first = true;
    for (const auto& e : list) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += format(e);
    }
    return out + "]";
}

}  // namespace

// Orders two UTF-8 texts as their UTF-16 code units would sort, without converting them. Byte
// order differs from this in one place: U+1F600 has larger bytes than U+FF5E, but its UTF-16 form
// starts with 0xD83D, so it comes first and the result is -1.
int compareUtf16(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    if (i == n) {
        // One text is the beginning of the other, and the shorter sorts first.
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    // Both texts agree up to a common sequence start; compare the code points that differ.
    const size_t start = sequenceStart(a, i);
    const uint32_t ca = codePointAt(a, start);
    const uint32_t cb = codePointAt(b, start);
    const bool suppA = ca >= 0x10000;
    const bool suppB = cb >= 0x10000;
    if (suppA == suppB) {
        return ca < cb ? -1 : (ca > cb ? 1 : 0);
    }
    // A supplementary character begins with a surrogate (0xD800..0xDBFF) in UTF-16; it sorts
    // before the characters of 0xE000..0xFFFF and after everything below 0xD800.
    const uint32_t bmp = suppA ? cb : ca;
    // Well-formed text holds no code point from 0xD800 to 0xDFFF, so a limit anywhere in that
    // range would split the characters the same way.
    const bool suppFirst = bmp >= 0xDC00;
    if (suppA) {
        return suppFirst ? -1 : 1;
    }
    return suppFirst ? 1 : -1;
}

// Empty when the key can be stored, otherwise the reason it cannot. The length limit counts bytes,
// not characters: 100 Chinese characters of three bytes each make 300 and are refused.
std::optional<std::string> Key::check() const
{
    if (isInt()) {
        if (asInt() < 0 || asInt() > 0xFFFFFFFFLL) {
            return "Integer keys need to be in the range 0 - 0xFFFFFFFF";
        }
        return std::nullopt;
    }
    if (asString().size() > 255) {
        return "String keys need to be at most 255 UTF-8 bytes long";
    }
    if (!utf8::isValid(asString())) {
        return "String keys need to be valid UTF-8";
    }
    return std::nullopt;
}

std::string Key::toString() const
{
    return isInt() ? std::to_string(asInt()) : asString();
}

size_t Key::hash() const
{
    return isInt() ? std::hash<int64_t>()(asInt()) : std::hash<std::string>()(asString());
}

// Integer keys sort before string keys; within one sort, integers go by value and strings by
// UTF-16 order.
bool Key::operator<(const Key& other) const
{
    if (isInt() != other.isInt()) {
        return isInt();
    }
    if (isInt()) {
        return asInt() < other.asInt();
    }
    return compareUtf16(asString(), other.asString()) < 0;
}

// Accepts an optional sign and decimal digits and brings them to one spelling: "+007" becomes "7"
// and "-0" becomes "0". An empty text, a lone sign or a character that is no digit, spaces
// included, gives nullopt.
std::optional<BigInt> BigInt::parse(std::string_view text)
{
    bool negative = false;
    size_t i = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') {
            return std::nullopt;
        }
    }
    // Stops before the last digit, so "000" keeps one zero rather than becoming empty.
    while (i + 1 < text.size() && text[i] == '0') {
        ++i;
    }
    BigInt result;
    result.m_decimal = std::string(text.substr(i));
    // Zero never carries a sign. With one spelling for each number, Value::hash can work on the
    // text.
    if (negative && result.m_decimal != "0") {
        result.m_decimal.insert(result.m_decimal.begin(), '-');
    }
    return result;
}

std::string Object::typeName() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangled name is allocated with malloc and belongs to the caller, so it is copied into
    // a string before being freed. On failure the pointer is null, which free accepts, and the
    // mangled name is used.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // Show the bare class name, as the program's own texts do.
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

ValueMap::ValueMap() = default;
ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    for (const auto& e : entries) {
        set(e.first, e.second);
    }
}
ValueMap::ValueMap(const ValueMap&) = default;
ValueMap::ValueMap(ValueMap&&) noexcept = default;
ValueMap& ValueMap::operator=(const ValueMap&) = default;
ValueMap& ValueMap::operator=(ValueMap&&) noexcept = default;
ValueMap::~ValueMap() = default;

// Searches from the front, so the cost grows with the size of the map. A key that is already there
// keeps its place and its stored key object, and gets the new value; a new key goes to the end.
void ValueMap::set(Value key, Value value)
{
    for (auto& e : m_entries) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

// Returns nullptr for a key that is not there. The pointer leads into the map's own entries, where
// a later set can overwrite the value.
const Value* ValueMap::find(const Value& key) const
{
    for (const auto& e : m_entries) {
        if (e.first == key) {
            return &e.second;
        }
    }
    return nullptr;
}

// Insertion order counts: {a: 1, b: 2} and {b: 2, a: 1} are different maps.
bool ValueMap::operator==(const ValueMap& other) const
{
    return m_entries == other.m_entries;
}

bool Value::operator==(const Value& other) const
{
    if (kind() != other.kind()) {
        return false;
    }
    if (kind() == Kind::Object) {
        const Object* a = asObject();
        const Object* b = other.asObject();
        // With a null on either side there is nothing to call equals on; two nulls are equal, and
        // a null and a record are not.
        if (!a || !b) {
            return a == b;
        }
        return a->equals(*b);
    }
    return m_v == other.m_v;
}

std::string Value::typeName() const
{
    switch (kind()) {
    case Kind::Null: return "Null";
    case Kind::Int: return "int";
    case Kind::Double: return "double";
    case Kind::Bool: return "bool";
    case Kind::String: return "String";
    case Kind::Bytes: return "Uint8List";
    case Kind::IntList: return "List<int>";
    case Kind::DoubleList: return "List<double>";
    case Kind::BoolList: return "List<bool>";
    case Kind::StringList: return "List<String>";
    case Kind::List: return "List<dynamic>";
    case Kind::Map: return "Map<dynamic, dynamic>";
    case Kind::QuarnList: return "QuarnList";
    case Kind::DateTimeWithoutTZ: return "DateTimeWithoutTZ";
    case Kind::BigInt: return "BigInt";
    case Kind::DateTime: return "DateTime";
    case Kind::Object: return asObject() ? asObject()->typeName() : "Null";
    }
    return "unknown";
}

// Text for people to read, not for parsing: strings carry no quotes, so a list holding the single
// string "a, b" prints as [a, b], just like a list of two.
std::string Value::toString() const
{
    switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Int: return std::to_string(*as<int64_t>());
    case Kind::Double: return formatDouble(*as<double>());
    case Kind::Bool: return *as<bool>() ? "true" : "false";
    case Kind::String: return *as<std::string>();
    case Kind::Bytes: return joinList(*as<Bytes>(), [](uint8_t b) { return std::to_string(b); });
    case Kind::IntList: return joinList(*as<std::vector<int64_t>>(), [](int64_t i) { return std::to_string(i); });
    case Kind::DoubleList: return joinList(*as<std::vector<double>>(), formatDouble);
    case Kind::BoolList:
        return joinList(*as<std::vector<bool>>(), [](bool b) { return std::string(b ? "true" : "false"); });
    case Kind::StringList: return joinList(*as<std::vector<std::string>>(), [](const std::string& s) { return s; });
    case Kind::List: return joinList(*as<ValueList>(), [](const Value& v) { return v.toString(); });
    case Kind::Map: {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : *as<ValueMap>()) {
            out += (first ? "" : ", ") + k.toString() + ": " + v.toString();
            first = false;
        }
        return out + "}";
    }
    case Kind::QuarnList: {
        const auto& l = *as<QuarnList>();
        return "QuarnList(" + l.boxName + ", " + joinList(l.keys, [](const Key& k) { return k.toString(); }) + ")";
    }
    case Kind::DateTimeWithoutTZ: return "DateTimeWithoutTZ(" + std::to_string(as<DateTimeWithoutTZ>()->microsecondsSinceEpoch) + "us)";
    case Kind::BigInt: return as<BigInt>()->toString();
    case Kind::DateTime: {
        const auto& d = *as<DateTime>();
        return "DateTime(" + std::to_string(d.microsecondsSinceEpoch) + "us" + (d.isUtc ? ", utc)" : ")");
    }
    case Kind::Object: return "Instance of '" + typeName() + "'";
    }
    return "";
}

size_t Value::hash() const
{
    // Starting from the index of the stored alternative keeps int 1 and double 1.0 apart, as
    // operator== does. An empty list hashes to this start value alone.
    size_t h = std::hash<size_t>()(m_v.index());
    switch (kind()) {
    case Kind::Null: return h;
    case Kind::Int: return combine(h, std::hash<int64_t>()(*as<int64_t>()));
    case Kind::Double: return combine(h, std::hash<double>()(*as<double>()));
    case Kind::Bool: return combine(h, *as<bool>() ? 1231 : 1237);
    case Kind::String: return combine(h, std::hash<std::string>()(*as<std::string>()));
    case Kind::Bytes:
        // Views the bytes as characters in place, so a large byte value is hashed without a copy.
        return combine(h, std::hash<std::string_view>()(std::string_view(
                              reinterpret_cast<const char*>(as<Bytes>()->data()), as<Bytes>()->size())));
    case Kind::IntList:
        for (auto i : *as<std::vector<int64_t>>()) h = combine(h, std::hash<int64_t>()(i));
        return h;
    case Kind::DoubleList:
        for (auto d : *as<std::vector<double>>()) h = combine(h, std::hash<double>()(d));
        return h;
    case Kind::BoolList: return combine(h, std::hash<std::vector<bool>>()(*as<std::vector<bool>>()));
    case Kind::StringList:
        for (const auto& s : *as<std::vector<std::string>>()) h = combine(h, std::hash<std::string>()(s));
        return h;
    case Kind::List:
        for (const auto& v : *as<ValueList>()) h = combine(h, v.hash());
        return h;
    case Kind::Map:
        // Entries are mixed in insertion order, which is sound because ValueMap equality depends
        // on that order too.
        for (const auto& [k, v] : *as<ValueMap>()) h = combine(combine(h, k.hash()), v.hash());
        return h;
    case Kind::QuarnList:
        h = combine(h, std::hash<std::string>()(as<QuarnList>()->boxName));
        for (const auto& k : as<QuarnList>()->keys) h = combine(h, k.hash());
        return h;
    case Kind::DateTimeWithoutTZ: return combine(h, std::hash<int64_t>()(as<DateTimeWithoutTZ>()->microsecondsSinceEpoch));
    case Kind::BigInt: return combine(h, std::hash<std::string>()(as<BigInt>()->toString()));
    case Kind::DateTime:
        return combine(combine(h, std::hash<int64_t>()(as<DateTime>()->microsecondsSinceEpoch)), as<DateTime>()->isUtc);
    case Kind::Object:
        // Records compare by their own `equals`, which the hash cannot see: keep them in one bucket.
        return h;
    }
    return h;
}

}  // namespace quarn
