/*
 * Converts focus sessions to and from numbered fields. The record overrides only unwrap or wrap
 * the value; writeSession and readSession do the work and are static, so they need no adapter
 * object. Both must agree on each field's number and kind.
 */
#include "database/adapters/focus_session_adapter.h"

#include "database/adapters/duration_adapter.h"
#include "database/adapters/stored_fields.h"
#include "utils/clock.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>

using namespace storedfields;

void FocusSessionAdapter::writeSession(quarn::BinaryWriterImpl& w, const FocusSession& s)
{
    // The field count, which must equal the number of fields written below, 0 to 11.
    w.writeByte(12);
    writeText(w, 0, s.uid);
    writeOptionalText(w, 1, s.taskUid);
    writeText(w, 2, s.label);
    writeTime(w, 3, s.startedAt);
    writeOptionalTime(w, 4, s.endedAt);
    // The length goes in as a nested duration record, type id and microsecond count, which is why
    // reading fetches it with record and not integer.
    writeIndexed(w, 5, storedtype::kDuration, s.focusedTime.count());
    writeIndexed(w, 6, storedtype::kDuration, s.restTime.count());
    writeInteger(w, 7, s.rounds);
    writeInteger(w, 8, s.workMinutes);
    writeInteger(w, 9, s.restMinutes);
    writeBoolean(w, 10, s.completed);
    writeOptionalText(w, 11, s.courseId);
}

FocusSession FocusSessionAdapter::readSession(quarn::BinaryReaderImpl& r)
{
    Fields f(r, "FocusSession");
    // An empty uid given to the constructor makes a new one: exactly what a missing field needs.
    FocusSession s(QString(), f.text(1), f.text(2).value_or(QString()),
                   f.time(3).value_or(Clock::now()), f.integer(8).value_or(60), f.integer(9).value_or(15), f.text(11));
    if (auto uid = f.text(0)) {
        s.uid = *uid;
    }
    // Stays empty when the field is missing, unlike the start time.
    s.endedAt = f.time(4);
    using std::chrono::microseconds;
    // A missing length gives a null pointer, and the session keeps what its constructor set.
    if (const auto* d = f.record<microseconds>(5, "Duration")) {
        s.focusedTime = *d;
    }
    if (const auto* d = f.record<microseconds>(6, "Duration")) {
        s.restTime = *d;
    }
    s.rounds = f.integer(7).value_or(0);
    s.completed = f.boolean(10).value_or(false);
    return s;
}

std::shared_ptr<const StoredRecord<FocusSession>> FocusSessionAdapter::readRecord(quarn::BinaryReaderImpl& r) const
{
    return std::make_shared<const StoredRecord<FocusSession>>(readSession(r));
}

void FocusSessionAdapter::writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<FocusSession>& record) const
{
    writeSession(w, record.value);
}
