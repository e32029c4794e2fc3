/*
 * Converts a course's hand-added files and comments to and from their stored JSON, and finds the
 * file to open for an attachment. Reading goes through one list routine that hands each element to
 * a small reader; the field helpers throw a private signal on an unreadable value, and the routine
 * catches it. Damage in one list therefore costs only the rest of that list: the other is still
 * read, and the signal does not leave the loading call.
 */
#include "model/course_mount.h"

#include "utils/json.h"

#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

// The first unreadable element of a list ends its reading.
struct StopReading {};

// Treats a missing member and an explicit null alike, so the field readers give both their empty
// value, and a missing list simply adds nothing.
const Json* presentMember(const Json& map, const char* name)
{
    const auto it = map.find(name);
    return (it == map.end() || it->is_null()) ? nullptr : &*it;
}

QString mountTextOf(const Json& map, const char* name)
{
    const Json* v = presentMember(map, name);
    if (!v) {
        return {};
    }
    if (!v->is_string()) {
        throw StopReading{};
    }
    // Borrows the string inside the JSON value, so the only copy made is the conversion to
    // QString.
    return toQString(v->get_ref<const std::string&>());
}

// A number cut to an integer toward zero; a number that has no 64-bit integer value stops.
std::int64_t integerOf(const Json& map, const char* name)
{
    const Json* v = presentMember(map, name);
    if (!v) {
        return 0;
    }
    // The JSON library also answers true here for unsigned numbers, so they are excluded and
    // range-checked below.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        return v->get<std::int64_t>();
    }
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw StopReading{};
        }
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_float()) {
        // Cutting comes before the range test, so 12.9 gives 12 and -0.5 gives 0. Infinity stays
        // infinite and is stopped by the test; casting it would be undefined behaviour.
        const double d = std::trunc(v->get<double>());
        // 2^63 is exactly representable; everything in [-2^63, 2^63) fits.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            throw StopReading{};
        }
        return static_cast<std::int64_t>(d);
    }
    throw StopReading{};
}

// The range of representable date-times: 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxMillis = 8'640'000'000'000'000;

// Calls readOne for each object in the named list. The try block surrounds the whole loop, not one
// element: if the third of five elements throws, the first two are kept and the last two are not
// looked at. An element that is not an object is passed over without ending the loop.
template <class Fn>
void readList(const Json& map, const char* name, Fn&& readOne)
{
    const Json* list = presentMember(map, name);
    if (!list) {
        return;
    }
    try {
        if (!list->is_array()) {
            throw StopReading{};
        }
        for (const Json& element : *list) {
            if (element.is_object()) {
                readOne(element);
            }
        }
    } catch (const StopReading&) {
        // what was read before the bad element stays
    }
}

}  // namespace

CourseMount::CourseMount(QString courseId, TaskAttachmentList attachments, QList<TaskComment> comments)
    : courseId(std::move(courseId)), attachments(std::move(attachments)), comments(std::move(comments))
{
}

CourseMount CourseMount::fromMap(const QString& courseId, const Json* map)
{
    CourseMount mount(courseId);
    if (!map || !map->is_object()) {
        return mount;
    }
    readList(*map, "attachments", [&](const Json& m) {
        QString name = mountTextOf(m, "name");
        QString path = mountTextOf(m, "path");
        const std::int64_t size = integerOf(m, "size");
        // Appended only after all three fields were read, so an element that stops the reading
        // leaves no half-filled attachment behind.
        mount.attachments.append(TaskAttachment::make(std::move(name), std::move(path), size));
    });
    readList(*map, "comments", [&](const Json& m) {
        QString content = mountTextOf(m, "content");
        const std::int64_t ms = integerOf(m, "time");
        // Checked before the DateTime is built; both limits themselves are accepted. A missing
        // time reads as 0 and so becomes the epoch.
        if (ms < -kMaxMillis || ms > kMaxMillis) {
            throw StopReading{};
        }
        mount.comments.append(TaskComment(std::move(content), DateTime::fromMillisecondsSinceEpoch(ms)));
    });
    return mount;
}

Json CourseMount::toMap() const
{
    Json files = Json::array();
    for (const TaskAttachmentRef& a : attachments) {
        // The list holds references that may be null; these are left out, so the stored list can
        // be shorter than the one in memory.
        if (a) {
            files.push_back(Json{{"name", toStdString(a->name)}, {"path", toStdString(a->path)}, {"size", a->size}});
        }
    }
    Json notes = Json::array();
    for (const TaskComment& c : comments) {
        notes.push_back(Json{{"content", toStdString(c.content)}, {"time", c.time.millisecondsSinceEpoch()}});
    }
    return Json{{"attachments", std::move(files)}, {"comments", std::move(notes)}};
}

std::optional<QString> CourseMount::openablePath(const TaskAttachment& attachment, const QString& folder)
{
    std::optional<QString> resolved = resolveTaskAttachmentPath(attachment.path, folder);
    // The resolved path must also name an existing regular file at this moment; a directory or a
    // file since deleted gives no path.
    if (!resolved || !QFileInfo(*resolved).isFile()) {
        return std::nullopt;
    }
    return resolved;
}
