/*
 * Checks the texts of the sync status card. A stored summary is cut down to a short detail, a time
 * is worded relative to the present day, and describeSyncStatus joins both with a title and a kind
 * chosen from the switches and the last outcome. The card test needs a manual clock installed,
 * because that function is not handed the present time.
 */
#include "common/qt_print.h"
#include "mod/sync/webdav_status.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

namespace {

// The enum's value is the index, so the names must follow the order of SyncStatusKind and cover
// each of its values.
std::ostream& operator<<(std::ostream& os, SyncStatusKind kind)
{
    static const char* names[] = {"never", "ok", "syncing", "failed", "paused"};
    return os << names[int(kind)];
}

} // namespace

void PrintTo(const SyncStatusView& v, std::ostream* os)
{
    *os << "(" << v.kind << ", " << v.title.toStdString() << ", " << v.time.toStdString() << ", "
        << v.detail.toStdString() << ")";
}

// Five past midnight shows that calendar days count and not hours: 23:50 is only 15 minutes back,
// yet it is yesterday. The year is not shown, so the same day a year earlier reads as a plain
// date.
TEST(SyncTime, TodayYesterdayAndEarlier)
{
    const DateTime now = DateTime::local(2026, 3, 2, 0, 5);
    const struct {
        DateTime time;
        const char* text;
    } cases[] = {
        {DateTime::local(2026, 3, 1, 23, 50), "昨天 23:50"},
        {DateTime::local(2026, 3, 2, 0, 0), "今天 00:00"},
        {DateTime::local(2026, 3, 2, 0, 5), "今天 00:05"},
        {DateTime::local(2026, 2, 28, 23, 50), "02-28 23:50"},
        {DateTime::local(2025, 3, 2, 9, 7), "03-02 09:07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatSyncTime(c.time, now), QString::fromUtf8(c.text)) << c.text;
    }
}

// Zero counts are dropped, a matched pair of brackets is opened up, and the remaining parts are
// joined by " · ". The "0 条" inside "10 条" must not pass for a zero count, and a bracket without
// its partner stays as it is.
TEST(SyncDetail, CountsAndSeparators)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"新增 0 条，更新 2 条，删除 0 条，保留 0 条", "更新 2 条"},
        {"上传 1 个文件", "上传 1 个文件"},
        {"新增0条，保留 12 条", "保留 12 条"},
        {"新增 10 条，删除 0条", "新增 10 条"},
        {"：（新增 3 条，更新 0 条，删除 0 条，保留 12 条），上传 1 个文件", "新增 3 条 · 保留 12 条 · 上传 1 个文件"},
        {"，没有传输", "没有传输"},
        {" : ， 。", ""},
        {"（没有右括号", "（没有右括号"},
        {"（）。附件 A），附件 B", "附件 A） · 附件 B"},
        {"（新增 0 条，更新 0 条，删除 0 条，保留 0 条）", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatSyncDetail(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    EXPECT_EQ(compactCounts(QStringLiteral("新增 0 条，更新 2 条，删除 0 条，保留 0 条")), QStringLiteral("更新 2 条"));
    EXPECT_EQ(compactCounts(QStringLiteral("上传 1 个文件")), QStringLiteral("上传 1 个文件"));
    EXPECT_EQ(stripLeadingFailure(QStringLiteral("同步失败：网盘空间不够了")), QStringLiteral("网盘空间不够了"));
}

// The order of precedence is running, then switched off, then failed, then the summary's own
// wording. A paused card shows the stored summary uncut. A failure loses only its leading words,
// so the commas and brackets of its sentence stay.
TEST(SyncStatus, CardForEveryStoredOutcome)
{
    ManualClock clock(DateTime::local(2026, 3, 2, 0, 5));
    // Puts the present at five past midnight, which turns the evening before into "昨天 23:50".
    Clock::install(&clock);
    const std::optional<DateTime> evening = DateTime::local(2026, 3, 1, 23, 50);
    const std::optional<DateTime> none;
    const QString last = QStringLiteral("上次同步 昨天 23:50");
    const QString never = QStringLiteral("还没同步过");
    const QString pull = QStringLiteral("已从网盘取回最新数据（新增 3 条，更新 0 条，删除 0 条，保留 12 条），上传 1 个文件");
    const QString failure = QStringLiteral("同步失败：网盘暂时拒绝了这次请求（多半是限流：短时间内请求太多），过几分钟再试就好");
    using K = SyncStatusKind;

    const struct {
        bool enabled;
        bool failed;
        QString summary;
        std::optional<DateTime> at;
        bool running;
        SyncStatusView expected;
    } cases[] = {
        {true, false, pull, evening, false, {K::ok, "已取回云端改动", last, "新增 3 条 · 保留 12 条 · 上传 1 个文件"}},
        {true, false, "已是最新，没有传输", evening, false, {K::ok, "已是最新", last, "没有传输"}},
        {true, false, "已把本机数据传到网盘", evening, false, {K::ok, "已上传本机数据", last, ""}},
        {true, false, "两边都有改动，已合并（新增 1 条，更新 0 条，删除 0 条，保留 4 条）", evening, false,
         {K::ok, "已合并两边改动", last, "新增 1 条 · 保留 4 条"}},
        {true, false, "附件没传完：2 个文件下次再试", evening, false, {K::ok, "附件没传完", last, "2 个文件下次再试"}},
        {true, false, "自检通过", evening, false, {K::ok, "同步完成", last, "自检通过"}},
        {true, true, failure, evening, false,
         {K::failed, "同步失败", last, "网盘暂时拒绝了这次请求（多半是限流：短时间内请求太多），过几分钟再试就好"}},
        {true, false, "", none, false, {K::never, "还没同步过", never, "点下面的按钮先同步一次"}},
        {true, false, "", evening, false, {K::ok, "已同步", last, ""}},
        {false, false, pull, evening, false, {K::paused, "已暂停", last, pull}},
        {false, true, "", none, false, {K::paused, "已暂停", never, "自动同步关着，只能点下面手动同步一次"}},
        {true, true, failure, evening, true, {K::syncing, "正在同步…", last, ""}},
        {false, false, "", none, true, {K::syncing, "正在同步…", never, ""}},
    };
    // The loop uses EXPECT only, so a wrong row cannot leave the test before the clock is taken
    // out again.
    for (const auto& c : cases) {
        EXPECT_EQ(describeSyncStatus(c.enabled, c.failed, c.summary, c.at, c.running), c.expected)
            << c.summary.toStdString();
    }
    // The installed pointer refers to a local object and must be gone before that object is.
    Clock::install(nullptr);
}
