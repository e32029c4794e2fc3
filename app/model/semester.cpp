/*
 * Files fetched sessions, grades and exams, merges one semester into another, lays out the
 * half-term timetables and converts everything to and from the stored JSON. The filing methods
 * share one path: the record goes to a flat list and to the course found under semester key plus
 * course name, which is created when absent. Filing neither sorts nor recomputes, so calculateGPA
 * and sortExams belong after the last record. Merging compares records by a few identifying fields
 * and ends by recomputing the GPA itself. Reading back drops unusable elements one at a time, so a
 * damaged record still yields a semester.
 */
#include "model/semester.h"

#include "model/exam_dto.h"
#include "model/json_fields.h"
#include "model/model_log.h"
#include "utils/clock.h"
#include "utils/gpa_helper.h"

#include <algorithm>

using namespace jsonfields;

namespace {

const QString kLogModule = QStringLiteral("本地学期缓存");

// The numbers are joined in the order they are held, so {3,4} and {4,3} give different keys. The
// comma keeps {1,2} apart from {12}.
QString periodsKey(const QList<int>& time)
{
    QStringList parts;
    for (int p : time) {
        parts.append(QString::number(p));
    }
    return parts.join(QLatin1Char(','));
}

// Nothing but id, type and start is compared, so an exam whose end has moved is still the same
// one. The emptiness tests must stand before first(), which may not be called on an empty list; an
// exam without times therefore equals no other.
bool sameExam(const Exam& a, const Exam& b)
{
    return a.id == b.id && a.type == b.type && !a.time.isEmpty() && !b.time.isEmpty()
        && a.time.first() == b.time.first();
}

// Half-term and week parity take no part in the comparison; the periods must agree in order as
// well as in number.
bool sameSession(const Session& a, const Session& b)
{
    return a.id == b.id && a.day == b.day && periodsKey(a.time) == periodsKey(b.time) && a.location == b.location;
}

// Local midnight of a date as the stored form writes it, the same in every zone.
QString dateText(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000");
}

std::optional<QDate> semesterDateOf(const Json& value)
{
    const auto dt = asDateTime(value);
    if (!dt) {
        return std::nullopt;
    }
    return dt->date();
}

// Reads the elements of a stored list one by one; an element that throws is skipped and logged.
template <class Fn>
void eachStoredElement(const Json& value, const QString& operation, Fn&& fn)
{
    const auto list = asDynamicList(value);
    if (!list) {
        return;
    }
    for (const Json& element : *list) {
        const auto map = asStringMap(element);
        // An element that is not an object is passed over without a log entry; a warning is
        // written only when fn throws.
        if (!map) {
            continue;
        }
        try {
            fn(*map);
        } catch (const std::exception& error) {
            recordModelWarning(kLogModule, operation, error);
        }
    }
}

}  // namespace

// The sixteen clock slots start empty, so a semester without a calendar already has a table for
// periods 0 to 15, each of them without a time.
Semester::Semester(QString semesterName)
    : name(std::move(semesterName)), sessionToTime(16), dayOfWeekToDays(emptyDayTables())
{
}

// The innermost level has eight lists so that Qt's weekday numbers, 1 for Monday to 7 for Sunday,
// index it directly.
Semester::DayTables Semester::emptyDayTables()
{
    return DayTables(2, QList<QList<QList<QDate>>>(2, QList<QList<QDate>>(8)));
}

// For a course already known, completeSession decides: the session joins the flat list only when
// it returns true. The first session of a course is listed without that question.
void Semester::addSession(const SessionPtr& session, const QString& semesterKey, bool graduate)
{
    invalidatePeriodsCache();
    const QString key = semesterKey + session->name;
    if (const CoursePtr course = courses.value(key)) {
        if (course->completeSession(session)) {
            sessions.append(session);
        }
        return;
    }
    sessions.append(session);
    // The graduate flag only picks the factory for a new course; it has no effect once a course
    // stands under the key.
    courses.insert(key, std::make_shared<Course>(graduate ? Course::fromGrsSession(session)
                                                          : Course::fromUgrsSessionWithoutID(session)));
}

// Unlike a session, a grade is listed unconditionally, so filing the same one twice leaves two
// entries. The figures in gpa and credits stay as they were until calculateGPA runs.
void Semester::addGradeWithSemester(const Grade& grade, const QString& semesterKey, bool graduate)
{
    invalidatePeriodsCache();
    grades.append(grade);
    const QString key = semesterKey + grade.name;
    if (const CoursePtr course = courses.value(key)) {
        course->completeGrade(grade);
        return;
    }
    courses.insert(key, std::make_shared<Course>(graduate ? Course::fromGrsGrade(grade) : Course::fromUgrsGrade(grade)));
}

void Semester::addExamWithSemester(const ExamDto& dto, const QString& semesterKey)
{
    invalidatePeriodsCache();
    // One dto can carry several exams; all of them are appended here, while the course receives
    // the dto as a whole.
    exams.append(dto.exams);
    const QString key = semesterKey + dto.name;
    if (const CoursePtr course = courses.value(key)) {
        course->completeExam(dto);
        return;
    }
    courses.insert(key, std::make_shared<Course>(Course::fromExam(dto)));
}

void Semester::calculateGPA()
{
    const GpaResult r = GpaHelper::calculateGpa(grades);
    gpa = r.item1;
    credits = r.item2;
    // The stable sort keeps grades of equal points in the order they were filed. The periods cache
    // can stay, because the calendar periods are built from classes and exams, not from grades.
    std::stable_sort(grades.begin(), grades.end(),
                     [](const Grade& a, const Grade& b) { return a.hundredPoint > b.hundredPoint; });
}

void Semester::sortExams()
{
    invalidatePeriodsCache();
    std::stable_sort(exams.begin(), exams.end(), [](const ExamPtr& a, const ExamPtr& b) {
        // Every exam held here has a start; an empty one (never filed) sorts first.
        if (a->time.isEmpty() || b->time.isEmpty()) {
            // Two exams without times must compare as equal here, since the sort needs a strict
            // order. The test also keeps first() below from being called on an empty list.
            return a->time.isEmpty() && !b->time.isEmpty();
        }
        return a->time.first() < b->time.first();
    });
}

// Courses and flat lists are merged in separate passes, because after reading from storage they
// hold separate objects and neither can stand in for the other. Sessions, exams and courses taken
// over are shared with the other semester, not copied, so a later change to one shows in both.
void Semester::mergePartialFrom(const Semester& other)
{
    invalidatePeriodsCache();

    for (const QString& key : other.courses.keys()) {
        const CoursePtr c = other.courses.value(key);
        CoursePtr match;
        for (const CoursePtr& m : courses.values()) {
            // The first course that fits by id or by name wins, even if a later one would fit by
            // id. Testing c->id first keeps two courses without an id from matching on that alone;
            // they can still match by name. Comparing ids and names instead of map keys also finds
            // a course filed under a different semester key.
            if ((c->id && m->id == c->id) || m->name == c->name) {
                match = m;
                break;
            }
        }
        if (!match) {
            courses.insert(key, c);
            continue;
        }
        for (const SessionPtr& s : c->sessions) {
            // The result is ignored because the flat session list is merged on its own further
            // down.
            match->completeSession(s);
        }
        if (c->grade) {
            match->completeGrade(*c->grade);
        }
        for (const ExamPtr& e : c->exams) {
            const bool known = std::any_of(match->exams.begin(), match->exams.end(),
                                           [&](const ExamPtr& x) { return sameExam(*x, *e); });
            if (!known) {
                match->exams.append(e);
            }
        }
    }

    for (const SessionPtr& s : other.sessions) {
        const bool known = std::any_of(sessions.begin(), sessions.end(),
                                       [&](const SessionPtr& t) { return sameSession(*t, *s); });
        if (!known) {
            sessions.append(s);
        }
    }
    for (const Grade& g : other.grades) {
        const bool known = std::any_of(grades.begin(), grades.end(), [&](const Grade& t) {
            // Both the id and the original mark must agree. A grade with a known id but another
            // mark is therefore added beside the old one, and both enter the GPA calculation.
            return t.id == g.id && t.original == g.original;
        });
        if (!known) {
            grades.append(g);
        }
    }
    for (const ExamPtr& e : other.exams) {
        const bool known =
            std::any_of(exams.begin(), exams.end(), [&](const ExamPtr& t) { return sameExam(*t, *e); });
        if (!known) {
            exams.append(e);
        }
    }
    // Appended grades stand at the end of the list until this call, which sorts them in besides
    // renewing the figures. Appended exams keep their place at the end; ordering them is left to
    // sortExams.
    calculateGPA();
}

QStringList carryOverTimetablesFrom(QList<Semester>& newSemesters, const QList<Semester>& oldSemesters)
{
    // The map points into oldSemesters, so that list must not change while the loop below runs.
    QHash<QString, const Semester*> oldByName;
    for (const Semester& o : oldSemesters) {
        oldByName.insert(o.name, &o);  // a later namesake counts
    }
    QStringList carried;
    for (Semester& n : newSemesters) {
        const Semester* o = oldByName.value(n.name);
        // The whole old semester is merged, not just its sessions. A new semester with 0 sessions
        // and 5 grades whose namesake has 12 sessions gets those 12, plus the old courses, exams
        // and grades it lacks. A single fetched session is enough to leave the new semester
        // untouched.
        if (o && !o->sessions.isEmpty() && n.sessions.isEmpty()) {
            n.mergePartialFrom(*o);
            carried.append(n.name);
        }
    }
    return carried;
}

// Sums over the courses, graded or not, so the result can differ from the member credits, which
// comes from the grades alone.
double Semester::courseCredit() const
{
    double sum = 0.0;
    for (const CoursePtr& c : courses.values()) {
        sum += c->credit;
    }
    return sum;
}

// Goes by position: in "2024-2025秋冬" the years fill indexes 0 to 8, so index 9 is 秋 and index 10
// is 冬. Eleven characters are the least that hold both.
QString Semester::firstHalfName() const
{
    return name.size() >= 11 ? name.mid(9, 1) : QString();
}

QString Semester::secondHalfName() const
{
    return name.size() >= 11 ? name.mid(10, 1) : QString();
}

namespace {

// A session with its own week list needs at least three weeks to appear: a list of two weeks stays
// out, one of three is in. Unconfirmed sessions stay out in either case.
bool inHalfTimetable(const Session& s, bool second)
{
    return (second ? s.secondHalf : s.firstHalf) && s.confirmed
        && (!s.customRepeat || s.customRepeatWeeks.size() >= 3);
}

}  // namespace

// The weekday number is the index, hence eight columns. Within a day the sessions keep the order
// of the flat list, not that of their periods, and one that runs in both halves appears in both
// timetables.
QList<QList<SessionPtr>> Semester::halfTimetable(bool second) const
{
    QList<QList<SessionPtr>> byDay(8);
    for (const SessionPtr& s : sessions) {
        // A weekday outside the week (damaged data) has no column to stand in.
        if (inHalfTimetable(*s, second) && s->day >= 0 && s->day <= 7) {
            byDay[s->day].append(s);
        }
    }
    return byDay;
}

QList<QList<SessionPtr>> Semester::firstHalfTimetable() const
{
    return halfTimetable(false);
}

QList<QList<SessionPtr>> Semester::secondHalfTimetable() const
{
    return halfTimetable(true);
}

// Counts periods over a pair of weeks, one odd and one even: two periods held every week give 2 ×
// 2 = 4, the same two in odd weeks only give 2. The result is thus twice the weekly average.
double Semester::halfSessionCount(bool second) const
{
    double sum = 0.0;
    for (const SessionPtr& s : sessions) {
        if (inHalfTimetable(*s, second)) {
            sum += static_cast<double>(s->time.size()) * ((s->oddWeek ? 1 : 0) + (s->evenWeek ? 1 : 0));
        }
    }
    return sum;
}

double Semester::firstHalfSessionCount() const
{
    return halfSessionCount(false);
}

double Semester::secondHalfSessionCount() const
{
    return halfSessionCount(true);
}

// A session that stands both in its course and in the flat list is written twice, which is why the
// two are separate objects after reading. The cached periods are not stored, as they can be
// rebuilt.
Json Semester::toJson() const
{
    Json j = Json::object();
    j["name"] = textValue(name);

    Json courseMap = Json::object();
    for (const QString& key : courses.keys()) {
        courseMap[toStdString(key)] = courses.value(key)->toJson();
    }
    j["courses"] = courseMap;

    Json examList = Json::array();
    for (const ExamPtr& e : exams) {
        examList.push_back(e->toJson());
    }
    j["exams"] = examList;

    Json sessionList = Json::array();
    for (const SessionPtr& s : sessions) {
        sessionList.push_back(s->toJson());
    }
    j["sessions"] = sessionList;

    Json gradeList = Json::array();
    for (const Grade& g : grades) {
        gradeList.push_back(g.toJson());
    }
    j["grades"] = gradeList;

    Json gpaList = Json::array();
    for (double v : gpa) {
        gpaList.push_back(v);
    }
    j["gpa"] = gpaList;
    j["credits"] = credits;

    Json clockTable = Json::array();
    for (const auto& slot : sessionToTime) {
        Json minutes = Json::array();
        for (const auto& m : slot) {
            // Clock times are stored as minutes from midnight, 08:00 as 480.
            minutes.push_back(m.count());
        }
        clockTable.push_back(minutes);
    }
    j["sessionToTime"] = clockTable;

    Json halves = Json::array();
    // Empty slots are written too, because a date's half-term, parity and weekday are known only
    // from its position in the nested arrays.
    for (const auto& half : dayOfWeekToDays) {
        Json parities = Json::array();
        for (const auto& parity : half) {
            Json days = Json::array();
            for (const auto& dates : parity) {
                Json list = Json::array();
                for (const QDate& d : dates) {
                    list.push_back(toStdString(dateText(d)));
                }
                days.push_back(list);
            }
            parities.push_back(days);
        }
        halves.push_back(parities);
    }
    j["dayOfWeekToDays"] = halves;

    Json holidayMap = Json::object();
    for (auto it = holidays.cbegin(); it != holidays.cend(); ++it) {
        holidayMap[toStdString(dateText(it.key()))] = toStdString(it.value());
    }
    j["holidays"] = holidayMap;

    Json exchangeMap = Json::object();
    for (auto it = exchanges.cbegin(); it != exchanges.cend(); ++it) {
        exchangeMap[toStdString(dateText(it.key()))] = toStdString(dateText(it.value()));
    }
    j["exchanges"] = exchangeMap;
    return j;
}

Semester Semester::fromJson(const Json& map)
{
    // A record without a name is named after the current time. Other missing members keep the
    // defaults set by the constructor or the field.
    Semester s(text(map, "name").value_or(Clock::now().toIso8601String()));

    if (const auto courseMap = asStringMap(member(map, "courses"))) {
        for (auto it = courseMap->begin(); it != courseMap->end(); ++it) {
            const auto value = asStringMap(it.value());
            if (!value) {
                continue;
            }
            try {
                s.courses.insert(toQString(it.key()), std::make_shared<Course>(Course::fromJson(*value)));
            } catch (const std::exception& error) {
                recordModelWarning(kLogModule, QStringLiteral("parseCourse"), error);
            }
        }
    }
    eachStoredElement(member(map, "exams"), QStringLiteral("parseExam"), [&](const Json& e) {
        Exam exam = Exam::fromJson(e);
        // An exam needs a start and an end; with fewer than two times it is dropped, so the exams
        // read here can be sorted and compared by their start.
        if (exam.time.size() >= 2) {
            s.exams.append(std::make_shared<Exam>(std::move(exam)));
        }
    });
    eachStoredElement(member(map, "sessions"), QStringLiteral("parseSession"), [&](const Json& e) {
        Session session = Session::fromJson(e);
        if (!session.time.isEmpty()) {
            s.sessions.append(makeSession(std::move(session)));
        }
    });
    eachStoredElement(member(map, "grades"), QStringLiteral("parseGrade"), [&](const Json& e) {
        Grade grade = Grade::fromJson(e);
        // Merging recognises a grade by its id, so one without an id is not kept.
        if (!grade.id.isEmpty()) {
            s.grades.append(std::move(grade));
        }
    });

    if (const auto list = asDynamicList(member(map, "gpa"))) {
        QList<double> figures;
        for (const Json& e : *list) {
            if (const auto v = asDouble(e)) {
                figures.append(*v);
            }
        }
        // Older records kept three figures, without the legacy four-point one.
        if (figures.size() == 3) {
            // The zero goes in at index 2 and moves the last figure to index 3: {4.5, 4.0, 88}
            // becomes {4.5, 4.0, 0.0, 88}.
            figures.insert(2, 0.0);
        }
        // Any other count resets all the figures, so gpa holds four entries whatever was stored.
        s.gpa = figures.size() == 4 ? figures : QList<double>{0.0, 0.0, 0.0, 0.0};
    }
    s.credits = real(map, "credits").value_or(0.0);

    // An empty stored table is ignored, which keeps the sixteen empty slots of the constructor.
    if (const auto list = asDynamicList(member(map, "sessionToTime")); list && !list->empty()) {
        ClockTable table;
        for (const Json& slot : *list) {
            QList<std::chrono::minutes> times;
            if (slot.is_array()) {
                for (const Json& e : slot) {
                    if (const auto n = asInt(e)) {
                        times.append(std::chrono::minutes(*n));
                    }
                }
            }
            // A slot that is not an array is still added, as an empty one. Without it every later
            // period would move down one index and show the wrong time.
            table.append(times);
        }
        s.sessionToTime = table;
    }

    if (const auto halves = asDynamicList(member(map, "dayOfWeekToDays")); halves && halves->size() == 2) {
        // The stored tables always have 2 × 2 × 8 slots; a damaged shape is fitted to it
        // (missing slots empty, extra ones dropped) so the period builder can index safely.
        DayTables tables = emptyDayTables();
        for (int h = 0; h < 2; ++h) {
            const Json& half = (*halves)[static_cast<std::size_t>(h)];
            if (!half.is_array()) {
                continue;
            }
            for (int p = 0; p < 2 && p < static_cast<int>(half.size()); ++p) {
                const Json& parity = half[static_cast<std::size_t>(p)];
                if (!parity.is_array()) {
                    continue;
                }
                for (int d = 0; d < 8 && d < static_cast<int>(parity.size()); ++d) {
                    const Json& dates = parity[static_cast<std::size_t>(d)];
                    if (!dates.is_array()) {
                        continue;
                    }
                    for (const Json& e : dates) {
                        if (const auto date = semesterDateOf(e)) {
                            // Dates keep their stored order; firstDay and lastDay rely on it being
                            // ascending.
                            tables[h][p][d].append(*date);
                        }
                    }
                }
            }
        }
        s.dayOfWeekToDays = tables;
    }

    if (const auto holidayMap = asStringMap(member(map, "holidays"))) {
        for (auto it = holidayMap->begin(); it != holidayMap->end(); ++it) {
            const auto date = semesterDateOf(Json(it.key()));
            const auto name = asString(it.value());
            if (date && name) {
                s.holidays.insert(*date, *name);
            }
        }
    }
    if (const auto exchangeMap = asStringMap(member(map, "exchanges"))) {
        for (auto it = exchangeMap->begin(); it != exchangeMap->end(); ++it) {
            const auto from = semesterDateOf(Json(it.key()));
            const auto to = semesterDateOf(it.value());
            if (from && to) {
                // No reverse entry is made here: addKvuCalendar enters each exchange in both
                // directions, and both are stored.
                s.exchanges.insert(*from, *to);
            }
        }
    }
    return s;
}
