// The academic home screen's texts as functions of their inputs, the refresh result summary,
// the application-error sheet's content and the error log with its re-entry guard.

#include "design/error_view.h"
#include "page/option/option_hooks.h"
#include "page/scholar/app_error_log.h"
#include "page/scholar/scholar_dialogs.h"
#include "page/scholar/scholar_page_format.h"

#include "http/kvuServices/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The chip keeps the last two digits of both years and the two characters after them, so
// "2024-2025学年春夏" becomes "24-25学年" and its 春夏 at the end is not seen. "2024-2025春" is one
// character short of the full form and stays as it is.
TEST(ScholarPageFormat, SemesterNamesOfEveryForm)
{
    struct Case {
        QString name, chip, first, second;
        bool spring;
    };
    const QList<Case> cases{
        {QStringLiteral("2024-2025春夏"), QStringLiteral("24-25春夏"), QStringLiteral("春学期课时"),
         QStringLiteral("夏学期课时"), true},
        {QStringLiteral("2025-2026秋冬"), QStringLiteral("25-26秋冬"), QStringLiteral("秋学期课时"),
         QStringLiteral("冬学期课时"), false},
        {QStringLiteral("未刷新"), QStringLiteral("未刷新"), QStringLiteral("上半学期课时"),
         QStringLiteral("下半学期课时"), false},
        {QString(), QString(), QStringLiteral("上半学期课时"), QStringLiteral("下半学期课时"), false},
        {QStringLiteral("2024-2025春"), QStringLiteral("2024-2025春"), QStringLiteral("上半学期课时"),
         QStringLiteral("下半学期课时"), false},
        {QStringLiteral("2024-2025学年春夏"), QStringLiteral("24-25学年"), QStringLiteral("上半学期课时"),
         QStringLiteral("下半学期课时"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ScholarPageFormat::semesterChip(c.name), c.chip);
        // The flag picks the half: false asks for the caption of the first, true for the second.
        // Names without 春夏 or 秋冬 right after the years, the empty one included, get the neutral
        // 上半学期 and 下半学期 captions.
        EXPECT_EQ(ScholarPageFormat::halfCaption(c.name, false), c.first);
        EXPECT_EQ(ScholarPageFormat::halfCaption(c.name, true), c.second);
        EXPECT_EQ(ScholarPageFormat::springFirst(c.name), c.spring);
    }
}

TEST(ScholarPageFormat, FiguresFreshnessAndMask)
{
    EXPECT_EQ(ScholarPageFormat::decimal(24.0), QStringLiteral("24.0"));
    EXPECT_EQ(ScholarPageFormat::decimal(23.5), QStringLiteral("23.5"));
    EXPECT_EQ(ScholarPageFormat::decimal(0.0), QStringLiteral("0.0"));
    // As a double the sum is slightly more than 0.3, so this holds only if the text is rounded to
    // one decimal.
    EXPECT_EQ(ScholarPageFormat::decimal(0.1 + 0.2), QStringLiteral("0.3"));
    // The mask puts one star for each digit of the formatted number, drops the point and keeps a
    // minus sign: "120.5" has four digits and gives four stars, "-1.5" gives "-**".
    EXPECT_EQ(ScholarPageFormat::figure(120.5, 1, true), QStringLiteral("****"));
    EXPECT_EQ(ScholarPageFormat::figure(4.12, 2, true), QStringLiteral("***"));
    EXPECT_EQ(ScholarPageFormat::figure(4.12, 2, false), QStringLiteral("4.12"));
    EXPECT_EQ(ScholarPageFormat::figure(-1.5, 1, true), QStringLiteral("-**"));

    // 25 years of 365 days are 13,140,000 minutes, beyond the 10,000,000 up to which an age is
    // still written out, so the text reports a problem instead of a huge number.
    const double never = 25.0 * 365 * 24 * 3600;  // an update time of 2001-01-01
    EXPECT_EQ(ScholarPageFormat::freshnessText(never), QStringLiteral("获取数据时遇到问题"));
    EXPECT_TRUE(ScholarPageFormat::freshnessWarning(never));
    // Minutes are rounded down: 299 seconds read as 4 minutes. The warning starts at exactly 300
    // seconds.
    EXPECT_EQ(ScholarPageFormat::freshnessText(4 * 60 + 59), QStringLiteral("更新于 4 分钟前"));
    EXPECT_FALSE(ScholarPageFormat::freshnessWarning(4 * 60 + 59));
    EXPECT_EQ(ScholarPageFormat::freshnessText(5 * 60), QStringLiteral("更新于 5 分钟前"));
    EXPECT_TRUE(ScholarPageFormat::freshnessWarning(5 * 60));
    // The limit itself still counts as an age; one minute more switches to the problem text.
    EXPECT_EQ(ScholarPageFormat::freshnessText(10000000.0 * 60), QStringLiteral("更新于 10000000 分钟前"));
    EXPECT_EQ(ScholarPageFormat::freshnessText(10000001.0 * 60), QStringLiteral("获取数据时遇到问题"));
}

TEST(RefreshResultSummary, CountsLinesAndCuts)
{
    // An empty optional stands for a part that went well, so a refresh with nothing but those
    // gives no lines, just like an empty list.
    EXPECT_TRUE(ScholarDialogs::summarizeRefreshResult({std::nullopt, std::nullopt}).lines.isEmpty());
    EXPECT_TRUE(ScholarDialogs::summarizeRefreshResult({}).lines.isEmpty());

    // The marker at the front makes this a degraded result rather than a failure. The double space
    // and the tab must each shrink to one space in the line.
    const QString degraded = kDegradedMarker + QStringLiteral("成绩  走了缓存\t数据");
    // The line shows just the text before the detail marker, while the details keep both parts and
    // drop the marker's own line.
    const QString failed = QStringLiteral("课表获取失败\n<<<VELKARO_ERROR_DETAIL>>>\nHTTP 502 at /kbcx");
    const auto summary = ScholarDialogs::summarizeRefreshResult({std::nullopt, degraded, failed});
    EXPECT_EQ(summary.title, QStringLiteral("刷新遇到问题：1 项降级，1 项失败"));
    EXPECT_EQ(summary.lines,
              (QStringList{QStringLiteral("降级：成绩 走了缓存 数据"), QStringLiteral("失败：课表获取失败")}));
    // Details run parallel to the lines, not to the input: the successful first result takes no
    // place, so the third input is found at index 1.
    EXPECT_EQ(summary.details.at(1), QStringLiteral("课表获取失败\nHTTP 502 at /kbcx"));

    // 3 characters of prefix and 98 of text: 101, cut to 100 and "…".
    const QString longText(98, QChar(u'错'));
    const auto cut = ScholarDialogs::summarizeRefreshResult({longText});
    EXPECT_EQ(cut.lines.at(0), QStringLiteral("失败：") + QString(97, QChar(u'错')) + QStringLiteral("…"));
    // 3 characters of prefix and 97 of text make exactly 100, which still fits and gets no "…".
    const auto exact = ScholarDialogs::summarizeRefreshResult({QString(97, QChar(u'错'))});
    EXPECT_EQ(exact.lines.at(0).size(), 100);
}

TEST(AppErrorLog, NewestFirstAtMostTwentyAndTheSheet)
{
    // The log is one object shared by the tests of this program, so each test that uses it clears
    // it before and after; a leftover entry would upset the counts.
    AppErrorLog& log = *AppErrorLog::instance();
    log.clear();
    const auto empty = ScholarDialogs::appErrorSheetContent(log.entries());
    EXPECT_EQ(empty.title, QStringLiteral("应用错误（0）"));
    EXPECT_TRUE(empty.subtitle.isEmpty());
    EXPECT_EQ(empty.notes, QStringList{QStringLiteral("暂时没有记录到的错误。")});

    for (int i = 1; i <= 7; ++i) {
        // arg() fills both %1 at once. The padding and the second line are there to show that the
        // sheet's notes take the trimmed first line.
        log.record(QStringLiteral("  错误 %1  \nat Card.qml:%1").arg(i));
    }
    // Recording also updates the count the options page reads, and clear() must bring that back to
    // 0.
    EXPECT_EQ(OptionHooks::instance()->appErrorCount(), 7);
    // The title counts all seven entries, while the notes stop at the five newest, 7 down to 3.
    const auto seven = ScholarDialogs::appErrorSheetContent(log.entries());
    EXPECT_EQ(seven.title, QStringLiteral("应用错误（7）"));
    EXPECT_EQ(seven.subtitle, QStringLiteral("下面是最近 5 条"));
    EXPECT_EQ(seven.notes, (QStringList{QStringLiteral("错误 7"), QStringLiteral("错误 6"), QStringLiteral("错误 5"),
                                        QStringLiteral("错误 4"), QStringLiteral("错误 3")}));
    const auto longNote = ScholarDialogs::appErrorSheetContent({QString(81, QChar(u'x'))});
    EXPECT_EQ(longNote.notes.at(0), QString(80, QChar(u'x')) + QStringLiteral("…"));

    for (int i = 8; i <= 21; ++i) {
        log.record(QStringLiteral("错误 %1").arg(i));
    }
    // After 21 records the oldest, number 1, has dropped out, leaving 21 down to 2. Entry 2 still
    // has its leading spaces, so the log stores the text as given and trimming is left to the
    // sheet.
    EXPECT_EQ(log.count(), 20);
    EXPECT_EQ(log.entries().first(), QStringLiteral("错误 21"));
    EXPECT_TRUE(log.entries().last().startsWith(QStringLiteral("  错误 2 ")));
    log.clear();
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(OptionHooks::instance()->appErrorCount(), 0);
}

TEST(ScholarErrorHandler, AFailureWhileRecordingIsNotRecordedAgain)
{
    AppErrorLog::instance()->clear();
    int nested = 0;
    // The recorder holds a reference to the local `nested`, so it must be replaced before this
    // test returns.
    ScholarErrorHandler::setRecorderForTesting([&](const QString& details) {
        AppErrorLog::instance()->record(details);
        // The replacement view fails too while this error is being recorded.
        if (!ScholarErrorHandler::instance()->handle(QStringLiteral("second"))) {
            // A call made while another is still being handled is turned away with false.
            ++nested;
        }
        throw std::runtime_error("recording failed");
    });
    // The exception from the recorder does not get out of handle(), which still reports the error
    // as taken.
    EXPECT_TRUE(ScholarErrorHandler::instance()->handle(QStringLiteral("first")));
    EXPECT_EQ(nested, 1);
    // The nested error is dropped, not kept for later.
    EXPECT_EQ(AppErrorLog::instance()->entries(), QStringList{QStringLiteral("first")});
    // An empty function brings back the normal recorder, which writes to the log: "third" joins
    // "first" there, hence the count of 2 below.
    ScholarErrorHandler::setRecorderForTesting({});
    // The flag was cleared although recording threw.
    EXPECT_TRUE(ScholarErrorHandler::instance()->handle(QStringLiteral("third")));
    EXPECT_EQ(AppErrorLog::instance()->count(), 2);
    AppErrorLog::instance()->clear();
}

TEST(ErrorView, GoesToTheApplicationErrorLogOnceInstalled)
{
    AppErrorLog::instance()->clear();
    // With an empty handler installed, a failed view is reported nowhere in the log and the call
    // must still return normally.
    ErrorView::install({});
    ErrorView::instance()->viewFailed(QStringLiteral("before start-up"));
    EXPECT_EQ(AppErrorLog::instance()->count(), 0);

    ScholarErrorHandler::installAsErrorView();
    EXPECT_TRUE(ErrorView::isInstalled());
    ErrorView::instance()->viewFailed(QStringLiteral("Card.qml:3 Type Foo unavailable"));
    EXPECT_EQ(AppErrorLog::instance()->entries(), QStringList{QStringLiteral("Card.qml:3 Type Foo unavailable")});
    EXPECT_EQ(OptionHooks::instance()->appErrorCount(), 1);
    // The installed handler is global too, so it is taken out again for the tests that follow.
    ErrorView::install({});
    AppErrorLog::instance()->clear();
}
