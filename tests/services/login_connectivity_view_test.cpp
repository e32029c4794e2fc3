/*
 * The connectivity page's texts are checked here at three levels: single time, state and origin
 * texts, whole views built from hand-made reports, and a view built from log text. In the last
 * case a LogScript is parsed by latestConnectivityReport, and the report goes with the same text
 * into buildLoginConnectivityView. The view takes the current time as an argument, so the expected
 * ages do not depend on when the tests run.
 */
#include "diagnostic_test_lines.h"

#include "services/login_connectivity_view.h"

#include <gtest/gtest.h>

namespace {

using Entry = LoginConnectivityEntry;

// Leaving ms out gives a module without a duration, which is a different input from a duration of
// 0.
DiagnosticModuleReport module(const QString& name, DiagnosticModuleState state,
                              std::optional<std::int64_t> ms = std::nullopt)
{
    DiagnosticModuleReport m;
    m.module = name;
    m.state = state;
    m.durationMs = ms;
    return m;
}

DiagnosticIssue issue(const QString& title, const QString& description)
{
    DiagnosticIssue i;
    i.id = title;
    i.title = title;
    i.description = description;
    return i;
}

// Keeps the notes in view order and drops the rows. A test that compares only this list would miss
// an unexpected row, so the tests that expect no rows also check the size of entries.
QStringList notes(const LoginConnectivityView& view)
{
    QStringList out;
    for (const Entry& e : view.entries)
        if (e.kind == Entry::Kind::note)
            out << e.text;
    return out;
}

// The shared notes are compared character for character, so the uneven spacing and the ** marks
// are part of what is expected.
const QString kLegend = QStringLiteral(
    "口径：实时成功= 这次真的连上了学校服务器；走缓存= 没连上但用的是上次存下来的数据；未参与= 这次没查它（例如没登录）。");
const QString kWhereToLook = QStringLiteral("想看每一条请求的网址和返回码，去设置 → 测试日志。");
const QString kBuiltInCalendar = QStringLiteral(
    "校历用的是**随包内置**的那一份（离线可用，首次安装就有）。它一周才会去试一次联网更新：连上了就比对差异、按新的来；"
    "连不上也不影响使用。");

}  // namespace

TEST(LoginConnectivityViewTest, TimeTexts)
{
    const DateTime now = DateTime::local(2026, 6, 5, 14, 8, 0);
    struct Case {
        DateTime at;
        const char* expected;
    };
    // The cases sit on both sides of each limit, and ages round down. From 14:08:00, a start at
    // 13:08:01 is 59 min 59 s old and reads as 59 minutes, while 13:08:00 is a full hour. Likewise
    // 14:08:01 the day before is still 23 hours, and one second earlier makes 24 hours, where the
    // text changes to a date.
    const Case cases[] = {
        {now.addSeconds(-30), "刚刚"},
        {now.addSeconds(-59), "刚刚"},
        {now.addSeconds(120), "刚刚"},  // a start in the future (clock moved back)
        {DateTime::local(2026, 6, 5, 14, 3, 0), "5 分钟前（14:03）"},
        {DateTime::local(2026, 6, 5, 13, 8, 1), "59 分钟前（13:08）"},
        {DateTime::local(2026, 6, 5, 13, 8, 0), "1 小时前（13:08）"},
        {DateTime::local(2026, 6, 4, 14, 8, 1), "23 小时前（14:08）"},
        {DateTime::local(2026, 6, 4, 14, 8, 0), "6-4 14:08"},
        {DateTime::local(2026, 6, 3, 9, 7, 0), "6-3 09:07"},
        // A UTC start reads at local time.
        {DateTime::local(2026, 6, 5, 14, 3, 0).toUtc(), "5 分钟前（14:03）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(connectivityTimeText(c.at, now), QString::fromUtf8(c.expected));
    }
}

TEST(LoginConnectivityViewTest, StateTextsAndOrigins)
{
    using S = DiagnosticModuleState;
    struct Case {
        S state;
        std::optional<std::int64_t> ms;
        const char* expected;
    };
    // A duration shows only for a live success: cache and failed are given 850 ms and must drop
    // it. Below 1000 it reads in milliseconds, from 1000 in seconds with one decimal, so 1234
    // gives 1.2, and 61234 stays 61.2 seconds instead of turning into minutes. Zero reads like a
    // missing duration.
    const Case cases[] = {
        {S::liveSuccess, 850, "实时成功（850 毫秒）"},
        {S::liveSuccess, 1234, "实时成功（1.2 秒）"},
        {S::liveSuccess, 999, "实时成功（999 毫秒）"},
        {S::liveSuccess, 1000, "实时成功（1.0 秒）"},
        {S::liveSuccess, 61234, "实时成功（61.2 秒）"},
        {S::liveSuccess, 1, "实时成功（1 毫秒）"},
        {S::liveSuccess, 0, "实时成功"},
        {S::liveSuccess, std::nullopt, "实时成功"},
        {S::cache, 850, "走缓存"},
        {S::failed, 850, "没连上"},
        {S::notExecuted, std::nullopt, "未参与"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(connectivityStateText(module(QStringLiteral("课表"), c.state, c.ms)), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(connectivityOriginLabel(QStringLiteral("background")), QStringLiteral("后台刷新"));
    EXPECT_EQ(connectivityOriginLabel(QStringLiteral("probe")), QStringLiteral("探测"));
    EXPECT_EQ(connectivityOriginLabel(QStringLiteral("foreground")), QStringLiteral("前台刷新"));
    // A report without a source is labelled as a foreground refresh.
    EXPECT_EQ(connectivityOriginLabel(QString()), QStringLiteral("前台刷新"));
}

TEST(LoginConnectivityViewTest, NoReportShowsOnlyTheNotesThatNeedNone)
{
    const DateTime now = DateTime::local(2026, 6, 5, 14, 8);
    const auto view = buildLoginConnectivityView(std::nullopt, QString(), now);
    EXPECT_EQ(view.title, QStringLiteral("登录与接口连通性"));
    EXPECT_EQ(view.subtitle, QStringLiteral("还没有刷新记录， 点下面的重新检查跑一次"));
    EXPECT_EQ(view.actions, (QStringList{QStringLiteral("重新检查"), QStringLiteral("完整日志")}));
    EXPECT_EQ(notes(view), (QStringList{kLegend, kWhereToLook}));
    // Two notes and two entries together show that no module row or summary was added.
    EXPECT_EQ(view.entries.size(), 2u);

    // An older text that mentions the built-in calendar still gives its hint (the latest read
    // may have failed and left it as it was).
    const auto withCalendar = buildLoginConnectivityView(
        std::nullopt, QStringLiteral("… | module=校历 | message=已使用校历配置（来源：随包内置）"), now);
    EXPECT_EQ(notes(withCalendar), (QStringList{kBuiltInCalendar, kLegend, kWhereToLook}));
}

TEST(LoginConnectivityViewTest, FullReportInOrder)
{
    using S = DiagnosticModuleState;
    const DateTime now = DateTime::local(2026, 6, 5, 14, 8);
    DiagnosticRefreshReport r;
    r.refreshId = QStringLiteral("r1");
    r.source = QStringLiteral("background");
    // Given in UTC while now is local, so the subtitle is right only if the start is converted
    // before its clock time is printed.
    r.startedAt = DateTime::local(2026, 6, 5, 14, 3).toUtc();
    // The states add up to the summary's 2 live, 2 cached and 2 failed; the seventh module did not
    // take part, so it gets a row but no count. States are interleaved to show that rows keep the
    // report's order, and that the notes naming failed and cached modules gather them in that
    // order too.
    r.modules = {module(QStringLiteral("校历"), S::liveSuccess, 850), module(QStringLiteral("课表"), S::failed, 4000),
                 module(QStringLiteral("考试"), S::cache), module(QStringLiteral("成绩"), S::failed),
                 module(QStringLiteral("主修"), S::notExecuted), module(QStringLiteral("作业"), S::cache),
                 module(QStringLiteral("实践/素质拓展"), S::liveSuccess, 1234)};
    // Three of the four count as throttled: the first by its title, the second by the word 限流 in
    // its description, the third by 921 in its description. The timeout has neither and must stay
    // out, hence the 3 in the expected note.
    r.issues = {issue(QStringLiteral("教务限流（HTTP 921）"), QStringLiteral("x")),
                issue(QStringLiteral("服务端错误"), QStringLiteral("请求被学校限流")),
                issue(QStringLiteral("会话失效"), QStringLiteral("返回 921")),
                issue(QStringLiteral("网络异常"), QStringLiteral("连接超时"))};

    // The built-in calendar hint comes from this log text; the calendar module itself is a live
    // success in the report.
    const auto view = buildLoginConnectivityView(r, QStringLiteral("来源：随包内置"), now);
    EXPECT_EQ(view.subtitle, QStringLiteral("最近一次刷新：5 分钟前（14:03）（后台刷新）"));
    // The last argument of a row is true only for live successes. Comparing whole entries fixes
    // the order as well: summary, rows, throttling, calendar, failed, cached, then the two closing
    // notes.
    const std::vector<Entry> expected = {
        Entry::note(QStringLiteral("成功 2 · 走缓存 2 · 失败 2")),
        Entry::row(QStringLiteral("校历"), QStringLiteral("实时成功（850 毫秒）"), true),
        Entry::row(QStringLiteral("课表"), QStringLiteral("没连上"), false),
        Entry::row(QStringLiteral("考试"), QStringLiteral("走缓存"), false),
        Entry::row(QStringLiteral("成绩"), QStringLiteral("没连上"), false),
        Entry::row(QStringLiteral("主修"), QStringLiteral("未参与"), false),
        Entry::row(QStringLiteral("作业"), QStringLiteral("走缓存"), false),
        Entry::row(QStringLiteral("实践/素质拓展"), QStringLiteral("实时成功（1.2 秒）"), true),
        Entry::note(QStringLiteral("这次有 3 个请求被**教务限流**（HTTP 921），学校那边让你慢一点，不是 App 坏了。"
                                   "过几分钟、或者换个网络再试一次就好；这段时间里课表/成绩会显示上次存下来的数据。")),
        Entry::note(kBuiltInCalendar),
        Entry::note(QStringLiteral("没连上的：课表、成绩， 多半是学校服务器暂时连不上（教务经常返回 HTTP 921 限流），过一会儿再试。")),
        Entry::note(QStringLiteral("走缓存的：考试、作业， 这次没连上，但本地有上次的数据，所以还能看。")),
        Entry::note(kLegend),
        Entry::note(kWhereToLook),
    };
    EXPECT_EQ(view.entries, expected);
}

TEST(LoginConnectivityViewTest, SharedRefreshHasOnlyTheZeroSummary)
{
    DiagnosticRefreshReport r;
    r.source = QStringLiteral("probe");
    // This report lists no modules, so the summary is all zeros and no rows follow; the size check
    // below confirms that.
    r.disposition = DiagnosticRefreshDisposition::shared;
    const DateTime now = DateTime::local(2026, 6, 5, 14, 8);
    r.startedAt = now.addSeconds(-30);
    const auto view = buildLoginConnectivityView(r, QString(), now);
    EXPECT_EQ(view.subtitle, QStringLiteral("最近一次刷新：刚刚（探测）"));
    EXPECT_EQ(notes(view), (QStringList{QStringLiteral("成功 0 · 走缓存 0 · 失败 0"), kLegend, kWhereToLook}));
    EXPECT_EQ(view.entries.size(), 3u);
}

// From log text: the newest refresh is the one shown, and two throttled requests give the count 2.
TEST(LoginConnectivityViewTest, ReadsTheNewestRefreshOfTheLog)
{
    EXPECT_EQ(latestConnectivityReport(QString()), std::nullopt);
    EXPECT_EQ(latestConnectivityReport(QStringLiteral("  \n ")), std::nullopt);
    // Neither free text nor a line whose refreshId is "-" belongs to a refresh, so there is still
    // nothing to report.
    EXPECT_EQ(latestConnectivityReport(QStringLiteral("free text\n2026-03-02T01:00:01Z | refreshId=- | module=refresh | operation=lockWait")),
              std::nullopt);

    LogScript s;
    // The durations match the clock: the old refresh takes two steps of 100 ms, hence 200, and the
    // new one four, hence 400. The minute between them makes the second start clearly later.
    s.start(QStringLiteral("old")).after(100).status(QStringLiteral("old"), QStringLiteral("课表"), 200);
    s.after(100).finish(QStringLiteral("old"), 200);
    s.after(60000).start(QStringLiteral("new"));
    s.after(100).status(QStringLiteral("new"), QStringLiteral("课表"), 921);
    s.after(100).status(QStringLiteral("new"), QStringLiteral("成绩"), 921);
    // A normal 200 answer among the throttled ones, which must not raise the count above 2.
    s.after(100).status(QStringLiteral("new"), QStringLiteral("考试"), 200);
    s.after(100).finish(QStringLiteral("new"), 400);
    const auto report = latestConnectivityReport(s.text());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->refreshId, QStringLiteral("new"));
    EXPECT_EQ(rateLimitedIssueCount(*report), 2);
    const auto view = buildLoginConnectivityView(report, s.text(), s.now().toLocal().addSeconds(300));
    // Index 0 is the summary, so the throttling note comes second. Only its beginning is compared,
    // because FullReportInOrder checks the whole sentence.
    EXPECT_TRUE(notes(view).at(1).startsWith(QStringLiteral("这次有 2 个请求被**教务限流**"))) << notes(view).at(1).toStdString();
}
