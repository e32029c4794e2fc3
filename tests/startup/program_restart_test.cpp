// The real program restarted with the demo student signed in. Runs inside a private D-Bus
// session with a throw-away keyring (tests/secure_store/run_with_keyring.sh), where the program keeps the credentials.

#include "common/program_env.h"
#include "common/test_support.h"
#include "common/test_time_scale.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kFirstFrame = QStringLiteral("[boot] first frame");

// Reads the program's console until `done` holds (or the program ended, or the wait for a state
// ran out).
bool readConsoleUntil(QProcess& process, QString& seen, const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(stateWaitMs());
    while (!done() && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        seen += QString::fromUtf8(process.readAllStandardError());
    }
    seen += QString::fromUtf8(process.readAllStandardError());
    return done();
}

// Reads the program's console until every text has appeared.
bool waitForAll(QProcess& process, QString& seen, const QStringList& texts)
{
    return readConsoleUntil(process, seen, [&] {
        return std::all_of(texts.cbegin(), texts.cend(), [&](const QString& t) { return seen.contains(t); });
    });
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(stateWaitMs())) {
        process.kill();
        process.waitForFinished();
    }
}

// A store left by an earlier session of the demo student, where earlier builds kept it: loose in
// the Documents folder; signed in, two semesters, a few tasks, never refreshed. The first start
// moves the store to the program's data folder, restores the student and, since no module was
// ever updated, signs the demo provider in and refreshes; the restart restores the refreshed
// student, draws the window and (the update being fresh) does not refresh again. The first start
// reads every task of the moved store: the 40 written and the 10 homework tasks mirrored in.
TEST(ProgramRestartTest, RestartRestoresTheSignedInDemoStudentAndShowsTheWindow)
{
    ScratchDir dir;
    const QProcessEnvironment env = isolatedProgramEnvironment(dir);

    QProcess store;
    store.setProcessEnvironment(env);
    store.start(QStringLiteral(MIRAVET_STARTUP_STORE),
                {dir.file(QStringLiteral("Documents")), QStringLiteral("--tasks"), QStringLiteral("40"),
                 QStringLiteral("--semesters"), QStringLiteral("2")});
    ASSERT_TRUE(store.waitForFinished(stateWaitMs()));
    ASSERT_EQ(store.exitCode(), 0) << store.readAllStandardError().toStdString();

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(MIRAVET_REAL_HOST), QStringList{});
    ASSERT_TRUE(first.waitForStarted(stateWaitMs()));
    QString firstLog;
    EXPECT_TRUE(waitForAll(first, firstLog,
                           {QStringLiteral("[boot] 已恢复学生记录（已登录=true，学期 2 个）"), kFirstFrame,
                            QStringLiteral("[boot] 已读取待办 50 条"), QStringLiteral("[boot] 启动刷新结束（0 项未成功）")}))
        << firstLog.toStdString();
    EXPECT_FALSE(firstLog.contains(QStringLiteral("缺少凭据"))) << firstLog.toStdString();
    stop(first);

    // The store lives in the data folder now, and nothing of it in Documents.
    const QDir data(dir.file(QStringLiteral("data/Miravet")));
    EXPECT_TRUE(data.exists(QStringLiteral("dbdeadline.quarn")));
    EXPECT_TRUE(data.exists(QStringLiteral("dbuser.quarn")));
    const QStringList left = QDir(dir.file(QStringLiteral("Documents")))
                                 .entryList({QStringLiteral("*.quarn*"), QStringLiteral("*.lock")}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(MIRAVET_REAL_HOST), QStringList{});
    ASSERT_TRUE(second.waitForStarted(stateWaitMs()));
    QString secondLog;
    EXPECT_TRUE(waitForAll(second, secondLog, {QStringLiteral("[boot] 已恢复学生记录（已登录=true，"), kFirstFrame}))
        << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains(QStringLiteral("缺少凭据"))) << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains(QStringLiteral("数据无法打开"))) << secondLog.toStdString();
    // Refreshed a moment ago: the restart leaves the student as stored. It notes the refresh it
    // skipped in its diagnostic log (in its temporary folder) once that is decided.
    const QString diagnostics = dir.file(QStringLiteral("tmp/miravet-%1/velkaro_diagnostic_logs/miravet-diagnostic-buffer.log")
                                             .arg(::getuid()));
    const auto skipped = [&diagnostics] {
        QFile log(diagnostics);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("startupRefreshSkipped");
    };
    EXPECT_TRUE(readConsoleUntil(second, secondLog, skipped)) << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains(QStringLiteral("[boot] 启动刷新结束"))) << secondLog.toStdString();
    EXPECT_EQ(second.state(), QProcess::Running);
    stop(second);
}

}  // namespace
