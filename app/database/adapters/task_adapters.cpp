/*
 * Stores tasks with their steps, attachments and comments as nested field records, and builds them
 * again. Writing goes top down: writeTask puts out the field count and its own fields, and for
 * each list element a type byte followed by the record from that element's static writer. Reading
 * goes the other way: Fields decodes a whole record, nested ones included, before a getter runs,
 * and the elements are then copied out of their StoredRecords. Missing fields take defaults,
 * except those that readTask asks for through the required getters.
 */
#include "database/adapters/task_adapters.h"

#include "database/adapters/duration_adapter.h"
#include "database/adapters/stored_fields.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QStringList>

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>

using namespace storedfields;
using quarn::BinaryReaderImpl;
using quarn::BinaryWriterImpl;

namespace {

// The field number that older task records keep behind their counted fields. It can never be
// mistaken for the next list element: 26 is not a type byte the store writes.
constexpr int kLegacyCourseIdField = 26;

// Looks at the next byte without taking it: a copy of the reader reads it.
std::optional<int> peekByte(const BinaryReaderImpl& reader)
{
    // Having no byte left is a normal case, since a task can be the last thing the reader holds.
    if (reader.availableBytes() == 0) {
        return std::nullopt;
    }
    BinaryReaderImpl probe = reader;
    return probe.readByte();
}

void writeAttachmentList(BinaryWriterImpl& w, int field, const TaskAttachmentList& attachments)
{
    // Builds a general list by hand: list byte, 32-bit count, then each record behind its own type
    // byte, here 15 + 32 = 47.
    w.writeByte(field);
    w.writeByte(storedtype::kListByte);
    w.writeWord(uint32_t(attachments.size()));
    for (const TaskAttachmentRef& a : attachments) {
        w.writeByte(storedtype::typeByte(storedtype::kTaskAttachment));
        // An empty reference is written as a default attachment, because the count above has
        // already promised an element for it.
        TaskAttachmentAdapter::writeAttachment(w, a ? *a : TaskAttachment());
    }
}

TaskAttachmentList readAttachmentList(const Fields& f, int field)
{
    // Each record is copied into a shared_ptr of its own, so the result outlives the Fields
    // object. An absent field leaves the list empty.
    TaskAttachmentList out;
    f.eachRecord<TaskAttachment>(field, "TaskAttachment", [&](const TaskAttachment& a) {
        out.append(std::make_shared<TaskAttachment>(a));
    });
    return out;
}

template <class E>
E enumOr(const Fields& f, int field, E fallback)
{
    // The fallback covers only an absent or null field; a value of another kind still throws from
    // record().
    const E* e = f.record<E>(field, StoredTypeName<E>::value);
    return e ? *e : fallback;
}

// The store keeps a date-time to the millisecond; a change stamp keeps its microseconds beside
// it, in a field of its own that builds without it read past (and drop when they write the task
// again, with the stamp then whole milliseconds on both counts). A stamp that came back less
// precise after a restart would be earlier than the same version held elsewhere, and could lose
// to a version that came after it.
constexpr int kCreatedMicrosField = 28;
constexpr int kUpdatedMicrosField = 29;
// The series an earlier build's occurrence was found to belong to (earlier builds drop it).
constexpr int kSeriesField = 30;
// The tick's and the repeat rule's own change stamps (Task::doneChangedAt, repeatChangedAt), in
// one field: "<microseconds since the epoch>|<microseconds since the epoch>", either side empty
// when absent (earlier builds drop it).
constexpr int kPartStampsField = 31;

// A done stamp of 1500 with no repeat stamp gives "1500|". The bar is written in every case, which
// lets readPartStamps tell which side is missing.
QString partStampsText(const std::optional<DateTime>& done, const std::optional<DateTime>& repeat)
{
    const auto side = [](const std::optional<DateTime>& t) {
        return t ? QString::number(t->microsecondsSinceEpoch()) : QString();
    };
    return side(done) + QLatin1Char('|') + side(repeat);
}

void readPartStamps(const QString& text, std::optional<DateTime>& done, std::optional<DateTime>& repeat)
{
    // A text without exactly two sides leaves both stamps as they were. "1500|" splits into "1500"
    // and an empty side; toLongLong fails on the empty one, so that stamp becomes nullopt.
    const QStringList sides = text.split(QLatin1Char('|'));
    if (sides.size() != 2) {
        return;
    }
    const auto side = [](const QString& s) -> std::optional<DateTime> {
        bool ok = false;
        const qint64 us = s.toLongLong(&ok);
        return ok ? std::optional<DateTime>(DateTime::fromMicrosecondsSinceEpoch(us)) : std::nullopt;
    };
    done = side(sides[0]);
    repeat = side(sides[1]);
}

// The microseconds the store's whole milliseconds leave out of `time` (it truncates toward
// zero); none when there are none.
std::optional<std::int64_t> microsBelowStored(const std::optional<DateTime>& time)
{
    // Times at or before the epoch are passed over: their remainder would be zero or negative, and
    // withMicros accepts only 1 to 999.
    if (!time || time->microsecondsSinceEpoch() <= 0) {
        return std::nullopt;
    }
    // For 1700000000123456 the store keeps 1700000000123 milliseconds, and the 456 left over is
    // returned here.
    const std::int64_t below = time->microsecondsSinceEpoch() % 1000;
    return below == 0 ? std::nullopt : std::optional<std::int64_t>(below);
}

std::optional<DateTime> withMicros(const std::optional<DateTime>& time, std::optional<std::int64_t> below)
{
    // The remainder is added only where it can belong: 1 to 999, on a time of whole milliseconds.
    // 1700000000123000 with 456 gives 1700000000123456 again. A time that already has microseconds
    // is returned as it is, so a remainder cannot be added twice.
    if (!time || !below || *below <= 0 || *below >= 1000 || time->microsecondsSinceEpoch() < 0 ||
        time->microsecondsSinceEpoch() % 1000 != 0) {
        return time;
    }
    return time->addMicroseconds(*below);
}

}  // namespace

// ---- Task ----

void DeadlineAdapter::writeTask(BinaryWriterImpl& w, const Task& t)
{
    // The meant wall clock of a repeat is written only while it is set (rarely, for a day).
    const std::optional<std::int64_t> createdMicros = microsBelowStored(t.createdAt);
    const std::optional<std::int64_t> updatedMicros = microsBelowStored(t.updatedAt);
    // 24 fields are written for every task, nulls included, and each term adds one of the
    // conditional fields at the end. With only repeatWall and updatedMicros set, the count is 24 +
    // 1 + 1 = 26. Each term must keep the same condition as its if below: a count too low leaves
    // fields unread, one too high takes the bytes that follow for fields.
    w.writeByte(24 + (t.repeatWall ? 1 : 0) + (createdMicros ? 1 : 0) + (updatedMicros ? 1 : 0) + (t.series ? 1 : 0)
                + (t.doneChangedAt || t.repeatChangedAt ? 1 : 0));
    writeText(w, 0, t.uid);
    DeadlineStatusAdapter::writeField(w, 1, t.status);
    writeText(w, 2, t.description);
    writeIndexed(w, 3, storedtype::kDuration, t.timeSpent.count());
    // Numbers 4, 8 and 14 are neither written here nor asked for in readTask. A field is found
    // again by its number, not by its place in the record.
    writeTime(w, 5, t.endTime);
    writeText(w, 6, t.location);
    writeText(w, 7, t.summary);
    DeadlineTypeAdapter::writeField(w, 9, t.type);
    writeTime(w, 10, t.startTime);
    DeadlineRepeatTypeAdapter::writeField(w, 11, t.repeatType);
    writeInteger(w, 12, t.repeatPeriod);
    writeTime(w, 13, t.repeatEndsTime);
    writeOptionalText(w, 15, t.fromUid);

    w.writeByte(16);
    w.writeByte(storedtype::kListByte);
    w.writeWord(uint32_t(t.subtasks.size()));
    for (const SubTask& s : t.subtasks) {
        // writeSubTask begins with the field count, so the type byte, 14 + 32 = 46, has to be put
        // in front of it here.
        w.writeByte(storedtype::typeByte(storedtype::kSubTask));
        SubTaskAdapter::writeSubTask(w, s);
    }

    TaskPriorityAdapter::writeField(w, 17, t.priority);
    writeBoolean(w, 18, t.reminderEnabled);
    writeOptionalTime(w, 19, t.reminderTime);
    writeAttachmentList(w, 20, t.attachments);

    w.writeByte(21);
    w.writeByte(storedtype::kListByte);
    w.writeWord(uint32_t(t.comments.size()));
    for (const TaskComment& c : t.comments) {
        w.writeByte(storedtype::typeByte(storedtype::kTaskComment));
        TaskCommentAdapter::writeComment(w, c);
    }

    writeTexts(w, 22, t.tags);
    writeBoolean(w, 23, t.starred);
    writeOptionalTime(w, 24, t.createdAt);
    writeOptionalTime(w, 25, t.updatedAt);
    writeOptionalText(w, 26, t.courseId);
    // From here on an absent value is left out altogether, where the optional fields above store a
    // null.
    if (t.repeatWall) {
        writeText(w, 27, t.repeatWall->toText());
    }
    if (createdMicros) {
        writeInteger(w, kCreatedMicrosField, *createdMicros);
    }
    if (updatedMicros) {
        writeInteger(w, kUpdatedMicrosField, *updatedMicros);
    }
    if (t.series) {
        writeText(w, kSeriesField, *t.series);
    }
    if (t.doneChangedAt || t.repeatChangedAt) {
        writeText(w, kPartStampsField, partStampsText(t.doneChangedAt, t.repeatChangedAt));
    }
}

Task DeadlineAdapter::readTask(BinaryReaderImpl& r)
{
    // Has to come before the peek below: it moves the reader to the end of the counted fields,
    // where an older record may carry its course id.
    Fields f(r, "Task");

    std::optional<QString> legacyCourseId;
    // At the end of the data peekByte gives nullopt, which does not equal 26. On a match both the
    // number and its value are taken, even if the value then goes unused, so that whatever follows
    // the task is read from its proper start.
    if (peekByte(r) == kLegacyCourseIdField) {
        r.readByte();
        const quarn::Value v = r.read();
        if (const auto* s = v.as<std::string>(); s && !s->empty()) {
            legacyCourseId = toQString(*s);
        }
    }

    // These seven fields have no default, and one missing makes the whole record throw. They are
    // read ahead of the Task because its constructor needs endTime.
    const QString uid = f.requiredText(0);
    const TaskStatus status = f.requiredRecord<TaskStatus>(1, "TaskStatus");
    const QString description = f.requiredText(2);
    const auto timeSpent = f.requiredRecord<std::chrono::microseconds>(3, "Duration");
    const DateTime endTime = f.requiredTime(5);
    const QString location = f.requiredText(6);
    const QString summary = f.requiredText(7);

    // Fields 13 and 10, written from repeatEndsTime and startTime, fall back to the end time when
    // absent.
    Task t(endTime, f.time(13).value_or(endTime), f.time(10).value_or(endTime));
    t.uid = uid;
    t.status = status;
    t.description = description;
    t.timeSpent = timeSpent;
    t.location = location;
    t.summary = summary;
    t.type = enumOr(f, 9, TaskType::deadline);
    t.repeatType = enumOr(f, 11, TaskRepeatType::norepeat);
    t.repeatPeriod = f.integer(12).value_or(1);
    t.fromUid = f.text(15);
    // Sized once: a long-time user's list holds thousands of steps and comments.
    t.subtasks.reserve(f.listSize(16));
    // listSize gives 0 for a field that is not a list, so a wrong kind is reported here, by
    // eachRecord.
    f.eachRecord<SubTask>(16, "SubTask", [&](const SubTask& s) { t.subtasks.append(s); });
    t.priority = enumOr(f, 17, TaskPriority::normal);
    t.reminderEnabled = f.boolean(18).value_or(false);
    t.reminderTime = f.time(19);
    t.attachments = readAttachmentList(f, 20);
    t.comments.reserve(f.listSize(21));
    f.eachRecord<TaskComment>(21, "TaskComment", [&](const TaskComment& c) { t.comments.append(c); });
    t.tags = f.texts(22).value_or(QStringList());
    t.starred = f.boolean(23).value_or(false);
    // Joins the milliseconds of field 24 with the remainder of field 28. Without a remainder the
    // time stays at whole milliseconds.
    t.createdAt = withMicros(f.time(24), f.integer(kCreatedMicrosField));
    t.updatedAt = withMicros(f.time(25), f.integer(kUpdatedMicrosField));
    t.courseId = f.text(26);
    if (const std::optional<QString> wall = f.text(27)) {
        t.repeatWall = RepeatWallClock::fromText(*wall);
    }
    // An empty text counts as no series, so t.series is never set to an empty string here.
    if (std::optional<QString> series = f.text(kSeriesField); series && !series->isEmpty()) {
        t.series = std::move(series);
    }
    if (const std::optional<QString> stamps = f.text(kPartStampsField)) {
        readPartStamps(*stamps, t.doneChangedAt, t.repeatChangedAt);
    }
    // Done last so that a non-empty id found behind the counted fields wins over field 26.
    if (legacyCourseId) {
        t.courseId = legacyCourseId;
    }
    return t;
}

std::shared_ptr<const StoredRecord<Task>> DeadlineAdapter::readRecord(BinaryReaderImpl& r) const
{
    return std::make_shared<const StoredRecord<Task>>(readTask(r));
}

void DeadlineAdapter::writeRecord(BinaryWriterImpl& w, const StoredRecord<Task>& record) const
{
    writeTask(w, record.value);
}

// ---- SubTask ----

void SubTaskAdapter::writeSubTask(BinaryWriterImpl& w, const SubTask& s)
{
    // Fixed at 11 for the numbers 0 to 10, since absent times and reminder minutes are stored as
    // null fields.
    w.writeByte(11);
    writeText(w, 0, s.uid);
    writeText(w, 1, s.title);
    writeBoolean(w, 2, s.done);
    writeText(w, 3, s.description);
    writeOptionalTime(w, 4, s.endTime);
    TaskPriorityAdapter::writeField(w, 5, s.priority);
    writeTexts(w, 6, s.tags);
    writeAttachmentList(w, 7, s.attachments);
    writeText(w, 8, s.location);
    writeOptionalTime(w, 9, s.startTime);
    writeOptionalInteger(w, 10, s.reminderMinutes);
}

SubTask SubTaskAdapter::readSubTask(BinaryReaderImpl& r)
{
    Fields f(r, "SubTask");
    // The arguments are title, description, location, start and end, so the field numbers run 1,
    // 3, 8, 9, 4. No field is required: a record with fewer fields still reads, with empty texts
    // in their place.
    SubTask s(f.text(1).value_or(QString()), f.text(3).value_or(QString()), f.text(8).value_or(QString()),
              f.time(9), f.time(4));
    // Without a stored uid the step keeps the one it was constructed with.
    if (auto uid = f.text(0)) {
        s.uid = *uid;
    }
    s.done = f.boolean(2).value_or(false);
    s.priority = enumOr(f, 5, TaskPriority::normal);
    s.tags = f.texts(6).value_or(QStringList());
    s.attachments = readAttachmentList(f, 7);
    s.reminderMinutes = f.integer(10);
    return s;
}

std::shared_ptr<const StoredRecord<SubTask>> SubTaskAdapter::readRecord(BinaryReaderImpl& r) const
{
    return std::make_shared<const StoredRecord<SubTask>>(readSubTask(r));
}

void SubTaskAdapter::writeRecord(BinaryWriterImpl& w, const StoredRecord<SubTask>& record) const
{
    writeSubTask(w, record.value);
}

// ---- TaskAttachment ----

void TaskAttachmentAdapter::writeAttachment(BinaryWriterImpl& w, const TaskAttachment& a)
{
    w.writeByte(3);
    writeText(w, 0, a.name);
    writeText(w, 1, a.path);
    writeInteger(w, 2, a.size);
}

TaskAttachment TaskAttachmentAdapter::readAttachment(BinaryReaderImpl& r)
{
    Fields f(r, "TaskAttachment");
    // A missing name or path becomes empty and a missing size 0, but a present field of the wrong
    // kind still throws.
    return TaskAttachment(f.text(0).value_or(QString()), f.text(1).value_or(QString()), f.integer(2).value_or(0));
}

std::shared_ptr<const StoredRecord<TaskAttachment>> TaskAttachmentAdapter::readRecord(BinaryReaderImpl& r) const
{
    return std::make_shared<const StoredRecord<TaskAttachment>>(readAttachment(r));
}

void TaskAttachmentAdapter::writeRecord(BinaryWriterImpl& w, const StoredRecord<TaskAttachment>& record) const
{
    writeAttachment(w, record.value);
}

// ---- TaskComment ----

void TaskCommentAdapter::writeComment(BinaryWriterImpl& w, const TaskComment& c)
{
    w.writeByte(2);
    writeText(w, 0, c.content);
    writeTime(w, 1, c.time);
}

TaskComment TaskCommentAdapter::readComment(BinaryReaderImpl& r)
{
    Fields f(r, "TaskComment");
    // A comment stored without a time takes the moment of reading, so its time can differ from one
    // read to the next until it is written again.
    return TaskComment(f.text(0).value_or(QString()), f.time(1).value_or(Clock::now()));
}

std::shared_ptr<const StoredRecord<TaskComment>> TaskCommentAdapter::readRecord(BinaryReaderImpl& r) const
{
    return std::make_shared<const StoredRecord<TaskComment>>(readComment(r));
}

// Serves a comment stored as a value of its own. Inside a task, writeTask calls writeComment
// directly and adds the type byte itself.
void TaskCommentAdapter::writeRecord(BinaryWriterImpl& w, const StoredRecord<TaskComment>& record) const
{
    writeComment(w, record.value);
}
