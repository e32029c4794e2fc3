#pragma once

#include "model/shared_values.h"
#include "model/task.h"
#include "model/todo.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

class DatabaseHelper;

// Homework of the learning platform mirrored into the task list. Every open item becomes a
// deadline tagged "作业" with the uid "hw-" + its id; the mirror creates missing tasks and keeps
// title and due time up to date, and never recreates one that was deleted: on any computer, in
// any way (a task tombstone of its uid, which syncs carry), or from its detail page here (the
// dismissed ids). It neither deletes nor completes tasks.
//
// A new homework task is stamped (created and changed) at its due moment, which every computer
// gives it alike: a deletion or an edit anywhere comes after it. What the mirror changes later
// (title, due time, the tag) keeps the stamp of the version it changes, so that a refresh never
// outranks a change or a deletion the student made elsewhere; each computer's own refresh
// brings the platform's changes.
//
// The platform may give due times in UTC ("Z" or an offset). Task times are local wall-clock
// times, so the mirror writes the same moment as local time and compares due times as moments;
// the student record keeps the homework as it came.

// Whether the task's tags contain "作业" (whatever its uid).
bool taskIsHomework(const Task& task);
// The task list's order: homework first, then by end time. Negative, 0 or positive.
int homeworkFirst(const Task& a, const Task& b);

// The homework ids the user dismissed (option "homeworkDismissed", a JSON array of texts); empty
// on any failure.
QSet<QString> homeworkDismissed();
// Remembers a deleted homework task's id so the mirror skips it from now on; other tasks are
// ignored. Never fails.
QCoro::Task<void> dismissHomeworkFor(Task task);
// Adds the id to the dismissed ids and writes them back (in dismissal order). Never fails.
QCoro::Task<void> _rememberDismissed(QString id);

// Starts the mirror for the process: runs it now and on every change of the student record
// "scholar" with the student's homework. Nothing happens when "scholar" is not registered. The
// store and the list must live as long as the process (they are the registered ones).
void startHomeworkSync(DatabaseHelper& store, TaskList& taskList);
// One mirror run; completes with whether the list changed (then it was sorted, stored,
// observers told and the sync services asked to sync).
QCoro::Task<bool> syncHomeworkTasks(DatabaseHelper& store, TaskList& taskList, QList<Todo> homework);
