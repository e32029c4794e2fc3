#pragma once

#include "mod/ai/ai_step_draft.h"
#include "mod/ai/ai_task_draft.h"
#include "model/task_type.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the reading of a draft reply needs beyond the reply: the time it is read at, whether
// drafts may carry sub-steps, and how a course name becomes a course id.
struct AiReplyContext {
    DateTime now;
    bool autoSubtasks = true;
    // The id of the course a name means, or none; none for every name when unset.
    std::function<std::optional<QString>(const QString&)> courseIdOf;

    // The program's own: the installed clock, the AI settings and the signed-in student's courses.
    static AiReplyContext current();
};

// The reading of a model's reply, which nothing guarantees, into a draft or into steps. Every
// field is cleaned, capped, mapped onto the task model and tested against the clock; every value
// replaced gets a short note for the user. Several names are accepted for each key, one level of
// wrapping object is taken off, and numbers, texts or flags are accepted where a number is meant.
// Nothing here throws: any JSON value gives a draft (a value that is not an object reads as an
// empty one).
//
// "First non-null" below means the first key present with a value other than null: a key
// holding an empty text wins over the names after it. Lengths are in UTF-16 code units; a cut
// never leaves half of a surrogate pair behind.
//
// Every time is read as a local wall-clock time: a text with an offset names an instant, which
// is turned to local time before its day, its hour or its note text is looked at.
class AiReplyValidation {
public:
    static AiTaskDraft _fromJson(const Json& reply, const QStringList& tagLibrary, bool clippedTooLong, bool fromImage,
                                 const AiReplyContext& context);
    // The steps under "subtasks" (or "steps", "tasks"): at most 7, none repeating an existing
    // title, times inside the task, timed ones first in time order. Notes are appended.
    static QList<AiStepDraft> _parseSubtasks(const Json& reply, const QStringList& existingTitles,
                                             const DateTime& taskEnd, const std::optional<DateTime>& taskStart,
                                             QStringList& notes);

    // A text with whitespace runs made one space, backticks, double quotes and blanks taken off
    // both ends, cut to `max`; anything but a text gives the empty text.
    static QString _cleanString(const Json& value, int max);
    // The cleaned, non-empty, distinct texts of a list, at most `count` of them.
    static QStringList _stringList(const Json& value, int count, int max);
    static std::optional<TaskType> _validateKind(const Json& value, QStringList& notes);
    static int _validateReminder(const Json& value);
    static DateTime _validateEndTime(const Json& value, const DateTime& now, QStringList& notes);
    static std::optional<DateTime> _validateStartTime(const Json& value, const DateTime& end, QStringList& notes);
    static std::optional<DateTime> _parseStepTime(const Json& value);
    // An ISO-8601 date or date-time, retried with "/" made "-" and the first blank made "T"; in
    // local time.
    static std::optional<DateTime> _readTime(const QString& text);
    static DateTime _todayEnd(const DateTime& now);
    // "2026-05-01 08:00" in local time.
    static QString _fmt(const DateTime& time);
    static QStringList _mapTagsToExisting(const QStringList& proposed, const QStringList& library, QStringList& notes);
    static QString _normalizeTag(const QString& tag);
};
