#pragma once

#include "database/adapters/stored_record.h"
#include "database/adapters/stored_type_ids.h"

#include <quarn/type_adapter.h>

#include <chrono>

// A duration (4): writeInt of its length in whole microseconds. The store keeps integers as
// doubles, so a duration is exact up to 2^53 µs (about 285 years).
template <>
struct StoredTypeName<std::chrono::microseconds> {
    static constexpr const char* value = "Duration";
};

class DurationAdapter final : public quarn::RecordAdapter<StoredRecord<std::chrono::microseconds>> {
public:
    DurationAdapter() : RecordAdapter(storedtype::kDuration) {}

protected:
    std::shared_ptr<const StoredRecord<std::chrono::microseconds>> readRecord(quarn::BinaryReaderImpl& r) const override;
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<std::chrono::microseconds>& record) const override;
};
