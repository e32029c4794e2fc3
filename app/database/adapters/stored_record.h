#pragma once

#include <quarn/value.h>

#include <concepts>
#include <memory>
#include <string>
#include <utility>

// The box store knows nothing of the program's types: it holds records as `quarn::Object`s and
// hands them to the adapter registered for their type. A StoredRecord carries one value of the
// program (a Task, a TaskStatus, a duration, …) across that line; the adapters in this folder
// write and read it.
//
// StoredTypeName<T>::value is the type's name as the store's error messages show it.
template <class T>
struct StoredTypeName;

template <class T>
class StoredRecord final : public quarn::Object {
public:
    explicit StoredRecord(T value) : value(std::move(value)) {}

    std::string typeName() const override { return StoredTypeName<T>::value; }
    // Records with an equality of their own compare by it; the others by identity.
    bool equals(const quarn::Object& other) const override
    {
        if constexpr (std::equality_comparable<T>) {
            const auto* o = dynamic_cast<const StoredRecord*>(&other);
            return o && o->value == value;
        } else {
            return this == &other;
        }
    }

    T value;
};

// A storable value holding a copy of `value`.
template <class T>
quarn::Value storedValue(T value)
{
    return quarn::Value(std::shared_ptr<const quarn::Object>(std::make_shared<const StoredRecord<T>>(std::move(value))));
}

// The program value held by a stored value, or nullptr when it holds something else.
template <class T>
const T* storedAs(const quarn::Value& value)
{
    const auto* record = dynamic_cast<const StoredRecord<T>*>(value.asObject());
    return record ? &record->value : nullptr;
}
