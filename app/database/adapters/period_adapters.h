#pragma once

#include "database/adapters/enum_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/adapters/stored_type_ids.h"
#include "model/period.h"
#include "model/period_type.h"

#include <quarn/type_adapter.h>

// A calendar period (8): 10 fields, 0 uid, 1 sourceUid, 2 type, 3 description, 4 startTime,
// 5 endTime, 6 location, 7 summary, 8 lastUpdateTime, 9 fromUid. Fields 1, 8 and 9 may be null;
// every other field is required. A period type (9) is its position: classes, test, user,
// virtual, flow.
template <>
struct StoredTypeName<Period> {
    static constexpr const char* value = "Period";
};
template <>
struct StoredTypeName<PeriodType> {
    static constexpr const char* value = "PeriodType";
};

class PeriodAdapter final : public quarn::RecordAdapter<StoredRecord<Period>> {
public:
    PeriodAdapter() : RecordAdapter(storedtype::kPeriod) {}
    static void writePeriod(quarn::BinaryWriterImpl& w, const Period& period);
    static Period readPeriod(quarn::BinaryReaderImpl& r);

protected:
    std::shared_ptr<const StoredRecord<Period>> readRecord(quarn::BinaryReaderImpl& r) const override;
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<Period>& record) const override;
};

using PeriodTypeAdapter = EnumAdapter<PeriodType, storedtype::kPeriodType, 5>;
