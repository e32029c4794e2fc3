/*
 * Builds a course from a single timetable slot, grade, exam record or stored JSON object, and
 * merges further records into a course that already exists. The from functions create; the
 * complete functions fill gaps, overwrite credit or join slots. Slots are held by pointer, so a
 * merge writes into the session objects themselves, including the one passed in. Stored JSON is
 * read leniently: a malformed slot or exam is dropped without losing the rest.
 */
#include "model/course.h"

#include "model/exam_dto.h"
#include "model/json_fields.h"

using namespace jsonfields;

namespace {

// Leaves out periods and half-terms on purpose: completeSession tests the periods itself and
// merges the halves.
bool sameSlotShape(const Session& a, const Session& b)
{
    return a.day == b.day && a.oddWeek == b.oddWeek && a.evenWeek == b.evenWeek && a.location == b.location;
}

const QString kOnline = QStringLiteral("线上");

}  // namespace

Course Course::fromUgrsSessionWithoutID(const SessionPtr& s)
{
    Course c;
    // Left unset so that completeSession or completeExam can supply the id from a later record.
    c.id = std::nullopt;
    c.name = s->name;
    c.confirmed = s->confirmed;
    c.credit = 0.0;
    c.teacher = s->teacher;
    c.online = false;
    c.sessions = {s};
    return c;
}

Course Course::fromGrsSession(const SessionPtr& s)
{
    Course c;
    c.id = s->id;
    c.name = s->name;
    c.confirmed = s->confirmed;
    // Zero also stands for an unknown credit: completeSession replaces it with a slot's credit,
    // but leaves any other value alone.
    c.credit = s->credit.value_or(0.0);
    c.teacher = s->teacher;
    c.online = s->online.value_or(false);
    c.type = s->type;
    c.sessions = {s};
    return c;
}

Course Course::fromUgrsGrade(const Grade& g)
{
    Course c;
    c.id = g.id;
    c.name = g.name;
    c.confirmed = true;
    c.credit = g.credit;
    c.online = false;
    c.grade = g;
    return c;
}

Course Course::fromGrsGrade(const Grade& g)
{
    Course c = fromUgrsGrade(g);
    c.online = g.online;
    return c;
}

Course Course::fromExam(const ExamDto& d)
{
    Course c;
    c.id = d.id;
    c.name = d.name;
    c.credit = d.credit;
    c.confirmed = true;
    c.online = false;
    c.exams = d.exams;
    return c;
}

Course Course::fromJson(const Json& map)
{
    Course c;
    c.id = text(map, "id");
    c.name = textOr(map, "name", QStringLiteral("未知课程"));
    c.confirmed = boolean(map, "confirmed").value_or(true);
    c.credit = real(map, "credit").value_or(0.0);
    c.teacher = text(map, "teacher");
    c.online = boolean(map, "online");
    c.type = text(map, "type");

    if (const auto g = asStringMap(member(map, "grade"))) {
        // A grade that cannot be read costs only the grade, not the whole course.
        try {
            c.grade = Grade::fromJson(*g);
        } catch (const std::exception&) {
            c.grade = std::nullopt;
        }
    }
    if (const auto list = asDynamicList(member(map, "sessions"))) {
        for (const Json& e : *list) {
            try {
                if (const auto m = asStringMap(e)) {
                    Session s = Session::fromJson(*m);
                    // A slot that parses but lists no periods is dropped as well.
                    if (!s.time.isEmpty()) {
                        c.sessions.append(makeSession(std::move(s)));
                    }
                }
            } catch (const std::exception&) {
                // one bad slot never loses the others
            }
        }
    }
    if (const auto list = asDynamicList(member(map, "exams"))) {
        for (const Json& e : *list) {
            try {
                if (const auto m = asStringMap(e)) {
                    Exam exam = Exam::fromJson(*m);
                    if (exam.time.size() >= 2) {
                        c.exams.append(std::make_shared<Exam>(std::move(exam)));
                    }
                }
            } catch (const std::exception&) {
            }
        }
    }
    return c;
}

Json Course::toJson() const
{
    Json j = Json::object();
    j["id"] = optionalText(id);
    j["name"] = textValue(name);
    j["confirmed"] = confirmed;
    j["credit"] = credit;
    // An unset grade is written as null, so the key is present in every object.
    j["grade"] = grade ? grade->toJson() : Json();
    j["teacher"] = optionalText(teacher);
    Json list = Json::array();
    for (const SessionPtr& s : sessions) {
        list.push_back(s->toJson());
    }
    j["sessions"] = list;
    Json examList = Json::array();
    for (const ExamPtr& e : exams) {
        examList.push_back(e->toJson());
    }
    j["exams"] = examList;
    j["online"] = online ? Json(*online) : Json();
    j["type"] = optionalText(type);
    return j;
}

bool Course::completeSession(const SessionPtr& s)
{
    if (!id) {
        id = s->id;
    }
    // Done before any merging, so the incoming slot carries the course's id even when it is
    // absorbed below and not appended.
    s->id = id;
    if (!teacher) {
        teacher = s->teacher;
    }
    if (s->credit && credit == 0.0) {
        credit = *s->credit;
    }
    // Comparing an optional with false holds only for an explicit false, not for an unset value.
    if (s->online && online == false) {
        online = s->online;
    }
    if (s->type && !type) {
        type = s->type;
    }

    // Both merges need a first period; a slot without periods skips them and is appended as it is.
    if (!s->time.isEmpty()) {
        const int first = s->time.first();
        // The same slot delivered again, typically as a second row for the other half-term.
        for (const SessionPtr& e : sessions) {
            if (sameSlotShape(*e, *s) && e->time.contains(first)) {
                // Halves known equally well on both sides are united: a first-half row followed by
                // a second-half row makes the slot run through both. If only the held halves were
                // inferred, the incoming ones replace them; if only the incoming ones were, the
                // held slot stays as it is.
                if (e->halfInferred == s->halfInferred) {
                    e->firstHalf = e->firstHalf || s->firstHalf;
                    e->secondHalf = e->secondHalf || s->secondHalf;
                } else if (e->halfInferred) {
                    e->firstHalf = s->firstHalf;
                    e->secondHalf = s->secondHalf;
                    e->halfInferred = false;
                }
                return false;
            }
        }
        // The periods that continue a slot (periods 3, 4 after 1, 2).
        for (const SessionPtr& e : sessions) {
            // With 1, 2 held, an incoming 3, 4 passes because 2 + 1 == 3, and the slot becomes 1,
            // 2, 3, 4. This runs after the search for duplicates has covered every slot: if 3, 4
            // came first and 1, 2 second, they are held apart, and a repeated 3, 4 must be
            // recognised instead of being joined to 1, 2.
            if (sameSlotShape(*e, *s) && !e->time.isEmpty() && e->time.last() + 1 == first) {
                e->time.append(s->time);
                return false;
            }
        }
    }

    // Uses the course's flag, which this slot may just have set; a location already present is
    // kept.
    if (online == true && !s->location) {
        s->location = kOnline;
    }
    sessions.append(s);
    return true;
}

void Course::completeGrade(const Grade& g)
{
    credit = g.credit;
    grade = g;
    if (!g.online) {
        return;
    }
    for (const SessionPtr& s : sessions) {
        // One slot with a location is enough to leave all the slots and the online flag untouched,
        // though credit and grade have been taken over by then.
        if (s->location) {
            return;
        }
    }
    for (const SessionPtr& s : sessions) {
        s->location = kOnline;
    }
    online = true;
}

void Course::completeExam(const ExamDto& d)
{
    credit = d.credit;
    exams.append(d.exams);
    if (!id) {
        id = d.id;
    }
    // An id the course already had wins over the exam's; either way it is written to every slot,
    // so course and slots agree.
    for (const SessionPtr& s : sessions) {
        s->id = id;
    }
}

QString Course::realId() const
{
    // All courses without an id share this placeholder, so the result cannot tell them apart.
    if (!id) {
        return QStringLiteral("未知");
    }
    return realIdOfCode(*id);
}
