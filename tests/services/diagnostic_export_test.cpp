/*
 * Checks the text side of the diagnostic export, from the small formatters for durations, offsets
 * and times up to the whole document they feed. The document tests compare complete strings, so a
 * changed label, separator or line break anywhere in the export fails them. Local times in the
 * expected text come from the formatter with the machine's own offset, while UTC times are written
 * out, so the tests hold in whichever time zone they run. Bundles are empty or filled in by hand,
 * which keeps the log parser's rules out of the comparison.
 */
#include "diagnostic_test_lines.h"

#include "services/diagnostic_export.h"
#include "services/diagnostic_report_parser.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(DiagnosticExportTest, TextHelpers)
{
    struct DurationCase {
        std::optional<std::int64_t> ms;
        const char* text;
    };
    // The unit changes at 1000: 999 stays "999ms" and 1000 becomes "1.0 秒". Exact halves go up, so
    // 1250 gives 1.3, where printf-style rounding of 1.25 to one decimal would give 1.2. A missing
    // duration has its own text and is not treated as 0.
    for (const auto& c : std::vector<DurationCase>{{std::nullopt, "未知"},
                                                   {0, "0ms"},
                                                   {850, "850ms"},
                                                   {999, "999ms"},
                                                   {1000, "1.0 秒"},
                                                   {1050, "1.1 秒"},
                                                   {1250, "1.3 秒"},
                                                   {1949, "1.9 秒"},
                                                   {61234, "61.2 秒"}}) {
        EXPECT_EQ(formatDuration(c.ms), QString::fromUtf8(c.text)) << c.text;
    }
    EXPECT_EQ(formatUtcOffset(8h), QStringLiteral("UTC+08:00"));
    EXPECT_EQ(formatUtcOffset(-(3h + 30min)), QStringLiteral("UTC-03:30"));
    EXPECT_EQ(formatUtcOffset(0s), QStringLiteral("UTC+00:00"));
    // With an hour part of zero the sign has to come from the whole offset; taken from the hours
    // alone it would be lost.
    EXPECT_EQ(formatUtcOffset(-30min), QStringLiteral("UTC-00:30"));
    // Seconds are dropped before the sign is chosen: -59 s is zero whole minutes, so it prints as
    // +00:00 and not -00:00.
    EXPECT_EQ(formatUtcOffset(-59s), QStringLiteral("UTC+00:00"));

    const DateTime t = DateTime::utc(2024, 5, 1, 10, 30, 5, 250, 7);
    EXPECT_EQ(formatLocalDiagnosticTime(t, 8h), QStringLiteral("2024-05-01 18:30:05 UTC+08:00"));
    // 10:30:05 minus 10:45 crosses midnight, so the date must move back along with the time.
    EXPECT_EQ(formatLocalDiagnosticTime(t, -(10h + 45min)), QStringLiteral("2024-04-30 23:45:05 UTC-10:45"));
    // The fraction grows to six digits only when there are microseconds to show: 250 ms and 7 µs
    // give .250007, while the midnight below prints .000.
    EXPECT_EQ(formatUtcDiagnosticTime(t), QStringLiteral("2024-05-01T10:30:05.250007Z"));
    EXPECT_EQ(formatUtcDiagnosticTime(DateTime::utc(2024, 5, 1)), QStringLiteral("2024-05-01T00:00:00.000Z"));
    EXPECT_EQ(formatUtcDiagnosticTime(DateTime::utc(10000, 1, 1)), QStringLiteral("+010000-01-01T00:00:00.000Z"));
    EXPECT_EQ(diagnosticOriginLabel(QStringLiteral("background")), QStringLiteral("后台刷新"));
    // An origin the label function does not know falls back to the foreground label.
    EXPECT_EQ(diagnosticOriginLabel(QStringLiteral("x")), QStringLiteral("前台刷新"));
}

TEST(DiagnosticExportTest, EmptyBundleDocument)
{
    // Passed in as local time on purpose: the UTC header line must still read 01:15:30 whatever
    // the zone.
    const DateTime now = DateTime::utc(2026, 3, 2, 1, 15, 30).toLocal();
    const QString local = formatLocalDiagnosticTime(now);
    // An empty bundle keeps all five headings, and section 2 is the one without a placeholder
    // sentence. The "+1" after the version is added by the export, since the argument passed below
    // does not contain it.
    const QString expected = QStringLiteral("Miravet 诊断日志\n本地导出时间：") + local
        + QStringLiteral("\nUTC 导出时间：2026-03-02T01:15:30.000Z\n"
                         "App 版本：1.5.0-miravet.1+1\n"
                         "平台：") + diagnosticPlatformName() + QStringLiteral("\n"
                         "refreshId：-\n"
                         "来源：-\n"
                         "\n"
                         "=== 1. 易读诊断报告 ===\n"
                         "暂无可解析的刷新记录。\n"
                         "\n"
                         "=== 2. 模块结果 ===\n"
                         "\n"
                         "=== 3. 关键时间线 ===\n"
                         "无关键时间线事件。\n"
                         "\n"
                         "=== 4. 发现的问题 ===\n"
                         "未发现需要说明的问题。\n"
                         "\n"
                         "=== 5. 完整原始日志（UTC） ===\n"
                         "以下时间保持 ISO 8601 UTC；与上方本地时间存在时区偏移是正常的。\n");
    EXPECT_EQ(formatDiagnosticExport(DiagnosticReportBundle::empty(), now, QString(), QStringLiteral("1.5.0-miravet.1")),
              expected);
}

// A bundle built by hand: one executed refresh that failed one module, one shared refresh, and
// one event outside any refresh.
TEST(DiagnosticExportTest, GoldenDocument)
{
    const DateTime start = DateTime::utc(2026, 3, 2, 10, 0, 0);
    DiagnosticRefreshReport executed;
    executed.refreshId = QStringLiteral("abc-1");
    executed.source = QStringLiteral("background");
    executed.startedAt = start;
    executed.finishedAt = start.addMilliseconds(1500);
    executed.durationMs = 1500;
    executed.severity = DiagnosticReportSeverity::failed;
    // 999 and 1000 sit on either side of the unit change, and approximate adds 约, so the two
    // modules read "耗时999ms" and "耗时约 1.0 秒".
    executed.modules = {
        {.module = QStringLiteral("课表"), .state = DiagnosticModuleState::liveSuccess, .durationMs = 999,
         .reason = QStringLiteral("已从服务端实时获取最新数据。")},
        {.module = QStringLiteral("成绩"), .state = DiagnosticModuleState::failed, .durationMs = 1000, .approximate = true,
         .reason = QStringLiteral("该模块没有取得可用的实时数据或缓存。")},
    };
    executed.timeline = {{QStringLiteral("abc-1"), start, QStringLiteral("后台任务开始"), std::nullopt},
                         {QStringLiteral("abc-1"), start.addMilliseconds(1500), QStringLiteral("刷新结束"),
                          QStringLiteral("总耗时 1.5 秒")}};
    executed.issues = {{QStringLiteral("abc-1-http-500-成绩"), DiagnosticIssueCategory::serverOrNetwork,
                        DiagnosticIssueSeverity::warning, QStringLiteral("服务端请求未成功"),
                        QStringLiteral("服务端返回 HTTP 500，请稍后重试或查看技术详情。"),
                        {QStringLiteral("abc-1"), start.addMilliseconds(700), 500, QStringLiteral("成绩"),
                         QStringLiteral("https://jw.example.edu/grades"), std::nullopt, std::nullopt, std::nullopt}}};
    executed.retried = true;

    DiagnosticRefreshReport shared;
    shared.refreshId = QStringLiteral("abc-2");
    shared.source = QStringLiteral("foreground");
    // Neither finishedAt nor durationMs is set, so the total prints as "未知" and not as zero.
    shared.startedAt = start.addSeconds(1);
    shared.severity = DiagnosticReportSeverity::failed;
    shared.disposition = DiagnosticRefreshDisposition::shared;
    shared.relatedRefreshId = QStringLiteral("abc-1");

    DiagnosticReportBundle bundle;
    // The header takes its refreshId and source from the first report, here the shared one,
    // although the executed one holds the details.
    bundle.reports = {shared, executed};
    // Kept in the bundle and not in a report, yet section 3 merges both by time: this event at 200
    // ms lands between the executed refresh's events at 0 and 1500 ms.
    bundle.timeline = {{std::nullopt, start.addMilliseconds(200), QStringLiteral("App 进入前台"), std::nullopt}};

    const DateTime now = DateTime::utc(2026, 3, 2, 11, 0, 0).toLocal();
    // The offset in force at export time is used for each local time in the document, so the
    // expected text must not look it up per event.
    const auto offset = localUtcOffsetAt(now);
    auto local = [offset](const DateTime& t) { return formatLocalDiagnosticTime(t, offset); };
    // Without a final newline, to show that the raw text closes the document exactly as given.
    const QString raw = QStringLiteral("raw line 1\nraw line 2");
    const QString expected =
        QStringLiteral("Miravet 诊断日志\n本地导出时间：") + local(now) + QStringLiteral("\nUTC 导出时间：2026-03-02T11:00:00.000Z\n"
        "App 版本：2.0+1\n平台：") + diagnosticPlatformName() + QStringLiteral("\nrefreshId：abc-2\n来源：前台刷新\n\n"
        "=== 1. 易读诊断报告 ===\n\n")
        + local(start.addSeconds(1)) + QStringLiteral(" 前台刷新 · 共享任务失败\n"
        "refreshId：abc-2\n"
        "总耗时：未知\n"
        "本次操作没有重复请求服务器，已等待正在执行的刷新任务。\n"
        "关联任务：abc-1\n\n")
        + local(start) + QStringLiteral(" 后台刷新 · 刷新失败\n"
        "refreshId：abc-1\n"
        "总耗时：1.5 秒\n"
        "模块：成功 1 / 降级 0 / 失败 1\n"
        "重新登录：否；重试：是；缓存回退：否\n"
        "\n=== 2. 模块结果 ===\n\n"
        "[abc-2]\n"
        "共享任务失败：未发起独立模块请求。\n\n"
        "[abc-1]\n"
        "课表：实时成功；耗时999ms；已从服务端实时获取最新数据。\n"
        "成绩：失败；耗时约 1.0 秒；该模块没有取得可用的实时数据或缓存。\n"
        "\n=== 3. 关键时间线 ===\n")
        + local(start) + QStringLiteral(" 后台任务开始 [refreshId=abc-1]\n")
        + local(start.addMilliseconds(200)) + QStringLiteral(" App 进入前台 [refreshId=-]\n")
        + local(start.addMilliseconds(1500)) + QStringLiteral(" 刷新结束：总耗时 1.5 秒 [refreshId=abc-1]\n"
        "\n=== 4. 发现的问题 ===\n"
        "服务端或网络问题：服务端请求未成功\n"
        "服务端返回 HTTP 500，请稍后重试或查看技术详情。\n"
        "  refreshId=abc-1；UTC=2026-03-02T10:00:00.700Z；HTTP=500；接口=成绩；URL=https://jw.example.edu/grades；"
        "异常=-；摘要=-；堆栈=-\n"
        "\n=== 5. 完整原始日志（UTC） ===\n"
        "以下时间保持 ISO 8601 UTC；与上方本地时间存在时区偏移是正常的。\n"
        "raw line 1\nraw line 2");
    EXPECT_EQ(formatDiagnosticExport(bundle, now, raw, QStringLiteral("2.0")), expected);
}
