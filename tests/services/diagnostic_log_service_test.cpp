/*
 * Drives the log service through recording, its buffer file, clearing, export and refresh runs,
 * with the clock, the timers and the share sheet replaced by test doubles. Recorded lines are in
 * memory at once and reach the buffer file later, on flush() or when recentText() waits for them.
 * A refresh run gives the lines written inside it an id and a source, and the interleaving test
 * checks that this context follows each coroutine across its suspensions. The service is one
 * shared instance, so the fixture resets it around each test. The last test stands apart and
 * checks the rights on the per-user temp folder.
 */
#include "common/test_support.h"

#include "services/diagnostic_export.h"
#include "services/diagnostic_log_entry.h"
#include "services/diagnostic_log_service.h"
#include "services/diagnostic_report_parser.h"
#include "services/share_sheet.h"
#include "utils/clock.h"
#include "utils/user_temp_folder.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Keeps each share request as one "path|mimeType|text" string, so a test can compare all three
// arguments at once.
class RecordingShareSheet final : public ShareSheet {
public:
    QCoro::Task<void> shareFile(const QString& path, const QString& mimeType, const QString& text) override
    {
        calls << (path + u'|' + mimeType + u'|' + text);
        // The body awaits nothing, so this statement is what makes the function a coroutine that
        // returns a finished task.
        co_return;
    }
    QStringList calls;
};

// Owns the doubles and hands the globals raw pointers to them. They are therefore uninstalled in
// TearDown, which runs before the members are destroyed.
class DiagnosticLogServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        ShareSheet::install(&share);
        log().resetForTesting();
        // Both folders lie inside the scratch directory, which keeps the tests away from real logs
        // and exports.
        log().setFoldersForTesting(dir.file(QStringLiteral("tmp")), dir.file(QStringLiteral("docs")));
    }
    void TearDown() override
    {
        // Must come first: lines still waiting are written while the folders point into the
        // scratch directory and the clock is installed.
        log().flush();
        log().setFoldersForTesting(QString(), QString());
        log().resetForTesting();
        ShareSheet::install(nullptr);
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    static DiagnosticLogService& log() { return DiagnosticLogService::instance(); }
    QString bufferPath() const { return log().bufferFilePath(); }
    // The module name "test" matters: the interleaving test uses it to tell these lines from those
    // the service writes itself.
    static void note(const QString& message)
    {
        log().record({.module = QStringLiteral("test"), .operation = QStringLiteral("note"), .message = message});
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // An EXPECT, because the ASSERT macros can only be used in functions that return void.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // Leaves only this helper on failure; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    ScratchDir dir;
    ManualClock clock{DateTime::utc(2026, 3, 2, 1, 15, 30, 123, 456).toLocal()};
    // Built from clock, so it must be declared after it. Advancing the timers moves the clock as
    // well, which is where the durations in the tests come from.
    ManualTimerSource timers{clock};
    RecordingShareSheet share;
};

}  // namespace

TEST_F(DiagnosticLogServiceTest, MemoryKeepsTheLast2000Lines)
{
    // One more than the limit, so exactly n1 has to fall out.
    for (int i = 1; i <= 2001; ++i)
        note(QStringLiteral("n%1").arg(i));
    const QStringList lines = log().currentText().split(u'\n');
    // Also shows that currentText() has no newline at its end, which would add an empty last
    // element here.
    ASSERT_EQ(lines.size(), 2000);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("message=n2 | stack=-")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("message=n2001 | stack=-")));
    EXPECT_TRUE(lines.front().contains(QStringLiteral("| refreshId=- |")));
    EXPECT_TRUE(lines.front().contains(QStringLiteral("| source=foreground |")));
}

TEST_F(DiagnosticLogServiceTest, RecentTextFromMemoryOrBufferFile)
{
    note(QStringLiteral("first"));
    note(QStringLiteral("second"));
    // Lines reach the file on the next event-loop turn (or when a reader waits for them).
    EXPECT_EQ(QCoro::waitFor(log().recentText()), log().currentText());
    // The file closes each line with a newline, the last one too, while the text from memory does
    // not.
    EXPECT_EQ(readFile(bufferPath()), (log().currentText() + u'\n').toUtf8());

    // With the file gone, the reader has to fall back to the lines in memory.
    QFile::remove(bufferPath());
    EXPECT_EQ(QCoro::waitFor(log().recentText()), log().currentText());

    QByteArray big;
    // The file now differs from memory and wins. Of 2500 lines the last 2000 are kept, so the
    // first is 501, and the carriage returns are gone.
    for (int i = 1; i <= 2500; ++i)
        big += "line " + QByteArray::number(i) + "\r\n";
    writeFile(bufferPath(), big);
    const QString recent = QCoro::waitFor(log().recentText());
    const QStringList lines = recent.split(u'\n');
    ASSERT_EQ(lines.size(), 2000);
    EXPECT_EQ(lines.front(), QStringLiteral("line 501"));
    EXPECT_EQ(lines.back(), QStringLiteral("line 2500"));
}

TEST_F(DiagnosticLogServiceTest, BufferFileIsCutBackPastTwoMebibytes)
{
    // Measures the byte length of one record. The clock stands still, so the same note later gives
    // the same bytes.
    note(QStringLiteral("probe"));
    const QByteArray probe = (log().currentText() + u'\n').toUtf8();
    log().resetForTesting();

    // Prefix lines so that the next append lands on exactly 2,097,152 bytes.
    const qint64 room = DiagnosticLogService::kBufferLimitBytes - probe.size();
    QByteArray prefix;
    int n = 0;
    // Each line is 4 + 995 + 1 = 1000 bytes.
    while (prefix.size() + 1000 <= room)
        prefix += QByteArray("old ") + QByteArray::number(++n).leftJustified(995, '.') + '\n';
    // One shorter or longer line takes up what is left, its newline counted, so that the prefix
    // ends at exactly room bytes.
    prefix += QByteArray(room - prefix.size() - 1, 'x') + '\n';
    writeFile(bufferPath(), prefix);

    note(QStringLiteral("probe"));
    log().flush();
    // The limit itself is still allowed: a file of exactly this size is left alone.
    EXPECT_EQ(QFileInfo(bufferPath()).size(), DiagnosticLogService::kBufferLimitBytes);

    // This append goes past the limit. The file then has 2096 full lines, the filler and two
    // probes, 2099 in all, and is cut to the newest 2000.
    note(QStringLiteral("probe"));
    log().flush();
    const QByteArray cut = readFile(bufferPath());
    EXPECT_TRUE(cut.endsWith(probe + probe));
    EXPECT_EQ(cut.count('\n'), 2000);
    EXPECT_LT(cut.size(), DiagnosticLogService::kBufferLimitBytes);
}

TEST_F(DiagnosticLogServiceTest, ClearAndExportPruning)
{
    note(QStringLiteral("x"));
    const QString exports = log().exportFolder();
    // A foreign file in the export folder, which neither pruning nor clear() may remove.
    writeFile(QDir(exports).filePath(QStringLiteral("notes.txt")), "keep");
    // Eleven old exports and the new one make twelve, so with ten kept the two oldest must go. The
    // index makes number 0 the oldest by name and by time.
    for (int i = 0; i < 11; ++i) {
        const QString path = QDir(exports).filePath(QStringLiteral("miravet-test-log-202601%1-000000.txt").arg(i, 2, 10, QLatin1Char('0')));
        writeFile(path, "old");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Qt sets a file time only on an open file. Without this, the files would all carry nearly
        // the same time and none would be clearly the oldest.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(60 * i), QFileDevice::FileModificationTime));
    }
    const QString oldest = QDir(exports).filePath(QStringLiteral("miravet-test-log-20260100-000000.txt"));
    // Without this check the later one could pass because the file had never existed.
    ASSERT_TRUE(QFileInfo::exists(oldest));

    const QString name = QCoro::waitFor(log().exportAndShare(QStringLiteral("1.5.0-miravet.1")));
    // The name carries the local time of the manual clock, to the second.
    EXPECT_EQ(name, QStringLiteral("miravet-test-log-") + clock.current().toLocal().toQDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                        + QStringLiteral(".txt"));
    EXPECT_FALSE(QFileInfo::exists(oldest));
    QStringList logs = QDir(exports).entryList({QStringLiteral("miravet-test-log-*")}, QDir::Files);
    EXPECT_EQ(logs.size(), 10);
    EXPECT_TRUE(logs.contains(name));
    ASSERT_EQ(share.calls.size(), 1);
    EXPECT_EQ(share.calls[0], QDir(exports).filePath(name) + QStringLiteral("|text/plain|Miravet 测试日志：") + name);

    QCoro::waitFor(log().clear());
    EXPECT_TRUE(log().currentText().isEmpty());
    EXPECT_EQ(QFileInfo(bufferPath()).size(), 0);
    EXPECT_EQ(QDir(exports).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
}

TEST_F(DiagnosticLogServiceTest, RefreshIdsAndContextsOutsideRuns)
{
    // The part before the dash is the microsecond count since 1970 in base 36; this number is
    // 2026-03-02 01:15:30.123456 UTC.
    EXPECT_EQ(DiagnosticLogService::refreshIdFor(1772414130123456), QStringLiteral("hg9nt6p5mo-553e0x"));
    EXPECT_NE(DiagnosticLogService::createRefreshId(), DiagnosticLogService::createRefreshId());
    // Outside a run there is no context, yet the origin still has an answer: foreground.
    EXPECT_EQ(log().currentContext(), std::nullopt);
    EXPECT_EQ(log().currentRefreshId(), std::nullopt);
    EXPECT_EQ(log().currentOrigin(), RefreshOrigin::foreground);

    std::optional<RefreshDiagnosticContext> inside;
    const int value = QCoro::waitFor(log().runRefresh<int>(
        [&]() -> QCoro::Task<int> {
            // Copied out from within the run, because the context is gone again by the time
            // waitFor returns.
            inside = log().currentContext();
            co_return 7;
        },
        RefreshOrigin::background));
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->origin, RefreshOrigin::background);
    EXPECT_EQ(log().currentContext(), std::nullopt);
    EXPECT_EQ(log().currentOrigin(), RefreshOrigin::foreground);
    EXPECT_EQ(log().currentRefreshId(), inside->refreshId);  // the last finished run
}

TEST_F(DiagnosticLogServiceTest, FailingRunLogsAndPassesTheErrorOn)
{
    auto run = log().runRefresh<void>(
        [&]() -> QCoro::Task<void> {
            // The wrapper puts the run's context back once the delay resumes the coroutine. The
            // throw comes after the suspension, so the error reaches the service on a timer event
            // and not from the first call.
            co_await keepRefreshContext(delay(300ms));
            throw std::runtime_error("token=abc broke");
        },
        RefreshOrigin::foreground);
    // Fires the delay and carries the run to its end within this call, without an event loop.
    timers.advance(300ms);
    ASSERT_TRUE(run.isReady());
    // The caller receives the same error (awaited from a coroutine of our own, since the run is
    // already finished).
    std::string received;
    auto caller = [&]() -> QCoro::Task<void> {
        try {
            co_await run;
        } catch (const std::runtime_error& e) {
            received = e.what();
        }
    };
    // The closure is a named variable because the coroutine reaches run and received through it,
    // so it must live as long as the coroutine.
    auto awaiting = caller();
    ASSERT_TRUE(awaiting.isReady());
    // The caller gets the text unchanged; masking happens only on the way into the log, as the
    // finish line below shows.
    EXPECT_EQ(received, "token=abc broke");

    const QStringList lines = log().currentText().split(u'\n');
    // One line for the start and one for the finish: the failure is reported in the finish line
    // and not in an extra one.
    ASSERT_EQ(lines.size(), 2);
    const auto finish = DiagnosticLogEntry::tryParse(lines[1]);
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->level(), QStringLiteral("error"));
    EXPECT_EQ(finish->operation(), QStringLiteral("finish"));
    // Exactly the 300 ms the timers were advanced, as durations follow the manual clock.
    EXPECT_EQ(finish->durationMs(), 300);
    EXPECT_EQ(finish->exceptionType(), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(finish->exception(), QStringLiteral("token=<已隐藏> broke"));
    EXPECT_EQ(finish->message(), QStringLiteral("完整刷新异常结束"));
}

// Two runs interleave on the one thread: each line must carry the id of the run it was written
// for, across awaited timers, nested coroutines, timer callbacks and a nested run.
TEST_F(DiagnosticLogServiceTest, InterleavedRunsKeepTheirOwnIds)
{
    // Keeps the timer handles until the end of the test, beyond the coroutines that create them.
    std::vector<std::unique_ptr<TimerHandle>> callbacks;
    auto step = [&](QString tag, std::chrono::milliseconds first, std::chrono::milliseconds second) {
        // Tag and delays are copied, since the coroutine resumes long after step has returned and
        // its parameters are gone.
        return [&, tag, first, second]() -> QCoro::Task<QString> {
            note(tag + QStringLiteral(" begin"));
            co_await keepRefreshContext(delay(first));
            note(tag + QStringLiteral(" after delay"));
            // A named lambda lives in this coroutine's frame, so its captures are still there when
            // the nested delay ends.
            auto nested = [&, tag, second]() -> QCoro::Task<void> {
                co_await keepRefreshContext(delay(second));
                note(tag + QStringLiteral(" nested"));
            };
            co_await keepRefreshContext(nested());
            note(tag + QStringLiteral(" after nested"));
            // Fires 5 ms on, while the inner run is waiting out its 7 ms. It must still carry the
            // outer id, because the callback was bound before the inner run began.
            callbacks.push_back(TimerSource::instance().singleShot(
                5ms, bindRefreshContext([tag] { note(tag + QStringLiteral(" timer")); })));
            const int inner = co_await keepRefreshContext(log().runRefresh<int>(
                [tag]() -> QCoro::Task<int> {
                    note(tag + QStringLiteral(" inner"));
                    co_await keepRefreshContext(delay(7ms));
                    note(tag + QStringLiteral(" inner late"));
                    co_return 1;
                },
                RefreshOrigin::foreground));
            note(tag + QStringLiteral(" end %1").arg(inner));
            // Read after the inner run has ended, so it also proves that the outer context came
            // back.
            co_return log().currentContext()->refreshId;
        };
    };

    // Moves the clock before each start, so that the two runs begin at different microseconds.
    clock.advance(1us);
    // The delays make the runs overtake each other: A resumes at 10, 35 and 42 ms, B at 15, 18 and
    // 25 ms. B thus runs through its nested part while A is still waiting.
    auto a = log().runRefresh<QString>(step(QStringLiteral("A"), 10ms, 25ms), RefreshOrigin::foreground);
    clock.advance(1us);
    auto b = log().runRefresh<QString>(step(QStringLiteral("B"), 15ms, 3ms), RefreshOrigin::background);
    // Both runs are suspended here, so a context left behind by either would show up in this line.
    note(QStringLiteral("outside"));
    EXPECT_EQ(log().currentContext(), std::nullopt);
    for (int i = 0; i < 20 && !(a.isReady() && b.isReady()); ++i) {
        timers.advance(1ms);
        EXPECT_EQ(log().currentContext(), std::nullopt);  // nothing leaks between events
    }
    // The loop ends after 20 ms, with B needing 25 and A 42. Timers armed along the way, such as
    // A's inner delay, have to fire within this one call.
    timers.advance(50ms);
    ASSERT_TRUE(a.isReady());
    ASSERT_TRUE(b.isReady());
    const QString idA = QCoro::waitFor(a);
    const QString idB = QCoro::waitFor(b);
    ASSERT_NE(idA, idB);

    std::map<QString, QString> idOf;     // message → refresh id
    std::map<QString, QString> sourceOf; // refresh id → source
    std::set<QString> innerIds;
    for (const QString& line : log().currentText().split(u'\n')) {
        const auto e = DiagnosticLogEntry::tryParse(line);
        ASSERT_TRUE(e);
        // Only notes go in here, as their texts are unique; the sources are taken from the
        // service's own lines too.
        if (e->module() == QLatin1StringView("test"))
            idOf[e->message()] = e->refreshId();
        sourceOf[e->refreshId()] = e->source();
    }
    EXPECT_EQ(idOf[QStringLiteral("outside")], QStringLiteral("-"));
    for (const auto& [tag, id] : {std::pair{QStringLiteral("A"), idA}, std::pair{QStringLiteral("B"), idB}}) {
        for (const char* what : {" begin", " after delay", " nested", " after nested", " timer", " end 1"})
            EXPECT_EQ(idOf[tag + QString::fromUtf8(what)], id) << (tag + QString::fromUtf8(what)).toStdString();
        // The nested run has an id of its own, hiding the outer one while it lasts.
        const QString inner = idOf[tag + QStringLiteral(" inner")];
        EXPECT_NE(inner, id);
        EXPECT_NE(inner, QStringLiteral("-"));
        EXPECT_EQ(idOf[tag + QStringLiteral(" inner late")], inner);
        innerIds.insert(inner);
    }
    // The inner runs of A and B must differ from each other, not just from their outer runs.
    EXPECT_EQ(innerIds.size(), 2u);
    EXPECT_EQ(sourceOf[idA], QStringLiteral("foreground"));
    EXPECT_EQ(sourceOf[idB], QStringLiteral("background"));

    // Each run reads back as one complete, successful report.
    const auto bundle = DiagnosticReportParser::parse(log().currentText());
    // Two outer and two inner runs. The "outside" line has no refresh id and makes no report.
    EXPECT_EQ(bundle.reports.size(), 4u);
    for (const auto& r : bundle.reports) {
        EXPECT_EQ(r.timeline.front().title, r.source == QLatin1StringView("background") ? QStringLiteral("后台任务开始")
                                                                                          : QStringLiteral("前台刷新开始"));
        EXPECT_TRUE(r.finishedAt.has_value());
    }
}

// The export of a log written by record, end to end: the file holds the document made from the
// parsed recent lines, and a secret recorded on the way reads back masked.
TEST_F(DiagnosticLogServiceTest, ExportOfARecordedLog)
{
    auto run = log().runRefresh<void>(
        []() -> QCoro::Task<void> {
            // Carries a ticket in its query, one of the three secrets that must not reach the
            // document.
            log().record({.module = QStringLiteral("课表"), .operation = QStringLiteral("fetch"),
                          .requestUri = QUrl(QStringLiteral("https://jw.example.edu/kb?ticket=ST-1")), .statusCode = 200});
            // Gives the run its length: 1200 ms, shown as "1.2 秒" in the report.
            co_await keepRefreshContext(delay(1200ms));
            log().record({.module = QStringLiteral("成绩"), .operation = QStringLiteral("fetch"), .statusCode = 500,
                          .message = QStringLiteral("Cookie: JSESSIONID=secret; password=hunter2")});
            // Marks the module as failed, which makes the whole refresh read as failed although
            // another module answered 200.
            log().setModuleResult(QStringLiteral("成绩"), QStringLiteral("成绩获取失败"));
        },
        RefreshOrigin::foreground);
    timers.advance(1200ms);
    ASSERT_TRUE(run.isReady());
    note(QStringLiteral("after the run"));

    const QString name = QCoro::waitFor(log().exportAndShare(QStringLiteral("1.5.0-miravet.1")));
    const QString document = QString::fromUtf8(readFile(log().lastExportPath()));
    // Read after the export, yet it must equal the text the export used. That holds because
    // exporting leaves the log unchanged, and the clock has not moved since, so the time in the
    // header matches as well.
    const QString raw = QCoro::waitFor(log().recentText());
    EXPECT_EQ(document, formatDiagnosticExport(DiagnosticReportParser::parse(raw), clock.current(), raw,
                                               QStringLiteral("1.5.0-miravet.1")));
    EXPECT_TRUE(document.endsWith(raw));
    EXPECT_TRUE(document.contains(QStringLiteral("刷新失败\n")));
    EXPECT_TRUE(document.contains(QStringLiteral("总耗时：1.2 秒\n")));
    EXPECT_TRUE(document.contains(QStringLiteral("成绩：失败；")));
    EXPECT_TRUE(document.contains(QStringLiteral("服务端或网络问题：服务端请求未成功\n")));
    EXPECT_FALSE(document.contains(QStringLiteral("secret")));
    EXPECT_FALSE(document.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(document.contains(QStringLiteral("ST-1")));
    EXPECT_TRUE(log().lastExportPath().endsWith(name));
}

TEST(UserTempFolderTest, PrivateFolderRefusesLinksAndStrangers)
{
    ScratchDir dir;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // The folder functions look under TMPDIR, which holds for the whole process, so it is put back
    // at the end.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString folder = userTempFolder(QStringLiteral("velkaro_diagnostic_logs"));
    struct stat st {};
    // lstat looks at the entry itself, where stat would follow a symbolic link and report on its
    // target.
    ASSERT_EQ(::lstat(QFile::encodeName(userTempRoot()).constData(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: 0700 gives access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A wider folder of ours is narrowed; a planted symbolic link is refused.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Called for its effect only: an existing folder must be brought back to 0700.
    userTempFolder(QStringLiteral("velkaro_diagnostic_logs"));
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The link leads to a real directory of the same user, so being a link is the one thing that
    // can cause the refusal.
    ASSERT_TRUE(QFile::link(dir.path(), QDir(userTempRoot()).filePath(QStringLiteral("velkaro_refresh_locks"))));
    EXPECT_THROW(userTempFolder(QStringLiteral("velkaro_refresh_locks")), std::runtime_error);
    qputenv("TMPDIR", oldTmp);
}
