/*
 * Turns a model's JSON reply into a task draft or a list of steps that stay within the app's
 * limits. A missing or unusable value does not fail the reading: it gets a default or is dropped,
 * and many such changes add a sentence for the user to `notes`, which is passed from helper to
 * helper. The draft is built in a fixed order: the end time first, then the start judged against
 * it, then the kind, and only then the steps and the reminder, which need all three. The step
 * reading also takes titles that already exist, so that it can leave them out.
 */
#include "mod/ai/ai_reply_validation.h"

#include "model/json_fields.h"
#include "utils/date_format.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace {

// Handed out by reference, so it has to be static: a local value would be gone by the time the
// caller looks at it.
const Json& nullJson()
{
    static const Json value;
    return value;
}

// Stands in for a reply that is not an object. Callers keep a pointer to it, so it must live as
// long as the program.
const Json& emptyObject()
{
    static const Json value = Json::object();
    return value;
}

// The value of the first key present with a non-null value; null when there is none.
const Json& firstNonNull(const Json& object, std::initializer_list<const char*> keys)
{
    // A key that holds null is passed over like a missing one, so {"endTime": null, "due":
    // "2025-03-07"} still yields the value of "due". The order of `keys` is the order of
    // preference.
    for (const char* key : keys) {
        const Json& value = jsonfields::member(object, key);
        if (!value.is_null()) {
            return value;
        }
    }
    return nullJson();
}

// None for numbers, objects and null, which lets callers tell "not a text" from an empty text. The
// type check must come first, because `get_ref` throws on a value that is not a string.
std::optional<QString> replyTextOf(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    return toQString(value.get_ref<const std::string&>());
}

// What the model's texts count as blank: the Unicode spaces and the byte-order mark.
bool isBlank(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

// Takes blanks off both ends only; those inside stay. A text of blanks alone makes `begin` meet
// `end` and gives an empty string.
QString trimmedText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// At most `max` UTF-16 code units; a pair cut in two loses its first half too.
QString cutTo(const QString& text, qsizetype max)
{
    if (text.size() <= max) {
        return text;
    }
    QString cut = text.left(max);
    // A high surrogate at the end has lost its partner to the cut and would be an invalid
    // character. With max 5, four letters and an emoji (six units) come out as the four letters.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) {
        cut.chop(1);
    }
    return cut;
}

// Drops inner blanks as well, which makes it fit for comparison keys such as kind words and tags,
// not for text shown to the user.
QString withoutBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isBlank(c)) {
            out.append(c);
        }
    }
    return out;
}

// Midnight is taken to mean that no clock time was given. A time written out as 00:00 looks the
// same and is treated the same; each caller picks its own hour to put in its place.
bool isDateOnly(const DateTime& value)
{
    return value.hour() == 0 && value.minute() == 0 && value.second() == 0;
}

// A whole number from text as the model writes one: a sign, then decimal digits or "0x" and
// hexadecimal ones. None when it is anything else or does not fit.
std::optional<std::int64_t> integerFromText(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^([+-]?)0[xX]([0-9a-fA-F]+)$"));
    bool ok = false;
    std::int64_t value = 0;
    if (decimal.match(text).hasMatch()) {
        value = text.toLongLong(&ok, 10);
    } else if (const QRegularExpressionMatch m = hex.match(text); m.hasMatch()) {
        // The sign is captured apart from the digits, so it is applied after the conversion:
        // "-0x1E" reads 1E as 30 and then negates it. `ok` stays false when the digits do not fit,
        // which gives none.
        value = m.captured(2).toLongLong(&ok, 16);
        if (ok && m.captured(1) == QLatin1String("-")) {
            value = -value;
        }
    }
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// A wall-clock time on the day of `day`: `hours` may pass 23 and run into the next days.
DateTime atClockOnDay(const DateTime& day, int hours, int minutes)
{
    // Going through total minutes carries both overflows. "25:30" is 1530 minutes: one day on and
    // 90 left, so 01:30 the next day. "10:75" is 675 minutes, so 11:15.
    const int total = hours * 60 + minutes;
    return dateOnly(day.toLocal().date().addDays(total / 1440), (total % 1440) / 60, total % 60);
}

// The user-facing word for a kind, used in notes. The return after the switch covers a value that
// matches none of the cases.
QString kindLabel(TaskType kind)
{
    switch (kind) {
    case TaskType::fixed:
    case TaskType::fixedlegacy:
        return QStringLiteral("活动");
    case TaskType::deadline:
        return QStringLiteral("截止");
    case TaskType::remind:
        return QStringLiteral("提醒");
    case TaskType::memo:
        return QStringLiteral("备忘");
    }
    return QStringLiteral("截止");
}

QString stepPrefix(qsizetype n)
{
    return QStringLiteral("第 ") + QString::number(n) + QStringLiteral(" 步");
}

} // namespace

// ---- helpers ----

QString AiReplyValidation::_cleanString(const Json& value, int max)
{
    // Brings a model text to one line in three steps: each run of blanks, line breaks included,
    // becomes one space; blanks, backticks and double quotes come off both ends; the rest is cut
    // to `max`. Anything but a string gives an empty text, so callers need no type check of their
    // own.
    const std::optional<QString> text = replyTextOf(value);
    if (!text) {
        return {};
    }
    QString flat;
    flat.reserve(text->size());
    bool inBlank = false;
    for (const QChar c : *text) {
        if (isBlank(c)) {
            if (!inBlank) {
                flat.append(QLatin1Char(' '));
            }
            inBlank = true;
        } else {
            flat.append(c);
            inBlank = false;
        }
    }
    // Blanks and quote marks are stripped in the same loop because they may alternate: in `" "买书"
    // "` a single pass for each sort would leave some behind.
    const auto stripped = [](QChar c) { return isBlank(c) || c == QLatin1Char('`') || c == QLatin1Char('"'); };
    qsizetype begin = 0;
    qsizetype end = flat.size();
    while (begin < end && stripped(flat.at(begin))) {
        ++begin;
    }
    while (end > begin && stripped(flat.at(end - 1))) {
        --end;
    }
    // A negative limit is raised to 0 because `QString::left` returns the whole string for a
    // negative length.
    return cutTo(flat.mid(begin, end - begin), std::max(max, 0));
}

QStringList AiReplyValidation::_stringList(const Json& value, int count, int max)
{
    QStringList out;
    if (!value.is_array()) {
        return out;
    }
    for (const Json& element : value) {
        // The limit counts accepted texts, not elements, so empty entries and exact repeats use up
        // no place.
        if (out.size() >= count) {
            break;
        }
        const QString text = _cleanString(element, max);
        if (!text.isEmpty() && !out.contains(text)) {
            out.append(text);
        }
    }
    return out;
}

std::optional<TaskType> AiReplyValidation::_validateKind(const Json& value, QStringList& notes)
{
    // Blanks go and case is folded before the lookup, so "D D L" finds "ddl". An empty or non-text
    // kind returns none without a note; an unknown word returns none with one. Either way
    // `_fromJson` decides by whether there is a start time.
    const QString word = withoutBlanks(_cleanString(value, 20)).toLower();
    if (word.isEmpty()) {
        return std::nullopt;
    }
    // The values are the four kinds a draft can have; `fixedlegacy` is never produced here, and
    // `_fromJson` relies on that when it compares with `fixed` alone.
    static const QHash<QString, TaskType> words{
        {QStringLiteral("活动"), TaskType::fixed},      {QStringLiteral("日程"), TaskType::fixed},
        {QStringLiteral("事件"), TaskType::fixed},      {QStringLiteral("fixed"), TaskType::fixed},
        {QStringLiteral("event"), TaskType::fixed},     {QStringLiteral("activity"), TaskType::fixed},
        {QStringLiteral("截止"), TaskType::deadline},   {QStringLiteral("任务"), TaskType::deadline},
        {QStringLiteral("ddl"), TaskType::deadline},    {QStringLiteral("deadline"), TaskType::deadline},
        {QStringLiteral("due"), TaskType::deadline},    {QStringLiteral("提醒"), TaskType::remind},
        {QStringLiteral("remind"), TaskType::remind},   {QStringLiteral("reminder"), TaskType::remind},
        {QStringLiteral("备忘"), TaskType::memo},       {QStringLiteral("笔记"), TaskType::memo},
        {QStringLiteral("memo"), TaskType::memo},       {QStringLiteral("note"), TaskType::memo},
    };
    const auto it = words.constFind(word);
    if (it == words.constEnd()) {
        notes.append(QStringLiteral("模型给的时间类型写法") + word + QStringLiteral("不认识，已按时间去判断"));
        return std::nullopt;
    }
    return *it;
}

// Accepts whatever form the model chose: 30, 30.9, "30", "0x1E" and true all give 30. Text must be
// a number as a whole, so "30分钟" gives 0. Results below 1 mean no reminder, and those above the
// maximum become the fallback instead of being clamped to the maximum.
int AiReplyValidation::_validateReminder(const Json& value)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t minutes = 0;
    // Has to be asked before `is_number_integer`, which is true for unsigned numbers too. Values
    // past the signed range are capped so that they do not turn negative and read as no reminder.
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        minutes = u > std::uint64_t(kMax) ? kMax : std::int64_t(u);
    } else if (value.is_number_integer()) {
        minutes = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        // Converting NaN or a double outside the 64-bit range to an integer is undefined, so these
        // cases are settled before the cast. The bound of 9.0e18 lies a little inside the range,
        // whose end is about 9.22e18.
        if (std::isnan(d)) {
            minutes = 0;
        } else if (d >= 9.0e18) {
            minutes = kMax;
        } else if (d <= -9.0e18) {
            minutes = -kMax;
        } else {
            minutes = std::int64_t(std::trunc(d));
        }
    } else if (value.is_string()) {
        minutes = integerFromText(trimmedText(*replyTextOf(value))).value_or(0);
    } else if (value.is_boolean()) {
        minutes = value.get<bool>() ? 30 : 0;
    }
    if (minutes < 1) {
        return 0;
    }
    if (minutes <= AiTaskDraft::kReminderMaxMinutes) {
        return int(minutes);
    }
    return AiTaskDraft::kReminderFallbackMinutes;
}

// Tries the text as it stands, then once more with slashes as hyphens and the first space as "T":
// "2025/03/07 14:00" becomes "2025-03-07T14:00". None if both fail; telling the user is left to
// the caller.
std::optional<DateTime> AiReplyValidation::_readTime(const QString& text)
{
    std::optional<DateTime> value = parseIso8601(text);
    if (!value) {
        QString retried = text;
        retried.replace(QLatin1Char('/'), QLatin1Char('-'));
        const qsizetype blank = retried.indexOf(QLatin1Char(' '));
        if (blank >= 0) {
            retried[blank] = QLatin1Char('T');
        }
        value = parseIso8601(retried);
    }
    if (!value) {
        return std::nullopt;
    }
    // A text with an offset names an instant; its day and hour are the ones here.
    return value->toLocal();
}

// The default end for a memo without one and for an end that is unusable, past or too far off.
DateTime AiReplyValidation::_todayEnd(const DateTime& now)
{
    return dateOnly(now.toLocal(), 23, 59);
}

// Local time as "2025-03-07 09:05", for use in notes. Each part is padded on its own, since plain
// `number` would give "9:5".
QString AiReplyValidation::_fmt(const DateTime& time)
{
    const DateTime local = time.toLocal();
    const QDate date = local.date();
    const QTime clock = local.time();
    const QChar zero = QLatin1Char('0');
    return QString::number(date.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(date.month(), 2, 10, zero) +
           QLatin1Char('-') + QStringLiteral("%1").arg(date.day(), 2, 10, zero) + QLatin1Char(' ') +
           QStringLiteral("%1").arg(clock.hour(), 2, 10, zero) + QLatin1Char(':') +
           QStringLiteral("%1").arg(clock.minute(), 2, 10, zero);
}

// Always returns an end, so the draft is never without one. Text and whole epoch milliseconds are
// read; anything else, an unreadable text or a date out of bounds gives today 23:59 and a note.
DateTime AiReplyValidation::_validateEndTime(const Json& value, const DateTime& now, QStringList& notes)
{
    const DateTime today = dateOnly(now.toLocal());
    const DateTime todayEnd = _todayEnd(now);

    std::optional<DateTime> read;
    if (value.is_string()) {
        read = _readTime(trimmedText(*replyTextOf(value)));
    } else if (value.is_number_integer()) {
        // Milliseconds since the epoch, only for the years 2000 to 2100; the bound first keeps
        // the arithmetic on a wild number sound.
        constexpr std::int64_t kBound = 100'000'000'000'000;  // about the year 5100
        // Unsigned values are compared as unsigned: cast to signed first, a huge one could come
        // out negative and slip under the bound. Once `fits` holds, reading the number as a signed
        // 64-bit value is exact.
        const bool fits = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() < std::uint64_t(kBound)
                              : value.get<std::int64_t>() > -kBound && value.get<std::int64_t>() < kBound;
        if (fits) {
            const DateTime at = DateTime::fromMillisecondsSinceEpoch(value.get<std::int64_t>(), false);
            if (at.year() >= 2000 && at.year() <= 2100) {
                read = at;
            }
        }
    }
    if (!read) {
        notes.append(QStringLiteral("模型没给出可用时间，已设为今天 23:59"));
        return todayEnd;
    }
    DateTime end = *read;
    // A bare day means the whole of it, so "2025-03-07" ends at 23:59, not at its first minute.
    if (isDateOnly(end)) {
        end = dateOnly(end, 23, 59);
    }
    // Compared with the start of today, not with `now`: at 15:00 an end of 08:00 the same day is
    // kept, while one at 23:59 yesterday is replaced.
    if (end < today) {
        notes.append(QStringLiteral("模型给出的时间（") + _fmt(end) + QStringLiteral("）已经过去了，已改为今天 23:59"));
        return todayEnd;
    }
    // Goes by calendar year, not elapsed time. In 2025 the last day of 2030 passes and the first
    // day of 2031 does not.
    if (end.year() > now.toLocal().year() + 5) {
        notes.append(QStringLiteral("模型给出的时间（") + _fmt(end) + QStringLiteral("）太远，已改为今天 23:59"));
        return todayEnd;
    }
    return end;
}

// Needs the final end, as the start must lie before it. An absent, empty or non-text start is
// normal and adds no note; one that was given but cannot be used is dropped with a note saying
// why.
std::optional<DateTime> AiReplyValidation::_validateStartTime(const Json& value, const DateTime& end,
                                                              QStringList& notes)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = trimmedText(*replyTextOf(value));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    std::optional<DateTime> start = _readTime(text);
    if (!start) {
        notes.append(QStringLiteral("开始时间") + text + QStringLiteral("读不出来，已按没有开始时间处理"));
        return std::nullopt;
    }
    // A bare day starts at 09:00. This comes before the comparison, so start and end on the same
    // bare day give 09:00 to 23:59 and not two equal times.
    if (isDateOnly(*start)) {
        start = dateOnly(*start, 9, 0);
    }
    if (*start < end) {
        // Both divisions round down, so a span of 30 days and 23 hours counts as 30 and is kept;
        // 31 full days is the first to be refused.
        const auto wholeDays = std::chrono::duration_cast<std::chrono::hours>(end - *start).count() / 24;
        if (wholeDays <= 30) {
            return start;
        }
        notes.append(QStringLiteral("开始与结束相隔超过 30 天，已忽略开始时间"));
        return std::nullopt;
    }
    notes.append(QStringLiteral("开始时间不早于结束时间，已忽略开始时间"));
    return std::nullopt;
}

// Unlike the task's own times, a step time is optional: failure adds no note, and midnight stays
// midnight with no hour put in its place.
std::optional<DateTime> AiReplyValidation::_parseStepTime(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = trimmedText(*replyTextOf(value));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return _readTime(text);
}

// The key under which two tags count as the same: "C++ 作业" and "c++作业" both become "c++作业". Used
// for comparing only, never as the tag itself.
QString AiReplyValidation::_normalizeTag(const QString& tag)
{
    return withoutBlanks(tag).toLower();
}

QStringList AiReplyValidation::_mapTagsToExisting(const QStringList& proposed, const QStringList& library,
                                                  QStringList& notes)
{
    if (proposed.isEmpty() || library.isEmpty()) {
        return proposed;
    }
    QHash<QString, QString> byKey;
    for (const QString& tag : library) {
        // If two library tags share a key, the later one replaces the earlier and is the one
        // proposals are mapped to.
        byKey.insert(_normalizeTag(tag), tag);
    }
    QStringList out;
    for (const QString& tag : proposed) {
        QString mapped = tag;
        const auto it = byKey.constFind(_normalizeTag(tag));
        if (it != byKey.constEnd()) {
            mapped = *it;
            if (mapped != tag) {
                notes.append(QStringLiteral("标签") + tag + QStringLiteral("并入了你已有的") + mapped);
            }
        }
        // Checked after the mapping, since two different proposals can land on the same library
        // tag.
        if (!out.contains(mapped)) {
            out.append(mapped);
        }
    }
    return out;
}

// ---- the draft ----

AiTaskDraft AiReplyValidation::_fromJson(const Json& reply, const QStringList& tagLibrary, bool clippedTooLong,
                                         bool fromImage, const AiReplyContext& context)
{
    // Reads the reply field by field into a draft. The order matters: later fields rest on the
    // settled values of earlier ones, and the notes appear in the order in which they are added
    // here.
    const DateTime now = context.now.toLocal();
    AiTaskDraft draft;
    QStringList& notes = draft.notes;

    if (clippedTooLong) {
        notes.append(QStringLiteral("原文太长，只取了前 ") + QString::number(AiTaskDraft::kTextMax) +
                     QStringLiteral(" 字"));
    }

    // One level of wrapping ({"task": {...}}) is taken off when the top has no summary.
    const Json* object = reply.is_object() ? &reply : &emptyObject();
    // Only the key's presence counts here. A top level whose "summary" is null or empty is
    // therefore not unwrapped, but "title" is still tried below.
    if (!object->contains("summary")) {
        for (const char* key : {"task", "data", "result", "todo", "draft"}) {
            const Json& inner = jsonfields::member(*object, key);
            if (inner.is_object()) {
                object = &inner;
                break;
            }
        }
    }
    const Json& o = *object;

    draft.summary = _cleanString(jsonfields::member(o, "summary"), AiTaskDraft::kSummaryMax);
    if (draft.summary.isEmpty()) {
        draft.summary = _cleanString(jsonfields::member(o, "title"), AiTaskDraft::kSummaryMax);
    }
    if (draft.summary.isEmpty()) {
        notes.append(fromImage ? QStringLiteral("图片中未识别到明确要做的事，标题先留空了，你可以自己补上")
                               : QStringLiteral("文字中未识别到明确要做的事，标题先留空了，你可以自己补上"));
    }

    draft.description = _cleanString(jsonfields::member(o, "description"), AiTaskDraft::kDescriptionMax);
    draft.location = _cleanString(jsonfields::member(o, "location"), AiTaskDraft::kLocationMax);

    // Lower-cased to match the priority names. A missing priority becomes normal silently; an
    // unknown word does so with a note.
    const QString priorityWord = _cleanString(jsonfields::member(o, "priority"), 20).toLower();
    if (const std::optional<TaskPriority> priority = taskPriorityFromName(priorityWord)) {
        draft.priority = *priority;
    } else {
        draft.priority = TaskPriority::normal;
        if (!priorityWord.isEmpty()) {
            notes.append(QStringLiteral("优先级") + priorityWord + QStringLiteral("不认识，按普通处理"));
        }
    }

    QStringList tags = _stringList(jsonfields::member(o, "tags"), AiTaskDraft::kTagCount, AiTaskDraft::kTagMax);

    std::optional<TaskType> kind = _validateKind(firstNonNull(o, {"kind", "type", "semantic"}), notes);

    // A memo needs no end: without an end text it is today's, and no other name is asked.
    if (kind == TaskType::memo && _cleanString(jsonfields::member(o, "endTime"), 40).isEmpty()) {
        draft.endTime = _todayEnd(now);
    } else {
        draft.endTime = _validateEndTime(firstNonNull(o, {"endTime", "deadline", "due"}), now, notes);
    }

    // Must follow the end time: if that was replaced by today 23:59, the start is measured against
    // the replacement.
    std::optional<DateTime> start =
        _validateStartTime(firstNonNull(o, {"startTime", "beginTime"}), draft.endTime, notes);

    // Settles kind and start together. Without a usable kind, a start makes it an activity and no
    // start makes it a deadline. A start on any other kind is dropped, and an activity without one
    // becomes a deadline. From here on a start exists exactly when the kind is `fixed`.
    if (!kind) {
        kind = start ? TaskType::fixed : TaskType::deadline;
    }
    if (*kind != TaskType::fixed && start) {
        notes.append(kindLabel(*kind) + QStringLiteral("不需要开始时间，已忽略模型给的开始时间"));
        start.reset();
    } else if (*kind == TaskType::fixed && !start) {
        kind = TaskType::deadline;
        notes.append(QStringLiteral("模型说这是活动但没给出可用的开始时间，已按截止处理"));
    }
    draft.kind = *kind;
    draft.startTime = start;

    if (context.autoSubtasks) {
        draft.steps = _parseSubtasks(o, {}, draft.endTime,
                                     draft.kind == TaskType::fixed ? draft.startTime : std::nullopt, notes);
    }

    int minutes = _validateReminder(firstNonNull(o, {"reminderMinutes", "remindBeforeMinutes", "reminder"}));
    // These two kinds carry no advance reminder, so whatever the model suggested is dropped
    // without a note.
    if (draft.kind == TaskType::remind || draft.kind == TaskType::memo) {
        minutes = 0;
    }
    if (minutes > 0) {
        // The dereference is sound because a `fixed` draft is sure to have a start by now. An
        // activity counts back from its start, the others from their end: 30 minutes before 15:00
        // gives 14:30, and a moment equal to `now` already counts as past.
        const DateTime anchor = draft.kind == TaskType::fixed ? *draft.startTime : draft.endTime;
        const DateTime moment = anchor - std::chrono::minutes(minutes);
        if (!(moment > now)) {
            notes.append(QStringLiteral("按建议的提醒时间（") + _fmt(moment) +
                         QStringLiteral("）已经过去了，这条先不设提醒"));
        }
    }
    draft.reminderMinutes = minutes;

    draft.tags = _mapTagsToExisting(tags, tagLibrary, notes);

    const QStringList uncertain =
        _stringList(jsonfields::member(o, "uncertain"), AiTaskDraft::kUncertainCount, AiTaskDraft::kUncertainMax);

    const QString courseName = _cleanString(jsonfields::member(o, "courseName"), AiTaskDraft::kCourseNameMax);
    if (!courseName.isEmpty()) {
        // The lookup may be unset; it is tested before the call, and then the course is handled
        // like one not in the timetable.
        draft.courseId = context.courseIdOf ? context.courseIdOf(courseName) : std::nullopt;
        if (!draft.courseId) {
            // The confirming note is left out when the model listed "课程" among its uncertain
            // points. That list is read only for this check and is not stored in the draft.
            notes.append(QStringLiteral("课表里没有") + courseName + QStringLiteral("，这条待办没有挂课程"));
        } else if (!uncertain.contains(QStringLiteral("课程"))) {
            notes.append(QStringLiteral("已挂到课程") + courseName);
        }
    }
    return draft;
}

// ---- the steps ----

QList<AiStepDraft> AiReplyValidation::_parseSubtasks(const Json& reply, const QStringList& existingTitles,
                                                     const DateTime& taskEnd,
                                                     const std::optional<DateTime>& taskStart, QStringList& notes)
{
    // Works in two passes: the first accepts steps in reply order and checks their times, the
    // second sorts them. A bad time costs a step only its time; the step itself stays.
    QList<AiStepDraft> accepted;
    const Json& list = firstNonNull(reply, {"subtasks", "steps", "tasks"});
    if (!list.is_array()) {
        return accepted;
    }
    QSet<QString> skip;
    for (const QString& title : existingTitles) {
        skip.insert(trimmedText(title));
    }
    QSet<QString> taken;

    // The digits are ASCII only: with Unicode properties \d would take full-width digits too.
    static const QRegularExpression range(
        QStringLiteral("^([0-9]{1,2})[:：]([0-9]{2})\\s*[-~－—到至]\\s*([0-9]{1,2})[:：]([0-9]{2})\\s*"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression single(QStringLiteral("^([0-9]{1,2})[:：]([0-9]{2})\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // The day for clock times found in titles: that of the task's start, or of its end when it has
    // no start.
    const DateTime day = taskStart.value_or(taskEnd);
    const DateTime end = taskEnd.toLocal();

    for (const Json& element : list) {
        if (accepted.size() >= AiTaskDraft::kStepCount) {
            break;
        }
        // Declared outside the branch because `item` may point to it until the end of this round.
        // A plain string is wrapped as {"title": ...}, so both forms take the same path below.
        Json wrapped;
        const Json* item = nullptr;
        if (element.is_string()) {
            wrapped = Json::object();
            wrapped["title"] = element;
            item = &wrapped;
        } else if (element.is_object()) {
            item = &element;
        } else {
            continue;
        }

        // The cut to the title limit comes before a leading time is taken off, so that time counts
        // towards the limit.
        QString title = _cleanString(firstNonNull(*item, {"title", "summary"}), AiStepDraft::kTitleMax);
        if (title.isEmpty()) {
            continue;
        }
        std::optional<DateTime> titleStart;
        std::optional<DateTime> titleEnd;
        // The range is tried first, since "9:00 - 10:30 复习" would also match the single form and
        // leave "- 10:30 复习" as title. As a range it gives 09:00, 10:30 and "复习". The single form
        // needs a blank after the time, so "9:00复习" stays whole.
        if (const QRegularExpressionMatch m = range.match(title); m.hasMatch()) {
            titleStart = atClockOnDay(day, m.captured(1).toInt(), m.captured(2).toInt());
            titleEnd = atClockOnDay(day, m.captured(3).toInt(), m.captured(4).toInt());
            title = trimmedText(title.mid(m.capturedLength(0)));
        } else if (const QRegularExpressionMatch s = single.match(title); s.hasMatch()) {
            titleStart = atClockOnDay(day, s.captured(1).toInt(), s.captured(2).toInt());
            title = trimmedText(title.mid(s.capturedLength(0)));
        }
        // Checked after the time is removed, so "9:00 复习" and "10:00 复习" count as the same step
        // and the first wins. A title that was nothing but a time is empty by now and is skipped.
        if (title.isEmpty() || skip.contains(title) || taken.contains(title)) {
            continue;
        }
        // The number used in notes: the place among accepted steps in reply order, before the sort
        // below.
        const qsizetype n = accepted.size() + 1;
        if (titleStart) {
            notes.append(stepPrefix(n) + QStringLiteral("的时间原本写在标题里，已挪到时间字段"));
        }

        std::optional<DateTime> start = _parseStepTime(firstNonNull(*item, {"startTime", "beginTime"}));
        // The time fields win over the title, separately for start and end, so a step may take its
        // start from a field and its end from its title. That is why the pair is compared only
        // afterwards.
        if (!start) {
            start = titleStart;
        }
        std::optional<DateTime> stepEnd = _parseStepTime(jsonfields::member(*item, "endTime"));
        if (!stepEnd) {
            stepEnd = titleEnd;
        }
        // Equal times are refused too. "23:00-01:00" lands on one day and loses both times, while
        // "23:00-25:00" runs into the next day and passes this check.
        if (start && stepEnd && !(*start < *stepEnd)) {
            notes.append(stepPrefix(n) + title + QStringLiteral("的结束时间不晚于开始时间，这一步的时间已丢弃"));
            start.reset();
            stepEnd.reset();
        }
        // A start past the task's end takes the step's end with it. If only the end is too late,
        // the start survives. A time equal to the task's end is allowed.
        if (start && *start > end) {
            notes.append(stepPrefix(n) + title + QStringLiteral("的时间超出了这条待办的范围，已丢掉"));
            start.reset();
            stepEnd.reset();
        } else if (stepEnd && *stepEnd > end) {
            notes.append(stepPrefix(n) + title + QStringLiteral("的结束时间超出了这条待办的范围，已丢弃结束时间"));
            stepEnd.reset();
        }

        AiStepDraft step;
        step.title = title;
        step.note = _cleanString(firstNonNull(*item, {"note", "description"}), AiStepDraft::kNoteMax);
        step.location = _cleanString(jsonfields::member(*item, "location"), AiStepDraft::kLocationMax);
        step.startTime = start;
        step.endTime = stepEnd;
        taken.insert(title);
        accepted.append(step);
    }

    // Timed steps first, by their start (else their end), then the rest as they came.
    QList<AiStepDraft> ordered;
    for (const AiStepDraft& step : accepted) {
        if (step.startTime || step.endTime) {
            ordered.append(step);
        }
    }
    // Safe to dereference because `ordered` holds only steps with at least one time at this point;
    // the untimed ones are added after the sort.
    const auto when = [](const AiStepDraft& step) { return step.startTime ? *step.startTime : *step.endTime; };
    // Stable, so steps with the same time keep the order of the reply.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&when](const AiStepDraft& a, const AiStepDraft& b) { return when(a) < when(b); });
    for (const AiStepDraft& step : accepted) {
        if (!step.startTime && !step.endTime) {
            ordered.append(step);
        }
    }
    return ordered;
}
