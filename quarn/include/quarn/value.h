#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace quarn {

class Value;

// A box key: an unsigned 32-bit integer or a text of at most 255 UTF-8 bytes. Keys outside those
// limits are refused by the box before anything changes (see `Key::check`).
class Key {
public:
    Key(int64_t i) : m_key(i) {} // NOLINT: implicit so that box.put(3, ...) reads naturally
    Key(int i) : m_key(int64_t(i)) {} // NOLINT
    Key(uint32_t i) : m_key(int64_t(i)) {} // NOLINT
    Key(std::string s) : m_key(std::move(s)) {} // NOLINT
    Key(const char* s) : m_key(std::string(s)) {} // NOLINT
    Key(std::string_view s) : m_key(std::string(s)) {} // NOLINT

    bool isInt() const { return m_key.index() == 0; }
    bool isString() const { return m_key.index() == 1; }
    int64_t asInt() const { return std::get<0>(m_key); }
    const std::string& asString() const { return std::get<1>(m_key); }

    // Empty when the key can be stored; else the reason it cannot.
    std::optional<std::string> check() const;
    std::string toString() const;
    size_t hash() const;

    bool operator==(const Key& other) const { return m_key == other.m_key; }
    // The key order of a box: every integer before every text; integers by value; texts by their
    // UTF-16 code units, a prefix first.
    bool operator<(const Key& other) const;

private:
    std::variant<int64_t, std::string> m_key;
};

// Compares two UTF-8 texts as sequences of UTF-16 code units.
int compareUtf16(std::string_view a, std::string_view b);

// A date-time with its UTC flag. Only milliseconds survive a round trip through a box file.
struct DateTime {
    int64_t microsecondsSinceEpoch = 0;
    bool isUtc = false;
    static DateTime fromMillis(int64_t ms, bool utc) { return {ms * 1000, utc}; }
    // Milliseconds since the epoch, truncated toward zero.
    int64_t millisecondsSinceEpoch() const { return microsecondsSinceEpoch / 1000; }
    bool operator==(const DateTime&) const = default;
};

// A local date-time read from the older stored form without a zone flag; written back in that form.
struct DateTimeWithoutTZ {
    int64_t microsecondsSinceEpoch = 0;
    int64_t millisecondsSinceEpoch() const { return microsecondsSinceEpoch / 1000; }
    bool operator==(const DateTimeWithoutTZ&) const = default;
};

// An integer of any size, kept as its canonical decimal text ("-12", "0").
class BigInt {
public:
    BigInt() = default;
    // Accepts an optional sign and decimal digits; leading zeros are dropped.
    static std::optional<BigInt> parse(std::string_view text);
    const std::string& toString() const { return m_decimal; }
    bool operator==(const BigInt&) const = default;

private:
    std::string m_decimal = "0";
};

// The stored form of a linked list: the name of a box and keys into it.
struct QuarnList {
    std::string boxName;
    std::vector<Key> keys;
    bool operator==(const QuarnList&) const = default;
};

// Base of the program's records stored through a registered adapter.
class Object {
public:
    virtual ~Object() = default;
    // The type's name as error messages show it.
    virtual std::string typeName() const;
    // Identity unless a record says otherwise.
    virtual bool equals(const Object& other) const { return this == &other; }
};

// A map from any value to any value that keeps the order of its pairs. Setting a key that is
// already present replaces the value in place.
class ValueMap {
public:
    using Entry = std::pair<Value, Value>;

    ValueMap();
    ValueMap(std::initializer_list<Entry> entries);
    ValueMap(const ValueMap&);
    ValueMap(ValueMap&&) noexcept;
    ValueMap& operator=(const ValueMap&);
    ValueMap& operator=(ValueMap&&) noexcept;
    ~ValueMap();

    void set(Value key, Value value);
    const Value* find(const Value& key) const;
    size_t size() const;
    bool empty() const;
    const std::vector<Entry>& entries() const { return m_entries; }
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;
    bool operator==(const ValueMap& other) const;

private:
    friend class BinaryReaderImpl;
    std::vector<Entry> m_entries;
};

using Bytes = std::vector<uint8_t>;
using ValueList = std::vector<Value>;

// One storable value: every kind a box can hold.
//
// The kinds mirror the stored type bytes: a typed list (integers, doubles, bools, texts) is
// stored as a packed run; a `ValueList` as a list whose elements carry their own types, whatever
// they hold.
class Value {
public:
    enum class Kind {
        Null,
        Int,
        Double,
        Bool,
        String,
        Bytes,
        IntList,
        DoubleList,
        BoolList,
        StringList,
        List,
        Map,
        QuarnList,
        DateTimeWithoutTZ,
        BigInt,
        DateTime,
        Object,
    };

    Value() = default;
    Value(std::nullptr_t) {} // NOLINT
    Value(int64_t i) : m_v(i) {} // NOLINT
    Value(int i) : m_v(int64_t(i)) {} // NOLINT
    Value(double d) : m_v(d) {} // NOLINT
    Value(bool b) : m_v(b) {} // NOLINT
    Value(std::string s) : m_v(std::move(s)) {} // NOLINT
    Value(const char* s) : m_v(std::string(s)) {} // NOLINT
    Value(Bytes b) : m_v(std::move(b)) {} // NOLINT
    Value(std::vector<int64_t> l) : m_v(std::move(l)) {} // NOLINT
    Value(std::vector<double> l) : m_v(std::move(l)) {} // NOLINT
    Value(std::vector<bool> l) : m_v(std::move(l)) {} // NOLINT
    Value(std::vector<std::string> l) : m_v(std::move(l)) {} // NOLINT
    Value(ValueList l) : m_v(std::move(l)) {} // NOLINT
    Value(ValueMap m) : m_v(std::move(m)) {} // NOLINT
    Value(QuarnList l) : m_v(std::move(l)) {} // NOLINT
    Value(DateTimeWithoutTZ d) : m_v(d) {} // NOLINT
    Value(BigInt b) : m_v(std::move(b)) {} // NOLINT
    Value(DateTime d) : m_v(d) {} // NOLINT
    Value(std::shared_ptr<const Object> o) : m_v(std::move(o)) {} // NOLINT

    Kind kind() const { return Kind(m_v.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Typed access; nullptr when the value is of another kind.
    template <class T>
    const T* as() const { return std::get_if<T>(&m_v); }
    const Object* asObject() const
    {
        auto p = std::get_if<std::shared_ptr<const Object>>(&m_v);
        return p ? p->get() : nullptr;
    }
    const std::shared_ptr<const Object>* objectPtr() const { return std::get_if<std::shared_ptr<const Object>>(&m_v); }

    // The name of the value's type as error messages show it ("int", "String", a record's name).
    std::string typeName() const;
    // A readable form for messages and tests.
    std::string toString() const;
    size_t hash() const;

    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, int64_t, double, bool, std::string, Bytes, std::vector<int64_t>,
                 std::vector<double>, std::vector<bool>, std::vector<std::string>, ValueList, ValueMap,
                 QuarnList, DateTimeWithoutTZ, BigInt, DateTime, std::shared_ptr<const Object>>
        m_v;
};

inline size_t ValueMap::size() const
{
    return m_entries.size();
}

inline bool ValueMap::empty() const
{
    return m_entries.empty();
}

inline std::vector<ValueMap::Entry>::const_iterator ValueMap::begin() const
{
    return m_entries.begin();
}

inline std::vector<ValueMap::Entry>::const_iterator ValueMap::end() const
{
    return m_entries.end();
}

struct ValueHash {
    size_t operator()(const Value& v) const { return v.hash(); }
};

}  // namespace quarn
