/*
 * Checks how raw log text is turned into refresh reports. Each test writes a small log, mostly
 * through LogScript, whose after() moves the time between lines, then parses the text and looks at
 * modules, issues, timeline and severity. Lines are grouped by refresh id; statuses, cache reads
 * and result messages decide each module's state, and those states together with the finish line
 * decide the severity. A refresh that joined another one takes its severity from that one. Message
 * texts and module names steer the parser, so they are input here and not decoration.
 */
#include "diagnostic_test_lines.h"

#include "services/diagnostic_export.h"
#include "services/diagnostic_report_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

// In the order the report lists them, since modules are compared by index. The last is the
// report's name for lines logged under 实践 as well.
const QStringList kModules = {QStringLiteral("校历"), QStringLiteral("课表"), QStringLiteral("考试"), QStringLiteral("成绩"),
                              QStringLiteral("主修"), QStringLiteral("作业"), QStringLiteral("实践/素质拓展")};

// Returns a copy, because callers pass a bundle that is gone at the end of the statement. at()
// throws on an empty list, as the failed EXPECT alone would not stop the test.
DiagnosticRefreshReport only(const DiagnosticReportBundle& b)
{
    EXPECT_EQ(b.reports.size(), 1u);
    return b.reports.at(0);
}

// The reference points into r, so r must be a variable that outlives it. A missing module throws,
// which fails the test at once.
const DiagnosticModuleReport& module(const DiagnosticRefreshReport& r, const QString& name)
{
    for (const auto& m : r.modules)
        if (m.module == name)
            return m;
    throw std::runtime_error("no module");
}

// Keeps the report's order, so comparing the list checks the order of the issues and shows any
// extra one.
QStringList issueIds(const DiagnosticRefreshReport& r)
{
    QStringList ids;
    for (const auto& i : r.issues)
        ids << i.id;
    return ids;
}

LogScript allFine(const QString& id)
{
    LogScript s;
    s.start(id);
    for (const QString& m : kModules)
        s.after(100).status(id, m, 200);
    // Seven steps of 100 ms and this one make 800, in agreement with the duration passed.
    s.after(100).finish(id, 800);
    return s;
}

}  // namespace

TEST(DiagnosticReportParserTest, BlankTextAndLineCounting)
{
    EXPECT_EQ(DiagnosticReportParser::parse(QString()), DiagnosticReportBundle::empty());
    EXPECT_EQ(DiagnosticReportParser::parse(QStringLiteral(" \n\t\n")), DiagnosticReportBundle::empty());

    const QString text = QStringLiteral(
        "=== heading ===\n"
        "free text line\n"
        "  indented note\n"
        "2026-03-02T01:00:00Z | refreshId=r | module=x\n"           // no operation: counted
        "not a time | refreshId=r | operation=y\n"                  // unreadable time: counted
        "2026-03-02T01:00:01Z | refreshId=- | module=refresh | operation=lockWait\n");
    const auto bundle = DiagnosticReportParser::parse(text);
    // Headings and free text are not counted. Only lines built like entries that still cannot be
    // read are, here the two marked ones.
    EXPECT_EQ(bundle.unparsedLineCount, 2);
    EXPECT_TRUE(bundle.reports.empty());
    // A readable line without a refresh id makes no report; its event goes to the bundle's own
    // timeline.
    ASSERT_EQ(bundle.timeline.size(), 1u);
    EXPECT_EQ(bundle.timeline[0].title, QStringLiteral("跨 isolate 等待账号文件锁"));
    EXPECT_EQ(bundle.timeline[0].refreshId, std::nullopt);
}

TEST(DiagnosticReportParserTest, AllModulesFine)
{
    const auto script = allFine(QStringLiteral("r1"));
    const auto bundle = DiagnosticReportParser::parse(script.text());
    const auto r = only(bundle);
    EXPECT_EQ(r.severity, DiagnosticReportSeverity::success);
    EXPECT_EQ(r.disposition, DiagnosticRefreshDisposition::executed);
    EXPECT_EQ(r.durationMs, 800);
    EXPECT_EQ(r.successCount(), 7);
    EXPECT_TRUE(r.issues.empty());
    EXPECT_EQ(diagnosticReportTitle(r), QStringLiteral("刷新成功"));
    ASSERT_EQ(r.modules.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(r.modules[i].module, kModules[i]);
        EXPECT_EQ(r.modules[i].reason, QStringLiteral("已从服务端实时获取最新数据。"));
        EXPECT_EQ(r.modules[i].durationMs, std::nullopt);  // a single entry each
    }
    // Module lines stay out of the timeline; a plain refresh shows only its start and its end.
    ASSERT_EQ(r.timeline.size(), 2u);
    EXPECT_EQ(r.timeline[0].title, QStringLiteral("前台刷新开始"));
    EXPECT_EQ(r.timeline[1].title, QStringLiteral("刷新结束"));
    EXPECT_EQ(r.timeline[1].detail, QStringLiteral("总耗时 800ms"));

    // Windows line ends and shuffled lines give the same bundle.
    QStringList lines = script.lines();
    // No two lines of this script share a time, so sorting by time restores the one possible
    // order.
    std::reverse(lines.begin(), lines.end());
    EXPECT_EQ(DiagnosticReportParser::parse(lines.join(QStringLiteral("\r\n"))), bundle);
}

TEST(DiagnosticReportParserTest, IncompleteBackgroundAndFailedFinish)
{
    LogScript s;
    // Gets no finish line, which is what makes the report incomplete even though its only module
    // answered 200.
    s.start(QStringLiteral("bg"), RefreshOrigin::background).after(10).status(QStringLiteral("bg"), QStringLiteral("课表"), 200);
    s.after(1000).start(QStringLiteral("fail")).after(10).status(QStringLiteral("fail"), QStringLiteral("成绩"), 200);
    // The last argument makes this a finish with an error. It outweighs the module's 200, so the
    // refresh counts as failed.
    s.after(10).finish(QStringLiteral("fail"), 20, true);
    const auto bundle = DiagnosticReportParser::parse(s.text());
    ASSERT_EQ(bundle.reports.size(), 2u);

    const auto& failed = bundle.reports[0];  // newest first
    EXPECT_EQ(failed.refreshId, QStringLiteral("fail"));
    EXPECT_EQ(failed.severity, DiagnosticReportSeverity::failed);
    EXPECT_EQ(diagnosticReportTitle(failed), QStringLiteral("刷新失败"));
    EXPECT_EQ(issueIds(failed), QStringList{QStringLiteral("fail-refresh-execution")});
    EXPECT_EQ(failed.issues[0].details.exceptionType, QStringLiteral("StateError"));
    EXPECT_EQ(failed.timeline.back().title, QStringLiteral("刷新异常结束"));

    const auto& bg = bundle.reports[1];
    EXPECT_EQ(bg.severity, DiagnosticReportSeverity::incomplete);
    EXPECT_EQ(bg.source, QStringLiteral("background"));
    ASSERT_EQ(issueIds(bg), QStringList{QStringLiteral("bg-incomplete")});
    EXPECT_EQ(bg.issues[0].description,
              QStringLiteral("该后台任务没有记录到结束事件，可能被系统终止，或日志尚未在 isolate 退出前写入完成。"));
    EXPECT_EQ(bg.timeline.front().title, QStringLiteral("后台任务开始"));
}

TEST(DiagnosticReportParserTest, SharedRefreshesTakeOverTheirOwnersOutcome)
{
    LogScript s;
    // "deg" fell back to cache; "own" failed; "j1" and "j2" joined them; "j3" joined an unknown id.
    s.start(QStringLiteral("deg"))
        .line(QStringLiteral("deg"), {.module = QStringLiteral("课表"), .operation = QStringLiteral("readCache"),
                                      .cacheUsed = true, .message = QStringLiteral("使用缓存；缓存时间=<无>")})
        .after(10)
        .finish(QStringLiteral("deg"), 10);
    s.after(10).start(QStringLiteral("j1"))
        .line(QStringLiteral("j1"), {.module = QStringLiteral("refresh"), .operation = QStringLiteral("shareFlight"),
                                     .relatedRefreshId = QStringLiteral("deg")})
        .after(10)
        .finish(QStringLiteral("j1"), 10);
    s.after(10).start(QStringLiteral("own")).after(10).finish(QStringLiteral("own"), 10, true);
    s.after(10).start(QStringLiteral("j2"))
        .line(QStringLiteral("j2"), {.module = QStringLiteral("refresh"), .operation = QStringLiteral("shareFlight"),
                                     .relatedRefreshId = QStringLiteral("own")})
        .after(10)
        .finish(QStringLiteral("j2"), 10);
    // No report exists for "gone", so there is no outcome to take over and the severity is
    // "coordinated".
    s.after(10).start(QStringLiteral("j3"))
        .line(QStringLiteral("j3"), {.module = QStringLiteral("refresh"), .operation = QStringLiteral("shareFlight"),
                                     .relatedRefreshId = QStringLiteral("gone")})
        .after(10)
        .finish(QStringLiteral("j3"), 10);
    const auto bundle = DiagnosticReportParser::parse(s.text());
    // Looked up by id, as the bundle lists the newest refresh first and not in the order written
    // above.
    std::map<QString, DiagnosticRefreshReport> byId;
    for (const auto& r : bundle.reports)
        byId.emplace(r.refreshId, r);

    EXPECT_EQ(byId["deg"].severity, DiagnosticReportSeverity::degraded);
    EXPECT_EQ(module(byId["deg"], QStringLiteral("课表")).reason, QStringLiteral("实时请求未成功，本次保留了 <无> 的缓存数据。"));
    EXPECT_EQ(issueIds(byId["deg"]), QStringList{QStringLiteral("deg-cache-课表")});

    EXPECT_EQ(byId["j1"].disposition, DiagnosticRefreshDisposition::shared);
    EXPECT_TRUE(byId["j1"].modules.empty());
    EXPECT_EQ(byId["j1"].severity, DiagnosticReportSeverity::degraded);
    EXPECT_EQ(diagnosticReportTitle(byId["j1"]), QStringLiteral("共享任务部分降级"));

    EXPECT_EQ(byId["j2"].severity, DiagnosticReportSeverity::failed);
    EXPECT_EQ(issueIds(byId["j2"]), QStringList{QStringLiteral("j2-shared-owner-failed")});
    // A shared refresh has no modules of its own, so the issue is filed under "refresh".
    EXPECT_EQ(byId["j2"].issues[0].details.module, QStringLiteral("refresh"));
    EXPECT_EQ(diagnosticReportTitle(byId["j2"]), QStringLiteral("共享任务失败"));

    EXPECT_EQ(byId["j3"].severity, DiagnosticReportSeverity::coordinated);
    EXPECT_EQ(diagnosticReportTitle(byId["j3"]), QStringLiteral("已共享现有刷新"));
    EXPECT_EQ(diagnosticReportDescription(byId["j3"]),
              QStringLiteral("本次操作没有重复请求服务器，已等待正在执行的刷新任务。\n关联任务：gone"));
}

TEST(DiagnosticReportParserTest, ExpectedCalendarFallbackWithinFiveSeconds)
{
    struct Case {
        std::int64_t gapMs;
        bool expected;
    };
    // The limit is exclusive: a 404 that follows the probe by 4999 ms is expected, one after 5000
    // ms is not.
    for (const Case c : {Case{4999, true}, Case{5000, false}}) {
        LogScript s;
        s.start(QStringLiteral("r"))
            .line(QStringLiteral("r"), {.module = QStringLiteral("校历"), .operation = QStringLiteral("futureProbe")})
            .after(c.gapMs)
            .status(QStringLiteral("r"), QStringLiteral("校历"), 404, QStringLiteral("fetch"))
            .after(1)
            .finish(QStringLiteral("r"), 1);
        const auto r = only(DiagnosticReportParser::parse(s.text()));
        const auto& calendar = module(r, QStringLiteral("校历"));
        if (c.expected) {
            EXPECT_EQ(issueIds(r), QStringList{QStringLiteral("r-expected-calendar-fallback")});
            EXPECT_EQ(r.issues[0].severity, DiagnosticIssueSeverity::info);
            // An expected 404 counts neither as success nor as failure. The refresh is still a
            // success, although this was its only module.
            EXPECT_EQ(calendar.state, DiagnosticModuleState::notExecuted);
            EXPECT_EQ(r.severity, DiagnosticReportSeverity::success);
        } else {
            EXPECT_EQ(issueIds(r), QStringList{QStringLiteral("r-http-404-校历")});
            EXPECT_EQ(calendar.state, DiagnosticModuleState::failed);
            EXPECT_EQ(r.severity, DiagnosticReportSeverity::failed);
        }
    }
    // A lone 404 without probe or hint words is a module failure; with a hint word it is expected.
    LogScript lone;
    lone.start(QStringLiteral("x")).status(QStringLiteral("x"), QStringLiteral("校历"), 404).finish(QStringLiteral("x"), 1);
    const auto failed = only(DiagnosticReportParser::parse(lone.text()));
    EXPECT_EQ(module(failed, QStringLiteral("校历")).state, DiagnosticModuleState::failed);
    EXPECT_EQ(failed.severity, DiagnosticReportSeverity::failed);
    LogScript hinted;
    // There is no probe line here; the words in the message alone turn the 404 into an expected
    // one.
    hinted.start(QStringLiteral("y"))
        .status(QStringLiteral("y"), QStringLiteral("校历"), 404, QStringLiteral("fetch"), QStringLiteral("使用默认配置"))
        .finish(QStringLiteral("y"), 1);
    const auto fine = only(DiagnosticReportParser::parse(hinted.text()));
    EXPECT_EQ(module(fine, QStringLiteral("校历")).state, DiagnosticModuleState::notExecuted);
    EXPECT_EQ(fine.severity, DiagnosticReportSeverity::success);
}

TEST(DiagnosticReportParserTest, OneIssuePerKindAndModule)
{
    LogScript s;
    // The same status twice for one module gives one issue, while 考试 gets two because an HTTP
    // error and a network error are different kinds. 901 is reported as a session problem and not
    // as an HTTP one.
    s.start(QStringLiteral("r"))
        .status(QStringLiteral("r"), QStringLiteral("成绩"), 500)
        .status(QStringLiteral("r"), QStringLiteral("成绩"), 500)
        .status(QStringLiteral("r"), QStringLiteral("考试"), 500)
        .line(QStringLiteral("r"), {.module = QStringLiteral("考试"), .operation = QStringLiteral("fetch"),
                                    .error = DiagnosticError{QStringLiteral("SocketException"), QStringLiteral("x")}})
        .status(QStringLiteral("r"), QStringLiteral("课表"), 901)
        .line(QStringLiteral("r"), {.module = QStringLiteral("校历"), .operation = QStringLiteral("parse"),
                                    .error = DiagnosticError{QStringLiteral("_TypeError"), QStringLiteral("null")},
                                    .message = QStringLiteral("课表 字段为空")})
        .finish(QStringLiteral("r"), 5);
    const auto r = only(DiagnosticReportParser::parse(s.text()));
    EXPECT_EQ(issueIds(r), (QStringList{QStringLiteral("r-http-500-成绩"), QStringLiteral("r-http-500-考试"),
                                        QStringLiteral("r-network-考试"), QStringLiteral("r-session-901-课表"),
                                        QStringLiteral("r-type-error-课表")}));
    // The 校历 line mentions 课表, so it counts for the timetable.
    EXPECT_EQ(module(r, QStringLiteral("校历")).state, DiagnosticModuleState::notExecuted);
    // This wording belongs to a 901 without any cache read; with one, the module would be "cache"
    // and the reason would name the cache time.
    EXPECT_EQ(module(r, QStringLiteral("课表")).reason, QStringLiteral("教务网会话可能已失效或请求被服务端拒绝，且没有可用缓存。"));
    EXPECT_EQ(r.severity, DiagnosticReportSeverity::failed);
}

TEST(DiagnosticReportParserTest, LegacyBusyResultAndRepeatedFinishes)
{
    LogScript s;
    s.start(QStringLiteral("r"))
        .result(QStringLiteral("r"), QStringLiteral("refresh"), QStringLiteral("同一账号已有刷新任务，已跳过"))
        .line(QStringLiteral("r"), {.module = QStringLiteral("refresh"), .operation = QStringLiteral("finish"),
                                    .durationMs = 1, .relogged = true})
        .after(5)
        .line(QStringLiteral("r"), {.module = QStringLiteral("refresh"), .operation = QStringLiteral("finish"),
                                    .durationMs = 2, .retried = true})
        .after(5)
        .finish(QStringLiteral("r"), 3);
    const auto r = only(DiagnosticReportParser::parse(s.text()));
    EXPECT_EQ(r.severity, DiagnosticReportSeverity::failed);
    EXPECT_EQ(issueIds(r), QStringList{QStringLiteral("r-legacy-busy-result")});
    // Of three finish lines the last gives the duration, 3, and the timeline shows a single end.
    // The flags add up instead: relogged comes from the first and retried from the second.
    EXPECT_EQ(r.durationMs, 3);
    QStringList titles;
    for (const auto& e : r.timeline)
        titles << e.title;
    EXPECT_EQ(titles, (QStringList{QStringLiteral("前台刷新开始"), QStringLiteral("刷新结束")}));
    EXPECT_TRUE(r.relogged);
    EXPECT_TRUE(r.retried);
}

TEST(DiagnosticModuleOutcomeTest, VotesCacheTimesDurationsAndDetails)
{
    LogScript s;
    const QString id = QStringLiteral("r");
    s.start(id);
    // 成绩: a failure vote outweighs a later success vote.
    s.result(id, QStringLiteral("成绩"), QStringLiteral("成绩获取失败")).after(10).result(id, QStringLiteral("成绩"), QStringLiteral("成绩获取成功"));
    // 考试: a cache read after a 901 with a readable cache time.
    s.status(id, QStringLiteral("考试"), 901)
        .after(10)
        .line(id, {.module = QStringLiteral("考试"), .operation = QStringLiteral("readCache"),
                   .message = QStringLiteral("使用缓存；缓存时间= 2026-03-01T08:00:00.000Z ;其他")});
    // 作业: logged start and finish; 实践: two plain entries 1.5 s apart.
    s.line(id, {.module = QStringLiteral("作业"), .operation = QStringLiteral("moduleStart")})
        .after(700)
        .line(id, {.module = QStringLiteral("作业"), .operation = QStringLiteral("moduleFinish")});
    s.status(id, QStringLiteral("实践"), 200).after(1500).result(id, QStringLiteral("实践"), QStringLiteral("实践 成功 12 条"));
    // Much longer than the script itself, which shows that module durations come from the modules'
    // own lines.
    s.finish(id, 9999);
    const auto r = only(DiagnosticReportParser::parse(s.text()));

    EXPECT_EQ(module(r, QStringLiteral("成绩")).state, DiagnosticModuleState::failed);
    EXPECT_EQ(module(r, QStringLiteral("成绩")).detail, std::nullopt);

    const auto& exam = module(r, QStringLiteral("考试"));
    EXPECT_EQ(exam.state, DiagnosticModuleState::cache);
    // The text runs up to the semicolon and loses the blanks around it; "其他" is not part of it.
    EXPECT_EQ(exam.cacheTimeText, QStringLiteral("2026-03-01T08:00:00.000Z"));
    EXPECT_EQ(exam.cacheTime, DateTime::utc(2026, 3, 1, 8));
    // A cache time that can be read is shown in local time, unlike the raw "<无>" in the shared
    // refresh test.
    EXPECT_EQ(exam.reason, QStringLiteral("教务网会话可能已失效或请求被服务端拒绝，实时请求返回 901，本次保留了 ")
                               + formatLocalDiagnosticTime(DateTime::utc(2026, 3, 1, 8)) + QStringLiteral(" 的缓存数据。"));

    const auto& homework = module(r, QStringLiteral("作业"));
    // A moduleStart and moduleFinish pair gives an exact span, hence no approximate mark.
    EXPECT_EQ(homework.durationMs, 700);
    EXPECT_FALSE(homework.approximate);

    const auto& practice = module(r, QStringLiteral("实践/素质拓展"));
    // Without such a pair the span from first to last entry is used, here 200 status to result,
    // and marked as approximate.
    EXPECT_EQ(practice.durationMs, 1500);
    EXPECT_TRUE(practice.approximate);
    EXPECT_EQ(practice.detail, QStringLiteral("实践 成功 12 条"));
    EXPECT_EQ(formatModuleDuration(practice), QStringLiteral("耗时约 1.5 秒"));
    // One failed module, 成绩, is enough to fail the refresh, whatever the others achieved.
    EXPECT_EQ(r.severity, DiagnosticReportSeverity::failed);
}
