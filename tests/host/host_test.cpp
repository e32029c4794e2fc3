/*
 * Starts the host programs as separate processes and judges them by exit code and printed lines.
 * Most runs go through runProgram, which waits for the end and then collects both streams;
 * expectDrawnAndClosed compares these with the report that the application in closing_app.cpp
 * prints before it closes its own window. The last test polls the error stream of a running
 * program instead and ends it itself. Each test makes its own scratch folder, which has to outlive
 * the process that uses it.
 */
#include "../common/test_time_scale.h"
#include "common/program_env.h"
#include "common/test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs = stateWaitMs())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProgramRun run;
    // A program that never starts skips the second wait. Callers check finished first, because the
    // exit code means nothing without it.
    run.finished = process.waitForStarted(stateWaitMs()) && process.waitForFinished(timeoutMs);
    if (!run.finished) {
        // The wait after the kill lets the process end before its status and remaining output are
        // read.
        process.kill();
        process.waitForFinished();
    }
    // QProcess has a meaningful exit code only after a normal exit; a crash becomes -1, which
    // neither the expected 0 nor 1 can match.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}


// A failed ASSERT leaves this function only, so the calling test goes on with its own checks.
void expectDrawnAndClosed(const ProgramRun& run)
{
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The application looks for six rail entries, so a sixth one would show up here as a 6.
    EXPECT_TRUE(run.out.contains(QStringLiteral("visible 1 title Miravet size 1050x680 rail entries 5 hint "
                                                "把文件拖进窗口即可添加为待办附件")))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("[boot] first frame "))) << run.err.toStdString();
    // The audio player, loaded on the first sound, refused a missing file.
    EXPECT_TRUE(run.out.contains(QStringLiteral("audio stop 1 play unplayable\n"))) << run.out.toStdString();
}

}  // namespace

// Started, the program shows the rail in a window titled "Miravet", hands the application its
// arguments (without the program name, blanks kept), and ends with 0 when the window closes.
TEST(Host, ShowsTheRailAndExitsZeroWhenClosed)
{
    const ScratchDir dir;
    const ProgramRun run = runProgram(QStringLiteral(MIRAVET_HOST_WITH_APP), {QStringLiteral("--lan"), QStringLiteral("a b")},
                               isolatedProgramEnvironment(dir));
    expectDrawnAndClosed(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("args <--lan> <a b>\n"))) << run.out.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Failed to create view controller.")));
}

TEST(Host, UnderXvfbOnTheSoftwareSceneGraph)
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    const ScratchDir dir;
    QProcessEnvironment env = isolatedProgramEnvironment(dir);
    // With the platform variable gone, Qt picks its platform for the display that xvfb-run
    // provides.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    const ProgramRun run = runProgram(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24"),
                                         QStringLiteral(MIRAVET_HOST_WITH_APP)},
                               env, 60000);
    expectDrawnAndClosed(run);
}

TEST(Host, WithoutTheApplicationLibraryItFailsWithOne)
{
    const ScratchDir dir;
    const ProgramRun run = runProgram(QStringLiteral(MIRAVET_HOST_WITHOUT_APP), {}, isolatedProgramEnvironment(dir));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("Failed to create view controller.\n"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("[boot]")));
}

// The real program with the real application library draws its first frame.
TEST(Host, RealProgramDrawsItsFirstFrame)
{
    const ScratchDir dir;
    QProcess process;
    process.setProcessEnvironment(isolatedProgramEnvironment(dir));
    process.start(QStringLiteral(MIRAVET_REAL_HOST), {});
    ASSERT_TRUE(process.waitForStarted(stateWaitMs()));
    QString err;
    QElapsedTimer timer;
    timer.start();
    while (!err.contains(QStringLiteral("[boot] first frame")) && timer.elapsed() < stateWaitMs() &&
           process.state() == QProcess::Running) {
        // The wait is capped so that the error stream is looked at again even if nothing ends the
        // wait early; the text is collected because the awaited line may arrive in pieces.
        process.waitForReadyRead(500);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    // Taken before terminate, so that the end this test causes is not mistaken for a crash.
    const bool running = process.state() == QProcess::Running;
    process.terminate();
    process.waitForFinished(stateWaitMs());
    EXPECT_TRUE(running) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("[boot] first frame"))) << err.toStdString();
}
