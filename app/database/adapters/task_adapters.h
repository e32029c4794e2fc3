#pragma once

#include "database/adapters/enum_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/adapters/stored_type_ids.h"
#include "model/sub_task.h"
#include "model/task.h"
#include "model/task_attachment.h"
#include "model/task_comment.h"
#include "model/task_priority.h"
#include "model/task_repeat_type.h"
#include "model/task_status.h"
#include "model/task_type.h"

#include <quarn/type_adapter.h>

// The stored form of the task list: a task and the records and enumerations inside it.
//
// Records are field-framed (field count, then number and typed value per field); every field is
// written every time, an absent optional as the null value. Enumerations are their position in
// the table of their type, written with writeInt and no further framing.
//
//   Task (6):            24 fields: 0 uid, 1 status, 2 description, 3 timeSpent, 5 endTime,
//                        6 location, 7 summary, 9 type, 10 startTime, 11 repeatType,
//                        12 repeatPeriod, 13 repeatEndsTime, 15 fromUid, 16 subtasks,
//                        17 priority, 18 reminderEnabled, 19 reminderTime, 20 attachments,
//                        21 comments, 22 tags, 23 starred, 24 createdAt, 25 updatedAt,
//                        26 courseId, and, only while it is set (25 fields then), 27 the
//                        repeat's meant wall clock (RepeatWallClock::toText). Fields 0-3 and
//                        5-7 are required; 10 and 13 fall back to the end time, 12 to 1; an
//                        unreadable 27 is dropped. Records from before the field count covered
//                        26 carry it behind the counted fields; the reader takes it from there.
//   SubTask (14):        11 fields: 0 uid (missing: a new one), 1 title, 2 done, 3 description,
//                        4 endTime, 5 priority, 6 tags, 7 attachments, 8 location, 9 startTime,
//                        10 reminderMinutes.
//   TaskAttachment (15): 0 name, 1 path, 2 size.
//   TaskComment (16):    0 content, 1 time (missing: the time of reading).
//   TaskStatus (7), TaskType (10), TaskRepeatType (11), TaskPriority (17): their positions.

template <>
struct StoredTypeName<Task> {
    static constexpr const char* value = "Task";
};
template <>
struct StoredTypeName<SubTask> {
    static constexpr const char* value = "SubTask";
};
template <>
struct StoredTypeName<TaskAttachment> {
    static constexpr const char* value = "TaskAttachment";
};
template <>
struct StoredTypeName<TaskComment> {
    static constexpr const char* value = "TaskComment";
};
template <>
struct StoredTypeName<TaskStatus> {
    static constexpr const char* value = "TaskStatus";
};
template <>
struct StoredTypeName<TaskType> {
    static constexpr const char* value = "TaskType";
};
template <>
struct StoredTypeName<TaskRepeatType> {
    static constexpr const char* value = "TaskRepeatType";
};
template <>
struct StoredTypeName<TaskPriority> {
    static constexpr const char* value = "TaskPriority";
};

class DeadlineAdapter final : public quarn::RecordAdapter<StoredRecord<Task>> {
public:
    DeadlineAdapter() : RecordAdapter(storedtype::kTask) {}
    static void writeTask(quarn::BinaryWriterImpl& w, const Task& task);
    static Task readTask(quarn::BinaryReaderImpl& r);

protected:
    std::shared_ptr<const StoredRecord<Task>> readRecord(quarn::BinaryReaderImpl& r) const override;
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<Task>& record) const override;
};

class SubTaskAdapter final : public quarn::RecordAdapter<StoredRecord<SubTask>> {
public:
    SubTaskAdapter() : RecordAdapter(storedtype::kSubTask) {}
    static void writeSubTask(quarn::BinaryWriterImpl& w, const SubTask& subtask);
    static SubTask readSubTask(quarn::BinaryReaderImpl& r);

protected:
    std::shared_ptr<const StoredRecord<SubTask>> readRecord(quarn::BinaryReaderImpl& r) const override;
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<SubTask>& record) const override;
};

class TaskAttachmentAdapter final : public quarn::RecordAdapter<StoredRecord<TaskAttachment>> {
public:
    TaskAttachmentAdapter() : RecordAdapter(storedtype::kTaskAttachment) {}
    static void writeAttachment(quarn::BinaryWriterImpl& w, const TaskAttachment& attachment);
    static TaskAttachment readAttachment(quarn::BinaryReaderImpl& r);

protected:
    std::shared_ptr<const StoredRecord<TaskAttachment>> readRecord(quarn::BinaryReaderImpl& r) const override;
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<TaskAttachment>& record) const override;
};

class TaskCommentAdapter final : public quarn::RecordAdapter<StoredRecord<TaskComment>> {
public:
    TaskCommentAdapter() : RecordAdapter(storedtype::kTaskComment) {}
    static void writeComment(quarn::BinaryWriterImpl& w, const TaskComment& comment);
    static TaskComment readComment(quarn::BinaryReaderImpl& r);

protected:
    std::shared_ptr<const StoredRecord<TaskComment>> readRecord(quarn::BinaryReaderImpl& r) const override;
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<TaskComment>& record) const override;
};

using DeadlineStatusAdapter = EnumAdapter<TaskStatus, storedtype::kTaskStatus, 6>;
using DeadlineTypeAdapter = EnumAdapter<TaskType, storedtype::kTaskType, 5>;
using DeadlineRepeatTypeAdapter = EnumAdapter<TaskRepeatType, storedtype::kTaskRepeatType, 5>;
using TaskPriorityAdapter = EnumAdapter<TaskPriority, storedtype::kTaskPriority, 4>;
