/*
 * Finds a course by id among the stored semesters, or takes one from the caller, and turns it into
 * plain maps and strings for QML. open() builds the object, push() hands it to the navigator and
 * ties its lifetime to the page. The card getters call sessionEntries() and examEntries(), which
 * do the sorting and fill in missing text, and return empty containers when there is no course.
 */
#include "course_detail_page.h"

#include "design/navigator.h"
#include "design/qml_module.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/scholar/course_list/course_brief_format.h"
#include "utils/locator.h"

#include <QJSEngine>
#include <QQuickItem>

#include <algorithm>

namespace {

const QList<Semester>& studentSemesters()
{
    // The function returns a reference, so the fallback list has to be static to outlive the call.
    static const QList<Semester> none;
    const auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    return holder ? holder->value().semesters : none;
}

// Damaged stored data can hold a session without periods: it counts as starting in period 0.
int firstPeriodOf(const Session& s)
{
    return s.time.isEmpty() ? 0 : s.time.first();
}

// An absent text and an empty one both give the placeholder, so a card line is not left blank.
QString orUnknown(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? *text : QStringLiteral("未知");
}

}  // namespace

CourseDetailPage::CourseDetailPage(const std::optional<QString>& id, QObject* parent)
    : CourseDetailPage(_findCourse(id), _findSemester(id), parent)
{
}

CourseDetailPage::CourseDetailPage(CoursePtr course, std::optional<Semester> semester, QObject* parent)
    : QObject(parent), m_course(std::move(course)), m_semester(std::move(semester))
{
}

CoursePtr CourseDetailPage::courseIn(const Semester& semester, const QString& id)
{
    for (const CoursePtr& course : semester.courses.values()) {
        // Null entries and courses without an id are passed over, since stored courses may lack
        // either.
        if (course && course->id && *course->id == id) {
            return course;
        }
    }
    return nullptr;
}

int CourseDetailPage::semesterIndexOfCourse(const QList<Semester>& semesters, const std::optional<QString>& id)
{
    // Turning away an empty id here keeps it from matching a course whose own id is stored as an
    // empty string.
    if (!id || id->isEmpty()) {
        return -1;
    }
    for (qsizetype i = 0; i < semesters.size(); ++i) {
        if (courseIn(semesters.at(i), *id)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CoursePtr CourseDetailPage::_findCourse(const std::optional<QString>& id)
{
    const QList<Semester>& semesters = studentSemesters();
    const int index = semesterIndexOfCourse(semesters, id);
    // An index of 0 or more is returned only when id holds a value, so id is dereferenced only in
    // that case.
    return index < 0 ? nullptr : courseIn(semesters.at(index), *id);
}

std::optional<Semester> CourseDetailPage::_findSemester(const std::optional<QString>& id)
{
    const QList<Semester>& semesters = studentSemesters();
    const int index = semesterIndexOfCourse(semesters, id);
    if (index < 0) {
        return std::nullopt;
    }
    return semesters.at(index);
}

QQuickItem* CourseDetailPage::open(const std::optional<QString>& id)
{
    return push(new CourseDetailPage(id));
}

QQuickItem* CourseDetailPage::open(CoursePtr course, std::optional<Semester> semester)
{
    return push(new CourseDetailPage(std::move(course), std::move(semester)));
}

QQuickItem* CourseDetailPage::push(CourseDetailPage* detail)
{
    // The object has no parent yet while QML already reads it, so ownership is fixed to C++ before
    // the push.
    QJSEngine::setObjectOwnership(detail, QJSEngine::CppOwnership);
    Navigator* nav = Navigator::instance();
    QQuickItem* page = nullptr;
    if (nav && nav->hasStack()) {
        page = nav->push(appPageRoute(QmlModule::url(QStringLiteral("page/scholar/course_detail/CourseDetailPage.qml")),
                                      {{QStringLiteral("detail"), QVariant::fromValue<QObject*>(detail)}}));
    }
    // Reached both without a stack and when the push yields no page; nothing else owns the object
    // then, so it is deleted here.
    if (!page) {
        delete detail;
        return nullptr;
    }
    // From here on the object is destroyed together with the page.
    detail->setParent(page);
    return page;
}

QColor CourseDetailPage::periodColor(int firstPeriod)
{
    // The tests run upwards and each relies on the earlier ones having failed: period 7 passes the
    // checks up to 6 and lands in the 7 to 8 band. Period 0, used for sessions without periods,
    // shares the colour of period 1, and 13 or later takes the last colour.
    if (firstPeriod <= 1) {
        return QColor(0xFFF44336);
    }
    if (firstPeriod <= 5) {
        return QColor(0xFFFFC107);
    }
    if (firstPeriod == 6) {
        return QColor(0xFFA3E800);
    }
    if (firstPeriod <= 8) {
        return QColor(0xFF4CAF50);
    }
    if (firstPeriod <= 10) {
        return QColor(0xFF03A9F4);
    }
    if (firstPeriod <= 12) {
        return QColor(0xFF2600FF);
    }
    return QColor(0xFFC300FF);
}

QList<CourseDetailPage::SessionEntry> CourseDetailPage::sessionEntries(const Course& course, const Semester* semester)
{
    // Sorting works on a copy of the pointers, so the course keeps its own session order, and
    // dropping nulls here lets the comparison dereference freely.
    QList<SessionPtr> sorted;
    for (const SessionPtr& s : course.sessions) {
        if (s) {
            sorted.append(s);
        }
    }
    // Sessions starting in periods 3, 1 and 3 come out as 1, 3, 3, with the two threes in their
    // stored order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SessionPtr& a, const SessionPtr& b) { return firstPeriodOf(*a) < firstPeriodOf(*b); });
    QList<SessionEntry> entries;
    for (const SessionPtr& s : sorted) {
        SessionEntry entry;
        entry.time = s->chineseTime();
        entry.location = orUnknown(s->location);
        entry.color = periodColor(firstPeriodOf(*s));
        // first() and last() need a non-empty list. A session with periods 3, 4, 5 asks for the
        // clock range from 3 to 5.
        if (semester && !s->time.isEmpty()) {
            entry.clock = semester->clockRangeOf(s->time.first(), s->time.last());
        }
        entries.append(entry);
    }
    return entries;
}

QList<CourseDetailPage::ExamEntry> CourseDetailPage::examEntries(const Course& course)
{
    QList<ExamEntry> entries;
    for (const ExamPtr& e : course.exams) {
        if (!e) {
            continue;
        }
        // Any exam type other than midterm sets the flag to false.
        entries.append({e->chineseTime(), orUnknown(e->location), orUnknown(e->seat), e->type == ExamType::midterm});
    }
    return entries;
}

QVariantMap CourseDetailPage::courseCard() const
{
    return m_course ? CourseBriefFormat::toVariant(*m_course) : QVariantMap();
}

QVariantList CourseDetailPage::sessionCards() const
{
    QVariantList cards;
    if (!m_course) {
        return cards;
    }
    // The pointer refers into m_semester and is used only during this call.
    for (const SessionEntry& e : sessionEntries(*m_course, m_semester ? &*m_semester : nullptr)) {
        // An absent clock becomes an empty string, so QML needs just one test for a missing line.
        cards.append(QVariantMap{{QStringLiteral("time"), e.time},
                                 {QStringLiteral("location"), e.location},
                                 {QStringLiteral("color"), e.color},
                                 {QStringLiteral("clock"), e.clock.value_or(QString())}});
    }
    return cards;
}

QVariantList CourseDetailPage::examCards() const
{
    QVariantList cards;
    if (!m_course) {
        return cards;
    }
    for (const ExamEntry& e : examEntries(*m_course)) {
        cards.append(QVariantMap{{QStringLiteral("time"), e.time},
                                 {QStringLiteral("location"), e.location},
                                 {QStringLiteral("seat"), e.seat},
                                 {QStringLiteral("midterm"), e.midterm}});
    }
    return cards;
}

QString CourseDetailPage::courseId() const
{
    return m_course ? m_course->id.value_or(QString()) : QString();
}
