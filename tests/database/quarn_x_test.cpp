#include "database/quarn_x.h"

#include "common/file_modes.h"
#include "common/test_support.h"
#include "database/db_test_env.h"
#include "database/store_folder.h"
#include "utils/clock.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

TEST(QuarnX, InitForAppPointsTheStoreAtTheDataFolder)
{
    // A home of its own: the start carries a store it finds in Documents over.
    ScratchDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(QuarnX::storeFolder(), data);
    QCoro::waitFor(QuarnX::initForApp());
    ASSERT_TRUE(quarn::Quarn().homePath().has_value());
    EXPECT_EQ(QString::fromStdString(*quarn::Quarn().homePath()), data);

    // A box opened now keeps its files directly in that folder, under its lower-case name, and
    // nothing in Documents. Its file is read away from this thread, and the box is the store's
    // once this thread's event loop has taken it back.
    auto opened = quarn::Quarn().openBox("dbQuarnXProbe");
    EXPECT_FALSE(opened.isReady());
    ASSERT_TRUE(spinUntil([&] { return opened.isReady(); })) << "the box never opened";
    ASSERT_TRUE(opened.result().ok()) << opened.result().error().toString();
    EXPECT_TRUE(QFile::exists(QDir(data).filePath("dbquarnxprobe.quarn")));
    EXPECT_FALSE(QFile::exists(QDir(documents).filePath("dbquarnxprobe.quarn")));
    EXPECT_TRUE(quarn::Quarn().deleteBoxFromDisk("dbQuarnXProbe").result().ok());
    EXPECT_FALSE(QFile::exists(QDir(data).filePath("dbquarnxprobe.quarn")));
    qputenv("HOME", savedHome);
}

namespace {

using namespace std::chrono_literals;

// A store of an earlier build in `documents`: a box file and an attachment, open to everyone.
void writeOldStore(const QString& documents)
{
    QDir().mkpath(documents + QStringLiteral("/task_attachments"));
    for (const QString& name : {QStringLiteral("/dboptions.quarn"), QStringLiteral("/task_attachments/1_讲义.pdf")}) {
        QFile f(documents + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ReadOther));
    }
}

struct StopHere {};

}  // namespace

// Readying the data folder runs off the calling thread, so the window can be drawn meanwhile: a
// move still going on after a second is announced once, on the calling thread (slowed here: it
// waits at its first step until the announcement has come); one done sooner never is; and what
// the move throws reaches the caller.
TEST(QuarnX, ASlowMoveIsAnnouncedAfterASecondAndAQuickOneNever)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    ScratchDir home;
    const QString documents = home.file(QStringLiteral("Documents"));
    const QString data = home.file(QStringLiteral("data/Miravet"));
    writeOldStore(documents);

    std::promise<void> announced;
    std::shared_future<void> announcement = announced.get_future().share();
    std::atomic<int> steps = 0;
    auto slowMove = std::make_shared<StoreFolderMove>(documents, data);
    slowMove->setAlwaysCopy(true);
    slowMove->setStepObserver([&steps, announcement](const QString&) {
        if (steps++ == 0) {
            announcement.wait_for(60s);
        }
    });
    int notices = 0;
    QThread* noticeThread = nullptr;
    QCoro::Task<bool> readying = QuarnX::readyFolder(slowMove, [&] {
        ++notices;
        noticeThread = QThread::currentThread();
        announced.set_value();
    });
    timers.advance(QuarnX::kSlowAfter - 1ms);
    EXPECT_EQ(notices, 0);
    timers.advance(1ms);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(noticeThread, QThread::currentThread());
    EXPECT_TRUE(runTask(std::move(readying)));
    EXPECT_GT(steps.load(), 1);
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/task_attachments/1_讲义.pdf")));
    EXPECT_EQ(openToOthers(data), QStringList());
    timers.advance(10s);
    EXPECT_EQ(notices, 1);

    // Nothing left to move: done before anything is shown, and nothing is shown later.
    int quickNotices = 0;
    EXPECT_FALSE(runTask(QuarnX::readyFolder(std::make_shared<StoreFolderMove>(documents, data), [&] { ++quickNotices; })));
    EXPECT_EQ(timers.pendingCount(), 0);
    timers.advance(10s);
    EXPECT_EQ(quickNotices, 0);

    // A move that fails on its thread fails the caller.
    const QString other = home.file(QStringLiteral("OtherDocuments"));
    writeOldStore(other);
    auto failing = std::make_shared<StoreFolderMove>(other, home.file(QStringLiteral("other-data")));
    failing->setStepObserver([](const QString&) { throw StopHere{}; });
    EXPECT_THROW(runTask(QuarnX::readyFolder(failing, {})), StopHere);
    TimerSource::install(nullptr);
}
