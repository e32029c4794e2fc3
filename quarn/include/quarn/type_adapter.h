#pragma once

#include "quarn/value.h"

#include <memory>
#include <typeinfo>

namespace quarn {

class BinaryReaderImpl;
class BinaryWriterImpl;

// Reads and writes the values of one type in box files. An application adapter has a number from
// 0 to 223 and is stored under that number plus 32 (see `TypeRegistryImpl::registerAdapter`).
class TypeAdapter {
public:
    virtual ~TypeAdapter() = default;
    virtual int typeId() const = 0;
    virtual Value read(BinaryReaderImpl& reader) const = 0;
    virtual void write(BinaryWriterImpl& writer, const Value& value) const = 0;

    // Whether the value's run-time type is exactly the adapter's type.
    virtual bool isExactType(const Value& value) const = 0;
    // Whether the value belongs to the adapter's type (the type itself or a subtype).
    virtual bool acceptsValue(const Value& value) const = 0;
    // True for an adapter declared for any value at all; registering one earns a warning.
    virtual bool isDynamic() const { return false; }
};

// Base of the adapters of the program's records: a record type T derived from `Object`.
template <class T>
class RecordAdapter : public TypeAdapter {
public:
    explicit RecordAdapter(int typeId) : m_typeId(typeId) {}
    int typeId() const override { return m_typeId; }

    bool isExactType(const Value& value) const override
    {
        const Object* o = value.asObject();
        return o && typeid(*o) == typeid(T);
    }
    bool acceptsValue(const Value& value) const override
    {
        return dynamic_cast<const T*>(value.asObject()) != nullptr;
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        writeRecord(writer, dynamic_cast<const T&>(*value.asObject()));
    }
    Value read(BinaryReaderImpl& reader) const override
    {
        return Value(std::shared_ptr<const Object>(readRecord(reader)));
    }

protected:
    virtual std::shared_ptr<const T> readRecord(BinaryReaderImpl& reader) const = 0;
    virtual void writeRecord(BinaryWriterImpl& writer, const T& record) const = 0;

private:
    int m_typeId;
};

// A registered adapter with the number it is stored under (the type byte of its values).
struct ResolvedAdapter {
    std::shared_ptr<const TypeAdapter> adapter;
    int typeId = 0;
};

// What the value reader and writer ask of the registry.
class TypeRegistry {
public:
    virtual ~TypeRegistry() = default;
    // The adapter stored under a type byte (16 to 18 or 32 and up), or nullptr.
    virtual const ResolvedAdapter* findAdapterForTypeId(int typeId) const = 0;
    // The adapter to write a value with, or nullptr.
    virtual const ResolvedAdapter* findAdapterForValue(const Value& value) const = 0;
};

}  // namespace quarn
