// The timetable export flows on a temporary home: the alerts they end in, the file they write
// and what the share helper is handed.
#include "design/desktop_share_sheet.h"
#include "mod/sync/calendar_to_ical.h"
#include "model/exam.h"
#include "model/scholar.h"
#include "page/option/calendar_export.h"
#include "ten_semester_student.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points the home and config folders at a temporary directory, freezes the clock and replaces the
// alert and share handlers with recorders, so a test can run a whole export and then read what the
// user would have seen. All of these are process-wide, which is why TearDown puts back or clears
// each one.
class CalendarExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<QTemporaryDir>();
        // The old values must be read before the two qputenv calls below overwrite them.
        m_oldHome = qgetenv("HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home->filePath(QStringLiteral(".config")).toUtf8());
        Clock::install(&clock);
        // Each alert is stored as title and message joined by a bar, so one string comparison
        // covers both.
        CalendarExport::setAlertHandler([this](const QString& title, const QString& message) {
            alerts.append(title + u'|' + message);
        });
        DesktopShareSheet::setHandler([this](const QStringList& paths, const QString& subject, const QString& text) {
            shared.append({paths, subject});
            messages.append(text);
        });
        scholar.isLoggedIn = true;
        const QList<Semester> ten = ten_semesters::semesters();
        // Two semesters suffice; the second gets a name with a space, which the tests on file
        // names and subjects rely on.
        scholar.semesters = {ten[1], ten[0]};
        scholar.semesters[1].name = QStringLiteral("2015-2016 秋冬");
    }
    void TearDown() override
    {
        // The handlers capture this fixture and the clock is one of its members, so they must be
        // detached before it is destroyed.
        CalendarExport::setAlertHandler({});
        DesktopShareSheet::setHandler(nullptr);
        Clock::install(nullptr);
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    QString documents() const { return home->filePath(QStringLiteral("Documents")); }
    // A folder that does not exist gives an empty list too, so tests can ask without creating it.
    QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files); }

    // Created in SetUp; destroying it removes the directory with the files the exports wrote.
    std::unique_ptr<QTemporaryDir> home;
    ManualClock clock{DateTime::utc(2025, 3, 1, 2, 15, 30)};
    Scholar scholar;
    QStringList alerts;
    // Paths and subject of each share; the text of the same share is at the same index in
    // messages.
    QList<std::pair<QStringList, QString>> shared;
    QStringList messages;

private:
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

// The fixture's clock, 2025-03-01 02:15:30 UTC, in milliseconds since 1970. It forms the last part
// of the exported file names, so changing the clock means changing this too.
const QString kMs = QStringLiteral("1740795330000");

TEST_F(CalendarExportTest, NotSignedInWritesNothing)
{
    scholar.isLoggedIn = false;
    // Downloads exists here, so both possible target folders can be shown to stay empty.
    QDir().mkpath(home->filePath(QStringLiteral("Downloads")));
    QCoro::waitFor(CalendarExport::exportIcsFile(scholar));
    EXPECT_EQ(QCoro::waitFor(CalendarExport::exportIcsToDisk(scholar)), std::nullopt);
    // One alert for each of the two calls, with the same text.
    EXPECT_EQ(alerts, QStringList(2, QStringLiteral("提示|请先登录后再导出课程表")));
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_TRUE(filesIn(documents()).isEmpty());
    EXPECT_TRUE(filesIn(home->filePath(QStringLiteral("Downloads"))).isEmpty());
}

TEST_F(CalendarExportTest, NoSemestersToChoose)
{
    scholar.semesters.clear();
    // waitFor runs the event loop until the coroutine is done, so the alert has been recorded when
    // the next line reads it.
    QCoro::waitFor(CalendarExport::_showSemesterSelectionDialog(scholar));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("提示|没有可导出的课程表数据")});
}

TEST_F(CalendarExportTest, SharingExports)
{
    QCoro::waitFor(CalendarExport::exportIcsFile(scholar));
    QCoro::waitFor(CalendarExport::exportSpecificSemester(scholar, scholar.semesters[1].name));
    QCoro::waitFor(CalendarExport::exportAllSemesters(scholar));
    // The export without a chosen semester takes the current one; its name appears inside the
    // calendar but not in the file name.
    const QString current = scholar.thisSemester().name;
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("成功|课程表已导出，请选择保存位置或分享"),
                                   QStringLiteral("成功|2015-2016 秋冬 课程表已导出"),
                                   QStringLiteral("成功|完整课程表已导出")}));
    ASSERT_EQ(shared.size(), 3);
    // The clock stands still, so the three names share their number and differ only in the part
    // before it. The space in the semester name becomes an underscore here, while subject and
    // calendar name keep it.
    const QStringList names{QStringLiteral("velkaro_schedule_") + kMs + QStringLiteral(".ics"),
                            QStringLiteral("velkaro_2015-2016_秋冬_") + kMs + QStringLiteral(".ics"),
                            QStringLiteral("velkaro_all_semesters_") + kMs + QStringLiteral(".ics")};
    const QStringList subjects{QStringLiteral("岚大课程表"), QStringLiteral("岚大课程表-2015-2016 秋冬"),
                               QStringLiteral("岚大课程表-完整版")};
    // The message goes with the file, where the share sheet shows it.
    EXPECT_EQ(messages, (QStringList{QStringLiteral("从 Miravet 导出的课程表文件，可导入到其他日历应用中使用。"),
                                     QStringLiteral("从 Miravet 导出的 2015-2016 秋冬 课程表文件。"),
                                     QStringLiteral("从 Miravet 导出的完整课程表文件，包含所有学期。")}));
    const QStringList calendarNames{QStringLiteral("岚大课程表-") + current, QStringLiteral("岚大课程表-2015-2016 秋冬"),
                                    QStringLiteral("课程表-完整版")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each export hands over a single path, in the documents folder of the temporary home.
        EXPECT_EQ(shared[i].first, QStringList{documents() + u'/' + names[i]});
        EXPECT_EQ(shared[i].second, subjects[i]);
        QFile file(shared[i].first.value(0));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The newlines on both sides make this match a complete line, so a longer calendar name
        // would fail.
        EXPECT_TRUE(text.contains(QStringLiteral("\nX-WR-CALNAME:") + calendarNames[i] + u'\n'));
        EXPECT_TRUE(text.endsWith(QStringLiteral("END:VCALENDAR\n")));
    }
}

TEST_F(CalendarExportTest, ToDownloadsElseDocuments)
{
    // No Downloads folder: Documents.
    std::optional<IcsFileExport> written = QCoro::waitFor(CalendarExport::exportIcsToDisk(scholar));
    const QString inDocuments = documents() + QStringLiteral("/miravet_schedule_") + kMs + QStringLiteral(".ics");
    EXPECT_EQ(written, (IcsFileExport{inDocuments, 0}));
    ASSERT_TRUE(QFile::exists(inDocuments));
    QDir().mkpath(home->filePath(QStringLiteral("Downloads")));
    // The folder is chosen anew on each call: once Downloads exists, the same file name goes
    // there.
    written = QCoro::waitFor(CalendarExport::exportIcsToDisk(scholar));
    const QString inDownloads = home->filePath(QStringLiteral("Downloads/miravet_schedule_")) + kMs + QStringLiteral(".ics");
    EXPECT_EQ(written, (IcsFileExport{inDownloads, 0}));
    EXPECT_TRUE(QFile::exists(inDownloads));
    // A successful export to disk reports through its return value alone, without an alert or a
    // share.
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(shared.isEmpty());
}

// A semester whose exams the academic system lists partly by exam-week day: the midterm of 高等数学
// on "第2天" and the final of 大学物理 "待定" have no calendar date (the model keeps them on 1970
// placeholders), only the final of 高等数学 has one.
Semester semesterWithUndatedExams()
{
    Semester semester(QStringLiteral("2024-2025 春夏"));
    // One record describes two exams: the keys beginning with qz hold the midterm, the others the
    // final. The midterm comes first in the parsed list.
    const Json math = {{"kssj", "2025年06月20日(14:00-16:00)"}, {"jsmc", "松涛南7-101"}, {"zwxh", "12"},
                       {"qzkssj", "第2天(08:00-10:00)"}, {"qzjsmc", "松涛南7-102"}, {"qzzwxh", "3"}};
    const Json physics = {{"kssj", "待定"}, {"jsmc", "松涛南7-103"}};
    semester.exams = Exam::parseExamsFromPmek(math, QStringLiteral("MATH101"), QStringLiteral("高等数学"))
                     + Exam::parseExamsFromPmek(physics, QStringLiteral("PHYS101"), QStringLiteral("大学物理"));
    return semester;
}

TEST_F(CalendarExportTest, ExamsWithoutADateAreLeftOutAndCounted)
{
    scholar.semesters = {semesterWithUndatedExams()};
    // Two exams from the first record and one from the second. Without this check, an exam lost in
    // parsing could pass for one left out by the export.
    ASSERT_EQ(scholar.semesters[0].exams.size(), 3);
    QDir().mkpath(home->filePath(QStringLiteral("Downloads")));

    QCoro::waitFor(CalendarExport::exportIcsFile(scholar));
    QCoro::waitFor(CalendarExport::exportAllSemesters(scholar));
    const std::optional<IcsFileExport> saved = QCoro::waitFor(CalendarExport::exportIcsToDisk(scholar));

    // Two exams lack a date, the midterm of the first course and the final of the second. The note
    // follows the usual success message on a line of its own.
    const QString leftOut = QStringLiteral("另有 2 场考试还没有具体日期，未导出");
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("成功|课程表已导出，请选择保存位置或分享\n") + leftOut,
                                   QStringLiteral("成功|完整课程表已导出\n") + leftOut}));
    ASSERT_TRUE(saved);
    // The export to disk shows no alert, so it returns the count and leaves it to the caller to
    // build the note from it.
    EXPECT_EQ(saved->undatedExams, 2);
    EXPECT_EQ(CalendarExport::undatedExamsNote(saved->undatedExams), leftOut);
    ASSERT_EQ(shared.size(), 2);
    // The two shared files and the saved one must meet the same checks.
    for (const QString& path : {shared[0].first.value(0), shared[1].first.value(0), saved->path}) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The dated final alone, on its own day; nothing lands in 1970.
        EXPECT_EQ(text.count(QStringLiteral("BEGIN:VEVENT\n")), 1);
        // The start is written as 14:00 with the Shanghai zone named, matching the time in the
        // record.
        EXPECT_TRUE(text.contains(QStringLiteral("\nDTSTART;TZID=Asia/Shanghai:20250620T140000\n")));
        // The doubled backslash stands for a literal backslash and n in the file, which is how
        // iCalendar writes a line break inside a text value.
        EXPECT_TRUE(text.contains(QStringLiteral("\nDESCRIPTION:高等数学 - 期末考试\\n座位号：12\n")));
        EXPECT_FALSE(text.contains(QStringLiteral(":1970")));
        EXPECT_FALSE(text.contains(QStringLiteral("大学物理")));
    }

    // Nothing without a date: the messages stand as they always read.
    alerts.clear();
    Semester dated = semesterWithUndatedExams();
    // Index 1 is the dated final, since the midterm comes first.
    dated.exams = {dated.exams.at(1)};
    scholar.semesters = {dated};
    QCoro::waitFor(CalendarExport::exportIcsFile(scholar));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("成功|课程表已导出，请选择保存位置或分享")});
    EXPECT_EQ(QCoro::waitFor(CalendarExport::exportIcsToDisk(scholar)).value_or(IcsFileExport{}).undatedExams, 0);
    EXPECT_TRUE(CalendarExport::undatedExamsNote(0).isEmpty());
}

TEST_F(CalendarExportTest, UnwritableFolderEndsInTheErrorAlert)
{
    // Documents is a file, so nothing can be written under it.
    QFile blocker(documents());
    // Opening for writing creates the file, so its name is taken and no folder can be made there.
    // Downloads does not exist in this test, so the export to disk also ends up at this path.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(QCoro::waitFor(CalendarExport::exportIcsToDisk(scholar)), std::nullopt);
    QCoro::waitFor(CalendarExport::exportAllSemesters(scholar));
    ASSERT_EQ(alerts.size(), 2);
    for (const QString& alert : alerts) {
        // Only the fixed beginning is compared, leaving the rest of the message open.
        EXPECT_TRUE(alert.startsWith(QStringLiteral("错误|导出失败: "))) << alert.toStdString();
    }
    // A failed write must not reach the share helper, which would otherwise be handed a path
    // without a file.
    EXPECT_TRUE(shared.isEmpty());
}

}  // namespace
