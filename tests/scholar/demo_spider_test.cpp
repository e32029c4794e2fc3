// The demo account: its provider's pauses and sample data, and the whole road end to end: sign
// in, refresh, save into box files, restart in a second process and restore.

#include "../common/test_time_scale.h"
#include "scholar_test_support.h"

#include "common/test_support.h"

#include "http/mock_spider.h"
#include "mod/login_criteria.h"
#include "model/scholar.h"
#include "services/diagnostic_log_service.h"

#include <QCoroTask>
#include <QProcess>

#include <gtest/gtest.h>

#include <set>

namespace {

// Turns the semesters into JSON so that two lists can be compared by their full content with one
// comparison.
Json semestersJson(const QList<Semester>& list)
{
    Json out = Json::array();
    for (const Semester& s : list) {
        out.push_back(s.toJson());
    }
    return out;
}

}  // namespace

// Time is moved by hand, so the pauses are measured to the millisecond without waiting: the task
// is still open at 3999 ms and done at 4000 ms, then likewise at 1999 and 2000 ms for the refresh.
TEST(MockSpider, SignInTakesFourSecondsAndTheRefreshTwo)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    Clock::install(&clock);
    TimerSource::install(&timers);

    MockSpider spider(MockSpider::demoUsername(), QString());
    // The task runs up to its first pause as soon as it is called, which is why time can be
    // advanced before anything awaits it.
    auto login = spider.login();
    timers.advance(std::chrono::milliseconds(3999));
    EXPECT_FALSE(login.isReady());
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(login.isReady());
    const LoginResult result = await(std::move(login));
    EXPECT_EQ(result, (LoginResult{std::nullopt, std::nullopt}));
    EXPECT_TRUE(LoginCriteria::succeeded(result));

    int progressCalls = 0;
    auto refresh = spider.getEverything([&](const RefreshResult&) { ++progressCalls; });
    timers.advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(refresh.isReady());
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(refresh.isReady());
    // One entry per fetched module, seven in all, and none carries a failure text. The progress
    // callback is not used by this provider, hence the zero below.
    EXPECT_EQ(await(std::move(refresh)).item2, QList<FailureText>(7, std::nullopt));
    EXPECT_EQ(progressCalls, 0);

    // Both are locals of this test, so they must be uninstalled before they go out of scope or
    // later tests would reach destroyed objects.
    TimerSource::install(nullptr);
    Clock::install(nullptr);
}

TEST(MockSpider, SampleDataHasItsShapeAndIsDecodedAfreshEveryTime)
{
    RefreshResult first = MockSpider::sampleResult();
    ASSERT_EQ(first.item3.size(), 1);
    const Semester& semester = first.item3.first();
    EXPECT_EQ(semester.name, QStringLiteral("2024-2025春夏"));
    EXPECT_EQ(semester.courses.size(), 12);
    EXPECT_EQ(semester.exams.size(), 9);
    EXPECT_EQ(semester.sessions.size(), 17);
    EXPECT_EQ(semester.grades.size(), 10);
    EXPECT_EQ(semester.holidays.size(), 3);
    EXPECT_TRUE(semester.hasCalendar());
    EXPECT_EQ(first.item4.size(), 12);
    EXPECT_EQ(first.item5, (QList<double>{4.631297709923665, 131.0}));
    EXPECT_EQ(first.item7.size(), 10);
    EXPECT_EQ(first.item1, (LoginResult{std::nullopt, std::nullopt}));

    // The retaken course: one id, two scores.
    std::map<QString, QList<int>> scoresById;
    for (const Grade& g : first.item4) {
        // Scores are appended in the order of the records, so the expected 83 then 95 also fixes
        // which of the two comes first.
        scoresById[g.id].append(g.hundredPoint);
    }
    EXPECT_EQ(scoresById[QStringLiteral("(2024-2025-2)-211G0280-0099160-1")], (QList<int>{83, 95}));

    // Edits to what one refresh returned never reach the next.
    first.item3.first().sessions.clear();
    first.item4.clear();
    // Decoded after the first result was emptied: data shared between results would show up here
    // as missing sessions or grades. Comparing the second with the third shows that decoding gives
    // the same semesters again.
    const RefreshResult second = MockSpider::sampleResult();
    const RefreshResult third = MockSpider::sampleResult();
    EXPECT_EQ(second.item3.first().sessions.size(), 17);
    EXPECT_EQ(semestersJson(second.item3), semestersJson(third.item3));
    EXPECT_EQ(second.item4.size(), 12);
}

// The record is filled and saved in this process, then read back by a separate one, so nothing can
// survive through memory. Both sides describe the content as JSON, which is compared part by part.
TEST(DemoEndToEnd, SignInRefreshAndRestartRestoreTheSameRecord)
{
    ScratchDir dir;
    const QString boxes = dir.file(QStringLiteral("boxes"));
    const QString logs = dir.file(QStringLiteral("logs"));
    TestLog log(logs);
    TestLocks locks(dir.file(QStringLiteral("locks")));
    FastTimers fast(40);  // the demo's 4 s and 2 s pauses take 100 ms and 50 ms

    // Declared outside the block below because it must outlive the database and the student
    // record, which are both gone before the second process starts.
    Json before;
    {
        TestDatabase database(boxes);
        Scholar scholar;
        // The record only borrows the database helper. The database is declared first and
        // therefore destroyed after the record that points to it.
        scholar.db = &database.helper();
        scholar.username = MockSpider::demoUsername();
        scholar.password = QStringLiteral("随便");

        EXPECT_EQ(await(scholar.login()), (LoginResult{std::nullopt, std::nullopt}));
        ASSERT_TRUE(scholar.isLoggedIn);
        // The user name alone leads to the demo provider; the password is an arbitrary text.
        ASSERT_NE(dynamic_cast<MockSpider*>(scholar.spider.get()), nullptr);

        // Each progress report overwrites the one before, so what remains after the refresh is the
        // last state of the seven modules.
        QList<ModuleFetchStatus> finalStatuses;
        const auto result = await(scholar.refresh(
            RefreshOrigin::foreground, {}, [&](const QList<ModuleFetchStatus>& s) { finalStatuses = s; }));
        EXPECT_EQ(result, QList<FailureText>(7, std::nullopt));
        ASSERT_EQ(finalStatuses.size(), 7);
        for (const ModuleFetchStatus& status : finalStatuses) {
            EXPECT_EQ(status.state, FetchModuleState::success) << status.label.toStdString();
        }

        // Applied: the semester, the grades under their keys (the retaken course once), homework.
        ASSERT_EQ(scholar.semesters.size(), 1);
        EXPECT_EQ(scholar.todos.size(), 10);
        EXPECT_EQ(scholar.grades.value(QStringLiteral("211G0280")).size(), 2);
        EXPECT_FALSE(scholar.periods().isEmpty());
        // Practice credits as a student's account shows them, summed from the sample records.
        EXPECT_TRUE(scholar.isPracticeScoresGet);
        // Exact comparison works for these sums because 1.0, 4.0 and 0.5 are represented exactly
        // as doubles.
        EXPECT_EQ(scholar.pt2, 1.0);
        EXPECT_EQ(scholar.pt3, 4.0);
        EXPECT_EQ(scholar.pt4, 0.5);
        EXPECT_EQ(scholar.practiceScoreItems.size(), 4);
        // Taken while the record is still complete, as the reference for the restored content.
        before = academicContent(scholar);

        // The other process reads the same two folders, so log lines still held in memory must be
        // written and the box files closed before it starts.
        DiagnosticLogService::instance().flush();
        database.close();
    }

    QProcess probe;
    // The program's path is fixed at build time; it gets the box folder and the log folder as its
    // arguments, in that order.
    probe.start(QStringLiteral(MIRAVET_RESTART_PROBE), {boxes, logs});
    ASSERT_TRUE(probe.waitForFinished(stateWaitMs()));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // The probe must print one JSON document and nothing else on standard output, or parsing
    // fails. Its error output is kept for the exit code message above.
    const Json restored = Json::parse(probe.readAllStandardOutput().trimmed().toStdString());

    EXPECT_TRUE(restored.at("isLoggedIn").get<bool>());
    const Json after = restored.at("content");
    // Comparing the parts one at a time lets a failure name the part that differs.
    for (const char* part : {"semesters", "grades", "gpa", "aboardGpa", "credit", "majorGpaAndCredit", "todos",
                             "periods"}) {
        EXPECT_EQ(after.at(part), before.at(part)) << part;
    }

    // The log the restarted program reads holds two runs, the sign-in and the refresh; each has
    // its start and finish, and every line between them carries the run's id.
    const auto lines = parseLogLines(toQString(restored.at("log").get<std::string>()));
    std::vector<QString> runIds;
    // Holds the id of the run being read and is empty between runs. For a start with id A, it
    // becomes A, the following lines must carry A, and the finish with A clears it; the next line
    // must then be another start. A start without an id leaves it empty, so the line after it
    // fails.
    QString open;
    for (const LogLine& line : lines) {
        const bool isStart = line.value("module") == QStringLiteral("refresh") &&
                             line.value("operation") == QStringLiteral("start");
        const bool isFinish = line.value("module") == QStringLiteral("refresh") &&
                              line.value("operation") == QStringLiteral("finish");
        if (isStart) {
            EXPECT_TRUE(open.isEmpty()) << "runs overlap";
            open = line.value("refreshId");
            runIds.push_back(open);
            // The start line supplies the id itself, so checking it against that id would prove
            // nothing.
            continue;
        }
        EXPECT_FALSE(open.isEmpty()) << "a line outside any run: " << line.value("operation").toStdString();
        EXPECT_EQ(line.value("refreshId"), open) << line.value("module").toStdString() << " "
                                                 << line.value("operation").toStdString();
        // Cleared only after the checks above, so the finish line too must carry the id of its
        // run.
        if (isFinish) {
            EXPECT_EQ(line.value("level"), QStringLiteral("info"));
            open.clear();
        }
    }
    EXPECT_TRUE(open.isEmpty()) << "a run without its finish";
    // One run for the sign-in and one for the refresh, in that order, each with an id of its own.
    ASSERT_EQ(runIds.size(), 2u);
    EXPECT_NE(runIds[0], runIds[1]);
}
