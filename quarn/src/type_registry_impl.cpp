/*
 * Keeps the type adapters in a list in registration order, with a map from stored type id to list
 * position. Registration fills the two together, and entries are replaced or appended, so a
 * position in the map stays right. Lookup by id goes through the map; lookup by value walks the
 * list.
 */
#include "quarn/type_registry_impl.h"

#include "quarn/built_in_adapters.h"

#include <iostream>

namespace quarn {

Status TypeRegistryImpl::registerAdapter(std::shared_ptr<const TypeAdapter> adapter, bool internal)
{
    if (adapter->isDynamic()) {
        std::cerr << "Registering type adapters for dynamic type is must be avoided, otherwise all the write requests "
                     "to Quarn will be handled by given adapter. Please explicitly provide adapter type on "
                     "registerAdapter method to avoid this kind of issues. For example if you want to register "
                     "MyTypeAdapter for MyType class you can call like this: "
                     "registerAdapter<MyType>(MyTypeAdapter())\n";
    }
    const int number = adapter->typeId();
    int stored = number;
    // Ids from outside, 0 to 223, are stored 32 higher, so 5 becomes 37 and cannot meet an
    // internal id below 32.
    if (!internal) {
        if (number < 0 || number > 223) {
            return QuarnError::quarn("TypeId " + std::to_string(number) + " not allowed.");
        }
        stored = number + 32;
        if (m_byTypeId.count(stored)) {
            return QuarnError::quarn("There is already a TypeAdapter for typeId " + std::to_string(number) + ".");
        }
    }
    auto existing = m_byTypeId.find(stored);
    if (existing != m_byTypeId.end()) {
        // An internal adapter registered again takes the place of the earlier one.
        m_adapters[existing->second] = ResolvedAdapter{std::move(adapter), stored};
        return okStatus();
    }
    m_byTypeId.emplace(stored, m_adapters.size());
    m_adapters.push_back(ResolvedAdapter{std::move(adapter), stored});
    return okStatus();
}

void TypeRegistryImpl::registerInternalAdapters()
{
    registerAdapter(std::make_shared<DateTimeWithTimezoneAdapter>(), true);
    registerAdapter(std::make_shared<DateTimeAdapter>(), true);
    registerAdapter(std::make_shared<BigIntAdapter>(), true);
}

// Takes the stored id, so an outside adapter with typeId 5 is found under 37. A later registration
// can replace the entry behind the returned pointer.
const ResolvedAdapter* TypeRegistryImpl::findAdapterForTypeId(int typeId) const
{
    auto it = m_byTypeId.find(typeId);
    return it == m_byTypeId.end() ? nullptr : &m_adapters[it->second];
}

const ResolvedAdapter* TypeRegistryImpl::findAdapterForValue(const Value& value) const
{
    const ResolvedAdapter* subtypeMatch = nullptr;
    for (const auto& resolved : m_adapters) {
        // An exact type wins wherever it stands in the list; failing that, the earliest adapter
        // that accepts the value is used.
        if (resolved.adapter->isExactType(value)) {
            return &resolved;
        }
        if (!subtypeMatch && resolved.adapter->acceptsValue(value)) {
            subtypeMatch = &resolved;
        }
    }
    return subtypeMatch;
}

}  // namespace quarn
