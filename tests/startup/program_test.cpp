#include "../common/test_time_scale.h"
#include "common/program_env.h"
#include "common/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QThread>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

bool waitForText(QProcess& process, QString& seen, const QString& text, int timeoutMs = stateWaitMs())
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
    f.ok = p.waitForStarted(stateWaitMs()) && p.waitForFinished(stateWaitMs());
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
    ASSERT_TRUE(first.waitForStarted(stateWaitMs()));
    QString firstLog;
    ASSERT_TRUE(waitForText(first, firstLog, QStringLiteral("[boot] first frame"))) << firstLog.toStdString();
    // The start-up line names the tree's build type and the scene graph (offscreen: software).
    EXPECT_TRUE(firstLog.contains(QStringLiteral("ms after process start (" MIRAVET_TREE_BUILD_TYPE
                                                 " build, scene graph: software)")))
        << firstLog.toStdString();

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
    if (!first.waitForFinished(stateWaitMs())) {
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
    ASSERT_TRUE(first.waitForStarted(stateWaitMs()));
    QString log;
    EXPECT_TRUE(waitForText(first, log, QStringLiteral("[Miravet] 已切到待办页"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[Miravet] 收到链接：velkaro://todo")));
    first.terminate();
    if (!first.waitForFinished(stateWaitMs())) {
        first.kill();
        first.waitForFinished();
    }
}

// Two starts at the same moment while something else holds the single-instance lock longer than a
// start's first wait for it: neither takes the other's place. Once the lock is free exactly one of
// them listens and keeps running; the other hands its link over and ends with 0, and the running
// one receives both links. A later start finds it.
TEST(ProgramTest, TwoStartsAtOnceMakeOneInstanceAndTheOtherHandsItsLinkOver)
{
    ScratchDir dir;
    const QProcessEnvironment env = isolatedProgramEnvironment(dir);
    // The per-user folder where the program keeps its socket and the lock beside it.
    const QString folder = dir.file(QStringLiteral("tmp/miravet-%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QLockFile hook(folder + QStringLiteral("/velkaro-instance.lock"));
    ASSERT_TRUE(hook.tryLock(0));

    const QStringList links{QStringLiteral("velkaro://todo"), QStringLiteral("velkaro://todo/create")};
    QProcess starts[2];
    QString logs[2];
    for (int i = 0; i < 2; ++i) {
        starts[i].setProcessEnvironment(env);
        starts[i].start(QStringLiteral(MIRAVET_REAL_HOST), {links[i]});
    }
    for (QProcess& p : starts) {
        ASSERT_TRUE(p.waitForStarted(stateWaitMs()));
    }
    // Longer than a start's first wait for the lock (5 s).
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 8000) {
        for (int i = 0; i < 2; ++i) {
            starts[i].waitForReadyRead(50);
            logs[i] += QString::fromUtf8(starts[i].readAllStandardError());
        }
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(logs[i].contains(QStringLiteral("[boot] first frame")))
            << "no start acts as the instance while the lock is held elsewhere: " << logs[i].toStdString();
    }
    hook.unlock();

    // One of them ends: it handed its link over.
    int ended = -1;
    QElapsedTimer waiting;
    waiting.start();
    while (ended < 0 && waiting.elapsed() < stateWaitMs()) {
        for (int i = 0; i < 2 && ended < 0; ++i) {
            if (starts[i].waitForFinished(50)) {
                ended = i;
            }
        }
    }
    ASSERT_GE(ended, 0) << logs[0].toStdString() << logs[1].toStdString();
    const int running = 1 - ended;
    logs[ended] += QString::fromUtf8(starts[ended].readAllStandardError());
    EXPECT_EQ(starts[ended].exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(starts[ended].exitCode(), 0) << logs[ended].toStdString();
    EXPECT_FALSE(logs[ended].contains(QStringLiteral("[boot] first frame")));
    EXPECT_EQ(starts[running].state(), QProcess::Running);

    for (const QString& link : links) {
        EXPECT_TRUE(waitForText(starts[running], logs[running], QStringLiteral("[Miravet] 收到链接：") + link + u'\n'))
            << logs[running].toStdString();
    }
    const Finished later = runToEnd({}, env);
    EXPECT_EQ(later.code, 0) << later.err.toStdString();
    EXPECT_EQ(starts[running].state(), QProcess::Running);

    starts[running].terminate();
    if (!starts[running].waitForFinished(stateWaitMs())) {
        starts[running].kill();
        starts[running].waitForFinished();
    }
}

}  // namespace
