// The real program restarted with the demo student signed in. Runs inside a private D-Bus
// session with a throw-away keyring (tests/secure_store/run_with_keyring.sh), where the program keeps the credentials.

#include "common/program_env.h"
#include "common/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const QString kFirstFrame = QStringLiteral("[boot] first frame");

// Reads the program's console until every text has appeared (or it ended, or time ran out).
bool waitForAll(QProcess& process, QString& seen, const QStringList& texts, int timeoutMs = 30000)
{
    const auto allSeen = [&] {
        return std::all_of(texts.cbegin(), texts.cend(), [&](const QString& t) { return seen.contains(t); });
    };
    QElapsedTimer timer;
    timer.start();
    while (!allSeen() && timer.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        seen += QString::fromUtf8(process.readAllStandardError());
    }
    seen += QString::fromUtf8(process.readAllStandardError());
    return allSeen();
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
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
    ASSERT_TRUE(store.waitForFinished(30000));
    ASSERT_EQ(store.exitCode(), 0) << store.readAllStandardError().toStdString();

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(MIRAVET_REAL_HOST), QStringList{});
    ASSERT_TRUE(first.waitForStarted(10000));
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
    ASSERT_TRUE(second.waitForStarted(10000));
    QString secondLog;
    EXPECT_TRUE(waitForAll(second, secondLog, {QStringLiteral("[boot] 已恢复学生记录（已登录=true，"), kFirstFrame}))
        << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains(QStringLiteral("缺少凭据"))) << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains(QStringLiteral("数据无法打开"))) << secondLog.toStdString();
    // Refreshed a moment ago: the restart leaves the student as stored.
    EXPECT_FALSE(waitForAll(second, secondLog, {QStringLiteral("[boot] 启动刷新结束")}, 8000)) << secondLog.toStdString();
    EXPECT_EQ(second.state(), QProcess::Running);
    stop(second);
}

}  // namespace
