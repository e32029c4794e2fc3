#pragma once

#include "database/adapters/stored_record.h"
#include "database/adapters/stored_type_ids.h"
#include "model/focus_session.h"

#include <quarn/type_adapter.h>

// A focus session (20): 12 fields, 0 uid, 1 taskUid, 2 label, 3 startedAt, 4 endedAt,
// 5 focusedTime, 6 restTime (durations), 7 rounds, 8 workMinutes, 9 restMinutes, 10 completed,
// 11 courseId. Every field is optional on reading: a missing uid is made anew, a missing start is
// the time of reading, missing lengths are 60 and 15 minutes.
template <>
struct StoredTypeName<FocusSession> {
    static constexpr const char* value = "FocusSession";
};

class FocusSessionAdapter final : public quarn::RecordAdapter<StoredRecord<FocusSession>> {
public:
    FocusSessionAdapter() : RecordAdapter(storedtype::kFocusSession) {}
    static void writeSession(quarn::BinaryWriterImpl& w, const FocusSession& session);
    static FocusSession readSession(quarn::BinaryReaderImpl& r);

protected:
    std::shared_ptr<const StoredRecord<FocusSession>> readRecord(quarn::BinaryReaderImpl& r) const override;
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<FocusSession>& record) const override;
};
