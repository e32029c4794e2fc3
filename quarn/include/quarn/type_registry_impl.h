#pragma once

#include "quarn/quarn_error.h"
#include "quarn/type_adapter.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace quarn {

// The adapter registry: stored type number to adapter, in registration order.
class TypeRegistryImpl : public TypeRegistry {
public:
    // Registers an adapter under its number + 32 (numbers 0 to 223), or under its own number when
    // `internal` is set (the store's own adapters, no checks).
    Status registerAdapter(std::shared_ptr<const TypeAdapter> adapter, bool internal = false);
    // The three adapters for date-times and big integers, in their order (18, 16, 17).
    void registerInternalAdapters();

    const ResolvedAdapter* findAdapterForTypeId(int typeId) const override;
    const ResolvedAdapter* findAdapterForValue(const Value& value) const override;

private:
    std::vector<ResolvedAdapter> m_adapters; // registration order
    std::unordered_map<int, size_t> m_byTypeId;
};

}  // namespace quarn
