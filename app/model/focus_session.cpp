/*
 * Creates focus sessions, names them for display and converts them to and from JSON. Durations are
 * held as time spans but stored as whole seconds, and instants are written with their offset and
 * turned back to local time on reading. Plain reading is lenient and fills gaps with defaults,
 * while the checked form first demands an object, a uid and a readable start, then hands over to
 * the plain one.
 */
#include "model/focus_session.h"
#include "utils/iso_text.h"

#include "model/json_fields.h"
#include "model/task_uid.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace jsonfields;

// Each default-made session gets a fresh uid and starts now; the plain reader begins from such an
// object and then overwrites it.
FocusSession::FocusSession() : uid(newTaskUid()), startedAt(Clock::now()) {}

// Inside the initialisers uid means the parameter, which is tested before it is moved from. An
// empty uid is replaced by a new one, so a session made here can be told apart from others.
FocusSession::FocusSession(QString uid, std::optional<QString> taskUid, QString label, DateTime startedAt,
                           std::int64_t workMinutes, std::int64_t restMinutes, std::optional<QString> courseId)
    : uid(uid.isEmpty() ? newTaskUid() : std::move(uid)),
      taskUid(std::move(taskUid)),
      label(std::move(label)),
      startedAt(startedAt),
      workMinutes(workMinutes),
      restMinutes(restMinutes),
      courseId(std::move(courseId))
{
}

QString FocusSession::displayName() const
{
    // A label of blanks only counts as empty and shows the default name; the stored label itself
    // is left untouched.
    const QString trimmed = label.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("专注") : trimmed;
}

Json FocusSession::toJson() const
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    Json out = Json::object();
    // Room for the twelve members, so adding them never moves the earlier ones.
    out.get_ref<Json::object_t&>().reserve(12);
    out["uid"] = textValue(uid);
    out["taskUid"] = optionalText(taskUid);
    out["label"] = textValue(label);
    // Instants, read alike in every zone: with their offset.
    out["startedAt"] = isoTextWithOffsetUtf8(startedAt);
    // A session without an end is written with null, which the reader again takes as no end.
    out["endedAt"] = endedAt ? Json(isoTextWithOffsetUtf8(*endedAt)) : Json();
    // The cast drops fractions of a second: 90.7 seconds are stored as 90, so a reloaded session
    // can be slightly shorter.
    out["focusedSeconds"] = duration_cast<seconds>(focusedTime).count();
    out["restSeconds"] = duration_cast<seconds>(restTime).count();
    out["rounds"] = rounds;
    out["workMinutes"] = workMinutes;
    out["restMinutes"] = restMinutes;
    out["completed"] = completed;
    out["courseId"] = optionalText(courseId);
    return out;
}

namespace {

// An integer unchanged, another number truncated toward zero; anything else the fallback.
std::int64_t intOr(const Json& value, std::int64_t fallback)
{
    if (value.is_number_integer()) {
        // Unsigned values count as integers too. One above the signed maximum would not fit the
        // result, so it is held at that maximum.
        return value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) {
            return fallback;
        }
        // Out-of-range reals only come from damaged data; clamp rather than overflow.
        if (d >= 9.2e18) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (d <= -9.2e18) {
            return std::numeric_limits<std::int64_t>::min();
        }
        // The limits above lie just inside the 64-bit range of about 9.223e18, so this cast cannot
        // overflow; -2.7 becomes -2.
        return static_cast<std::int64_t>(std::trunc(d));
    }
    return fallback;
}

// Seconds as microseconds, clamped so that damaged data cannot overflow the duration.
std::chrono::microseconds wholeSeconds(std::int64_t s)
{
    // Converting to microseconds multiplies by 1,000,000, so the largest second count that still
    // fits is the 64-bit maximum divided by that. The same bound is used for negative values.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1000000;
    return std::chrono::seconds(std::clamp(s, -kMax, kMax));
}

std::optional<QString> textOnly(const Json& value)
{
    if (value.is_string()) {
        return toQString(value.get<std::string>());
    }
    return std::nullopt;
}

}  // namespace

FocusSession FocusSession::fromJson(const Json& map)
{
    FocusSession s;
    // Without a stored uid each read makes a new one, so reading the same map twice gives two
    // different sessions.
    s.uid = textOnly(member(map, "uid")).value_or(newTaskUid());
    s.taskUid = textOnly(member(map, "taskUid"));
    s.courseId = textOnly(member(map, "courseId"));
    s.label = text(map, "label").value_or(QString());
    // Stands as the fallback when the stored start is missing or does not parse.
    s.startedAt = Clock::now();
    if (const auto started = text(map, "startedAt")) {
        if (const auto parsed = parseIso8601(*started)) {
            s.startedAt = parsed->toLocal();
        }
    }
    if (const auto ended = textOnly(member(map, "endedAt"))) {
        if (const auto parsed = parseIso8601(*ended)) {
            s.endedAt = parsed->toLocal();
        }
    }
    s.focusedTime = wholeSeconds(intOr(member(map, "focusedSeconds"), 0));
    s.restTime = wholeSeconds(intOr(member(map, "restSeconds"), 0));
    s.rounds = intOr(member(map, "rounds"), 0);
    // A missing or non-numeric work length reads as 60 minutes and a rest length as 15, while a
    // stored 0 is kept as 0.
    s.workMinutes = intOr(member(map, "workMinutes"), 60);
    s.restMinutes = intOr(member(map, "restMinutes"), 15);
    const Json& completed = member(map, "completed");
    // Only a JSON true counts as completed; the number 1 or the text "true" reads as false.
    s.completed = completed.is_boolean() && completed.get<bool>();
    return s;
}

// Refuses a map for which the plain reader would have to invent the uid or the start time. The
// other fields may still be missing and take their defaults.
std::optional<FocusSession> FocusSession::fromJsonChecked(const Json& map)
{
    if (!map.is_object()) {
        return std::nullopt;
    }
    const auto uid = textOnly(member(map, "uid"));
    if (!uid || uid->isEmpty()) {
        return std::nullopt;
    }
    const auto started = textOnly(member(map, "startedAt"));
    // The start is parsed here only to test it; the plain reader parses it again.
    if (!started || !parseIso8601(*started)) {
        return std::nullopt;
    }
    return fromJson(map);
}
