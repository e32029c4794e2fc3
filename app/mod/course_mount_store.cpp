/*
 * Carries course mounts between the box and CourseMount objects, and matches courses by id, by
 * name or by the time of a class. A read turns the stored value into JSON and hands it to
 * CourseMount::fromMap; a save goes the other way through toMap, once the signal is out and the
 * change is stamped. Name lookup brings the typed name and the listed names to one comparison form
 * first. The course list is built anew from the registered scholar at each call, so no state has
 * to be kept in step with it.
 */
#include "mod/course_mount_store.h"

#include "database/data_change.h"
#include "mod/course_mount_stamps.h"
#include "model/scholar.h"
#include "utils/holder.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/value.h>

#include <limits>
#include <string>

namespace {

// Used by a store that was given no callback of its own.
void notifySyncedDataChanged()
{
    data_change::notifyDataChanged();
}

// ---- box values ↔ JSON ----
// Mounts are written as plain maps, lists, texts and integers. Kinds a map cannot hold (a
// stored date-time, bytes, a record) come out as a binary value, which no reader takes for a
// text, a number, a list or a map.

Json toJson(const quarn::Value& v)
{
    using K = quarn::Value::Kind;
    // as<T>() gives a pointer; it is dereferenced without a test here because kind() has already
    // named the type held. A new case must pair its kind with the matching type.
    switch (v.kind()) {
    case K::Null:
        return nullptr;
    case K::Int:
        return *v.as<std::int64_t>();
    case K::Double:
        return *v.as<double>();
    case K::Bool:
        return *v.as<bool>();
    case K::String:
        return *v.as<std::string>();
    case K::IntList:
        return Json(*v.as<std::vector<std::int64_t>>());
    case K::DoubleList:
        return Json(*v.as<std::vector<double>>());
    // vector<bool> packs its elements and yields proxies, so each one is copied out as a plain
    // bool.
    case K::BoolList: {
        Json out = Json::array();
        for (bool b : *v.as<std::vector<bool>>()) {
            out.push_back(b);
        }
        return out;
    }
    case K::StringList:
        return Json(*v.as<std::vector<std::string>>());
    case K::List: {
        Json out = Json::array();
        for (const quarn::Value& e : *v.as<quarn::ValueList>()) {
            out.push_back(toJson(e));
        }
        return out;
    }
    case K::Map: {
        Json out = Json::object();
        for (const auto& [key, value] : *v.as<quarn::ValueMap>()) {
            // A member is only ever looked up by a text name.
            if (const std::string* name = key.as<std::string>()) {
                out[*name] = toJson(value);
            }
        }
        return out;
    }
    default:
        return Json::binary({});
    }
}

// Not an exact inverse of toJson: every array becomes a general ValueList, so a stored StringList
// that passes through both comes back as a List of texts.
quarn::Value toValue(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::object: {
        quarn::ValueMap map;
        for (const auto& [key, value] : j.items()) {
            map.set(quarn::Value(key), toValue(value));
        }
        return map;
    }
    case Json::value_t::array: {
        quarn::ValueList list;
        list.reserve(j.size());
        for (const Json& e : j) {
            list.push_back(toValue(e));
        }
        return list;
    }
    case Json::value_t::string:
        return j.get<std::string>();
    case Json::value_t::boolean:
        return j.get<bool>();
    case Json::value_t::number_integer:
        return j.get<std::int64_t>();
    // The JSON parser gives non-negative integers as unsigned, so a parsed 5 arrives here and is
    // stored as the integer 5. 9223372036854775808 is one above the int64 maximum and becomes a
    // double, which may round its last digits.
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
        return static_cast<double>(u);
    }
    case Json::value_t::number_float:
        return j.get<double>();
    // Null ends here, and so does the binary value toJson makes for a date-time or bytes.
    default:
        return nullptr;
    }
}

// U+FEFF counts as blank too, so a name pasted with a byte order mark in front still matches.
bool isBlank(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        // The run of typographic spaces from U+2000 (en quad) to U+200A (hair space).
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isIgnoredInCourseName(char16_t c)
{
    switch (c) {
    case u'（':
    case u'）':
    case u'(':
    case u')':
    case u'【':
    case u'】':
    case u'[':
    case u']':
    case u'·':
    case u'、':
    case u',':
    case u'，':
    case u'.':
    case u'。':
    case u':':
    case u'：':
        return true;
    default:
        return isBlank(c);
    }
}

}  // namespace

Json courseMountValueToJson(const quarn::Value& value)
{
    return toJson(value);
}

quarn::Value courseMountJsonToValue(const Json& json)
{
    return toValue(json);
}

// Keeps only a reference to the box, which must outlive the store. An empty function is replaced
// here, so saveCourseMount calls m_notifyChanged without a test.
CourseMountStore::CourseMountStore(KeyValueBox& courseMountBox, std::function<void()> notifyChanged)
    : m_box(courseMountBox), m_notifyChanged(notifyChanged ? std::move(notifyChanged) : notifySyncedDataChanged)
{
}

CourseMount CourseMountStore::courseMount(const QString& courseId) const
{
    if (courseId.isEmpty()) {
        return CourseMount(courseId);
    }
    const std::shared_ptr<const quarn::Value> stored = m_box.get(courseId);
    if (!stored || stored->kind() != quarn::Value::Kind::Map) {
        return CourseMount(courseId);
    }
    const Json map = toJson(*stored);
    return CourseMount::fromMap(courseId, &map);
}

// The order of steps matters: the stored mount must be read before the box is written, since
// afterwards both sides of the comparison would be equal and no item would be stamped. A listener
// that reads the box during the signal still sees the old mount.
QCoro::Task<> CourseMountStore::saveCourseMount(CourseMount mount)
{
    if (mount.courseId.isEmpty()) {
        co_return;
    }
    m_notifyChanged();
    // What changed is stamped first, so that a merge meanwhile never sees the change unstamped.
    QCoro::Task<> stamping = CourseMountStamps::noteChange(courseMount(mount.courseId), mount);
    co_await std::move(stamping);
    // Deleting loses nothing for readers, as courseMount gives an empty mount for a missing key.
    if (mount.isEmpty()) {
        co_await m_box.remove(mount.courseId);
    } else {
        co_await m_box.put(mount.courseId, toValue(mount.toMap()));
    }
}

QList<CourseChoice> courseChoices(const Scholar& scholar)
{
    QList<CourseChoice> out;
    QSet<QString> seen;
    for (const Semester& semester : scholar.semesters) {
        for (const QString& key : semester.courses.keys()) {
            if (key.isEmpty() || seen.contains(key)) {
                continue;
            }
            const CoursePtr course = semester.courses.value(key);
            if (!course) {
                continue;
            }
            // Marked as seen only once a course was found, so a null entry in an earlier semester
            // does not hide the same id in a later one.
            seen.insert(key);
            out.append(CourseChoice{key, course->name});
        }
    }
    return out;
}

QList<CourseChoice> courseChoices()
{
    // No registered holder and a throwing lookup both end as an empty list, so courseNameOf
    // reports an unknown course instead of failing.
    try {
        const auto* holder = Locator::tryFind<Holder<Scholar>>(QStringLiteral("scholar"));
        return holder ? courseChoices(holder->value()) : QList<CourseChoice>{};
    } catch (...) {
        return {};
    }
}

std::optional<QString> courseNameOf(const QString& courseId)
{
    if (courseId.isEmpty()) {
        return std::nullopt;
    }
    for (const CourseChoice& choice : courseChoices()) {
        if (choice.id == courseId) {
            return choice.name;
        }
    }
    return std::nullopt;
}

// "Linear Algebra (A)" becomes "linearalgebraa". Hyphens, digits and other signs outside the
// ignored set stay and still tell names apart.
QString normalizeCourseName(const QString& name)
{
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name) {
        if (!isIgnoredInCourseName(c.unicode())) {
            kept.append(c);
        }
    }
    return kept.toLower();
}

std::optional<QString> resolveCourseId(const QString& name, const QList<CourseChoice>& choices)
{
    const QString wanted = normalizeCourseName(name);
    if (wanted.isEmpty() || choices.isEmpty()) {
        return std::nullopt;
    }
    QList<QString> normalized;
    normalized.reserve(choices.size());
    // The whole list is tried for equality before any partial match: with "Physics II" and
    // "Physics" listed, "physics" means the second, though the first contains it. When this loop
    // ends without a return, normalized has one entry per choice, so the index below fits both
    // lists.
    for (const CourseChoice& choice : choices) {
        normalized.append(normalizeCourseName(choice.name));
        if (normalized.last() == wanted) {
            return choice.id;
        }
    }
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString& n = normalized[i];
        // Every string contains the empty one, so without the isEmpty test a course named "()"
        // would match whatever was typed.
        if (!n.isEmpty() && (n.contains(wanted) || wanted.contains(n))) {
            return choices[i].id;
        }
    }
    return std::nullopt;
}

std::optional<QString> courseIdForFocusStart(const QList<Period>& periods, const DateTime& at)
{
    // The end is exclusive: with classes 8:00–9:40 and 9:40–11:20, a start at 9:40 belongs to the
    // second. A class without a source id is passed over and the search goes on, so an overlapping
    // one can still answer.
    for (const Period& p : periods) {
        if (p.type == PeriodType::classes && p.sourceUid && !p.sourceUid->isEmpty() && p.startTime <= at &&
            at < p.endTime) {
            return *p.sourceUid;
        }
    }
    return std::nullopt;
}
