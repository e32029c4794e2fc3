/*
 * Checks small helpers: date formatting, the slow-operation log and the campus-card widget
 * messenger. The log and the messenger's secret remover are process-wide, so the tests that
 * replace them put them back at the end.
 */
#include "common/test_support.h"
#include "mod/ecard_widget_messenger.h"
#include "services/diagnostic_log_service.h"
#include "services/slow_watch.h"
#include "utils/date_format.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

TEST(DateFormatTest, DateOnlyKeepsTheDay)
{
    const DateTime t = DateTime::local(2024, 3, 7, 15, 42, 10, 5, 7);
    EXPECT_EQ(dateOnly(t), DateTime::local(2024, 3, 7));
    EXPECT_EQ(dateOnly(t, 23, 59), DateTime::local(2024, 3, 7, 23, 59));
    EXPECT_EQ(dateOnly(QDate(2024, 3, 31), 2, 30), DateTime::local(2024, 3, 31, 2, 30));
}

// Cutting seven characters fits both forms: 09:05:00.000 loses ":00.000" and becomes 09:05, while
// 09:05:07.123456 loses ".123456" and keeps its seconds.
TEST(DateFormatTest, HumanReadableDropsTheLastSevenCharacters)
{
    EXPECT_EQ(toStringHumanReadable(DateTime::local(2024, 3, 7, 9, 5)), QStringLiteral("2024-03-07 09:05"));
    EXPECT_EQ(toStringHumanReadable(DateTime::local(2024, 3, 7, 9, 5, 7, 123, 456)), QStringLiteral("2024-03-07 09:05:07"));
    // A UTC value is shown in local time, like every other time on the cards.
    const DateTime utc = DateTime::local(2024, 3, 7, 9, 5).toUtc();
    EXPECT_EQ(toStringHumanReadable(utc), QStringLiteral("2024-03-07 09:05"));
}

// The threshold is inclusive: 299 ms against 300 leaves no entry, 300 ms logs a warning. The
// elapsed time is returned even when nothing is logged.
TEST(SlowWatchTest, ReportsTicksFromTheThresholdOn)
{
    ScratchDir logs;
    auto& log = DiagnosticLogService::instance();
    log.setFoldersForTesting(logs.path(), logs.path());
    log.resetForTesting();
    const SlowWatch watch(QStringLiteral("每秒 tick"), 300);
    EXPECT_EQ(watch.report(299, QStringLiteral("任务数 12")), 299);
    EXPECT_FALSE(log.currentText().contains(QStringLiteral("性能")));
    watch.report(300, QStringLiteral("任务数 12"));
    EXPECT_TRUE(log.currentText().contains(
        QStringLiteral("level=warning")));
    EXPECT_TRUE(log.currentText().contains(QStringLiteral("module=性能 | operation=每秒 tick")));
    EXPECT_TRUE(log.currentText().contains(QStringLiteral("message=每秒 tick 耗时 300ms（阈值 300ms）：任务数 12")))
        << log.currentText().toStdString();
    log.setFoldersForTesting({}, {});
}

TEST(WidgetMessengerTest, CompleteAtOnceAndLogoutDeletesTheCardToken)
{
    QCoro::waitFor(ECardWidgetMessenger::update());
    QStringList deleted;
    // The remover captures a local list by reference, so it has to be uninstalled before the test
    // ends.
    ECardWidgetMessenger::setSecretRemover([&deleted](const QString& key) -> QCoro::Task<void> {
        deleted << key;
        co_return;
    });
    QCoro::waitFor(ECardWidgetMessenger::logout());
    ECardWidgetMessenger::setSecretRemover(nullptr);
    EXPECT_EQ(deleted, QStringList{QStringLiteral("synjonesAuth")});
}

}  // namespace
