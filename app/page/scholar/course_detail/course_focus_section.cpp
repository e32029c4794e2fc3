/*
 * Supplies the focus figures of one course: total time, number of sessions, the first few rows and
 * a hint about automatic linking. reload() reads the sessions and the setting through the "db"
 * gateway, stores both and then emits changed(); the text getters only format what it stored. A
 * missing gateway or a failed read leaves zero sessions and the setting taken as on.
 */
#include "course_focus_section.h"

#include "database/database_helper.h"
#include "mod/database_mod_ext.h"
#include "mod/focus/focus_engine.h"
#include "model/shared_values.h"
#include "utils/locator.h"

CourseFocusState::CourseFocusState(QObject* parent) : QObject(parent)
{
    // No course id is set yet, so this gives an empty summary but already reads the setting.
    reload();
}

QList<FocusSession> CourseFocusState::sessionsOf(const QList<FocusSession>& all, const QString& courseId)
{
    QList<FocusSession> out;
    // Without this check an empty id would match sessions stored with an empty course id.
    if (courseId.isEmpty()) {
        return out;
    }
    for (const FocusSession& s : all) {
        // Sessions with no focused time are left out, so they do not raise the count either.
        if (s.courseId && *s.courseId == courseId && s.focusedTime > std::chrono::microseconds(0)) {
            out.append(s);
        }
    }
    return out;
}

CourseFocusState::Summary CourseFocusState::summarize(const QList<FocusSession>& sessions)
{
    Summary summary;
    for (const FocusSession& s : sessions) {
        summary.total += s.focusedTime;
    }
    summary.count = int(sessions.size());
    // Takes the head of the list as it comes, so the input must be newest first. Seven sessions
    // give a count and total over all seven, five rows and more set to true; exactly five leave it
    // false.
    summary.newest = sessions.mid(0, 5);
    summary.more = sessions.size() > 5;
    return summary;
}

QList<FocusSession> CourseFocusState::storedSessions(const QString& courseId)
{
    if (courseId.isEmpty()) {
        return {};
    }
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db) {
        return {};
    }
    try {
        return sessionsOf(db->getFocusSessions(), courseId);
    } catch (...) {
        return {};
    }
}

QString CourseFocusState::human(std::chrono::microseconds d)
{
    return focusHuman(d);
}

QString CourseFocusState::startText(const DateTime& startedAt)
{
    const DateTime t = startedAt.toLocal();
    // Only hour and minute are padded to two digits: 7 March, 8:05 reads "3-7 08:05".
    return QStringLiteral("%1-%2 %3:%4")
        .arg(t.month())
        .arg(t.day())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// The hint used to claim the linking was on whatever the setting said; with it off the hint
// now says so, in the running focus page's words.
QString CourseFocusState::hintSecondLine(bool attributeToCourse)
{
    return attributeToCourse ? QStringLiteral("专注自动计入课程是开着的：上课时段里开始的自由专注，结束后会自动算到这门课上。")
                             : QStringLiteral("专注自动计入课程：已关闭（设置 → 专注里可打开）");
}

void CourseFocusState::setCourseId(const QString& id)
{
    // Setting the same id again does not re-read the store; picking up new sessions takes a call
    // to reload().
    if (id == m_courseId) {
        return;
    }
    m_courseId = id;
    reload();
}

void CourseFocusState::reload()
{
    m_summary = summarize(storedSessions(m_courseId));
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    try {
        m_attribute = db ? DatabaseModExt::getFocusAttributeToCourse(*db) : true;
    } catch (...) {
        m_attribute = true;
    }
    // Emitted after both values are set, so listeners never see a new summary beside the old
    // setting.
    emit changed();
}

QString CourseFocusState::total() const
{
    return QStringLiteral("一共专注 ") + human(m_summary.total);
}

QString CourseFocusState::count() const
{
    return QString::number(m_summary.count) + QStringLiteral(" 次");
}

QVariantList CourseFocusState::rows() const
{
    QVariantList out;
    for (const FocusSession& s : m_summary.newest) {
        out.append(QVariantMap{{QStringLiteral("start"), startText(s.startedAt)},
                               {QStringLiteral("time"), human(s.focusedTime)}});
    }
    return out;
}
