#include "common/program_env.h"
#include "common/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

bool waitForText(QProcess& process, QString& seen, const QString& text, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!seen.contains(text) && timer.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        seen += QString::fromUtf8(process.readAllStandardError());
    }
    seen += QString::fromUtf8(process.readAllStandardError());
    return seen.contains(text);
}

struct Finished {
    bool ok = false;
    int code = -1;
    QString err;
};

Finished runToEnd(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MIRAVET_REAL_HOST), args);
    Finished f;
    f.ok = p.waitForStarted(10000) && p.waitForFinished(20000);
    if (!f.ok) {
        p.kill();
        p.waitForFinished();
    }
    f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.err = QString::fromUtf8(p.readAllStandardError());
    return f;
}

// Two starts on one machine: the second hands its link to the first and ends with 0; the first
// logs the link and opens the task tab. A start without a link only brings the window forward.
TEST(ProgramTest, SecondStartHandsItsLinkToTheRunningInstance)
{
    ScratchDir dir;
    const QProcessEnvironment env = isolatedProgramEnvironment(dir);
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(MIRAVET_REAL_HOST), QStringList{});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString firstLog;
    ASSERT_TRUE(waitForText(first, firstLog, QStringLiteral("[boot] first frame"))) << firstLog.toStdString();

    const Finished second = runToEnd({QStringLiteral("velkaro://todo/create")}, env);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_FALSE(second.err.contains(QStringLiteral("[boot] first frame"))) << "the second start never draws";

    EXPECT_TRUE(waitForText(first, firstLog, QStringLiteral("[Miravet] 已切到待办页"))) << firstLog.toStdString();
    EXPECT_TRUE(firstLog.contains(QStringLiteral("[Miravet] 收到链接：velkaro://todo/create")));

    const Finished third = runToEnd({}, env);
    EXPECT_EQ(third.code, 0) << third.err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished();
    }
}

// A start with a link while nothing runs handles the link itself once its UI is up.
TEST(ProgramTest, FirstStartWithALinkHandlesItItself)
{
    ScratchDir dir;
    QProcess first;
    first.setProcessEnvironment(isolatedProgramEnvironment(dir));
    first.start(QStringLiteral(MIRAVET_REAL_HOST), {QStringLiteral("velkaro://todo")});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString log;
    EXPECT_TRUE(waitForText(first, log, QStringLiteral("[Miravet] 已切到待办页"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[Miravet] 收到链接：velkaro://todo")));
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished();
    }
}

}  // namespace
