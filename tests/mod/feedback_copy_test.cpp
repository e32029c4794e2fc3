/*
 * Tests of the feedback text a user copies: the trimmed log tail, the device line and the form
 * that joins them. The device source and the log service are shared by the whole process, so the
 * fixture points the log at a scratch folder before each test and undoes both settings afterwards.
 * Device answers come from small coroutines that stand for the platform channel, and runSync()
 * waits for the asynchronous results.
 */
#include "mod/feedback_copy.h"

#include "common/test_support.h"
#include "services/diagnostic_log_service.h"
#include "testserver/run_sync.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// 500 lines "line 1" … "line 500" with trailing blanks, and blank or white-space-only lines
// between every few of them.
QString noisyLog()
{
    QStringList lines;
    for (int i = 1; i <= 500; ++i) {
        lines.append(QStringLiteral("  line %1 \t ").arg(i));
        if (i % 3 == 0) {
            lines.append(QString());
        }
        // Multiples of 21 get both kinds of blank line. With this filler, the last 120 raw lines
        // hold fewer than 120 real ones, so the blanks must be dropped before counting.
        if (i % 7 == 0) {
            lines.append(QStringLiteral(" \t  "));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// 381 to 500 inclusive is 120 lines. The two leading spaces stay; only the right side is trimmed.
QString expectedTail()
{
    QStringList lines;
    for (int i = 381; i <= 500; ++i) {
        lines.append(QStringLiteral("  line %1").arg(i));
    }
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<std::optional<QVariantMap>> phoneAnswer()
{
    co_return QVariantMap{{QStringLiteral("manufacturer"), QStringLiteral("Lanshan")},
                          {QStringLiteral("model"), QStringLiteral("L9 Pro")},
                          {QStringLiteral("release"), QStringLiteral("14")},
                          {QStringLiteral("sdk"), QStringLiteral("34")}};
}

// A blank manufacturer and no model: the release alone is not enough to name a device.
QCoro::Task<std::optional<QVariantMap>> emptyAnswer()
{
    co_return QVariantMap{{QStringLiteral("manufacturer"), QStringLiteral(" ")}, {QStringLiteral("release"), QStringLiteral("14")}};
}

QCoro::Task<std::optional<QVariantMap>> failedCall()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariantMap>> throwingCall()
{
    throw std::runtime_error("channel gone");
    // Never reached, but the co_return makes this function a coroutine. Without it the exception
    // would be thrown at the call itself and not when the task is awaited.
    co_return std::nullopt;
}

class FeedbackCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DiagnosticLogService::instance().setFoldersForTesting(scratch.path(), scratch.path());
        DiagnosticLogService::instance().resetForTesting();
    }
    void TearDown() override
    {
        // Removes the source a test installed; the build test counts on having none.
        FeedbackCopy::setDeviceInfoSource(nullptr);
        // Runs before the scratch folder is destroyed, so the service does not keep pointing at
        // it.
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }

    ScratchDir scratch;
};

}  // namespace

TEST_F(FeedbackCopyTest, TailKeepsTheLast120NonBlankLinesRightTrimmed)
{
    EXPECT_EQ(FeedbackCopy::tailLines(noisyLog()), expectedTail());
    EXPECT_EQ(FeedbackCopy::tailLines(QString()), QString());
    EXPECT_EQ(FeedbackCopy::tailLines(QStringLiteral("\n  \n\t\n")), QString());
    // Fewer than 120 lines: all kept, Windows line ends dropped with the trailing blanks.
    EXPECT_EQ(FeedbackCopy::tailLines(QStringLiteral("a \r\n\r\n b\r\n")), QStringLiteral("a\n b"));
}

TEST_F(FeedbackCopyTest, DeviceSummaryNamesThePlatformUnlessTheChannelNamesADevice)
{
    const QString platform = FeedbackCopy::platformName();
#if defined(Q_OS_LINUX)
    EXPECT_EQ(platform, QStringLiteral("linux"));
#endif
    struct Case {
        const char* name;
        FeedbackCopy::DeviceInfoSource source;
        QString expected;
    };
    // Each case but the last falls back to the platform name, so neither a missing answer nor an
    // exception reaches the caller.
    const Case cases[] = {
        {"no channel", nullptr, platform},
        {"a failed call", &failedCall, platform},
        {"a call that throws", &throwingCall, platform},
        {"no make or model", &emptyAnswer, platform},
        {"a phone", &phoneAnswer, QStringLiteral("Lanshan L9 Pro ｜ Android 14 (SDK 34)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackCopy::setDeviceInfoSource(c.source);
        EXPECT_EQ(runSync(FeedbackCopy::deviceSummary()), c.expected);
    }
}

TEST_F(FeedbackCopyTest, BuildJoinsVersionDeviceFormAndTheLogTail)
{
    // Writes straight into the service's buffer file, so the log content is known exactly. It is
    // closed before build() runs, so that the buffered bytes are on disk.
    QFile buffer(DiagnosticLogService::instance().bufferFilePath());
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    buffer.write(noisyLog().toUtf8() + "\n");
    buffer.close();

    const QString text = runSync(FeedbackCopy::build());
    // With no device source set, the device line is the platform name. Version and build number
    // are spelled out, so this text has to change along with them.
    const QString expected =
        QStringLiteral("【Miravet 反馈】\n版本：1.5.0-miravet.1 (build 11)\n设备：") + FeedbackCopy::platformName() +
        QStringLiteral("\n\n【问题描述】\n\n\n【复现步骤】\n1. \n\n【期望结果】\n\n\n【实际结果】\n\n\n"
                       "【脱敏日志（最近 120 行；密码 / Cookie / 学号已自动隐藏）】\n") +
        expectedTail();
    EXPECT_EQ(text, expected);
}
