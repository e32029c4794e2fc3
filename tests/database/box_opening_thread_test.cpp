// The window's thread keeps turning while a large damaged box is read and repaired at start: the
// program's store reads box files on a thread of its own (BoxOpeningThread) and takes the box back
// through the event loop.
#include "database/box_opening_thread.h"
#include "database/db_test_env.h"

#include "quarn/forwarding_file_system.h"
#include "services/user_notice.h"

#include <QSemaphore>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The real file system, except that the repair of a damaged box (it opens the side file that
// keeps the damaged bytes) waits until the window's thread has handled `ticks` timer events, for
// at most ten seconds: a repair that held that thread would wait in vain.
class RepairGate final : public quarn::test::ForwardingFileSystem {
public:
    quarn::Result<std::unique_ptr<quarn::File>> open(const std::string& path, OpenMode mode) override
    {
        if (path.find(".quarn.tail-") != std::string::npos && !waited.exchange(true)) {
            passed = window.tryAcquire(1, 10000);
        }
        return real().open(path, mode);
    }

    QSemaphore window;
    std::atomic<bool> waited{false};
    std::atomic<bool> passed{false};
};

}  // namespace

TEST(BoxOpeningThread, WindowKeepsTurningWhileADamagedBoxIsRepaired)
{
    DbRun run;
    QList<Task> tasks;
    for (int i = 0; i < 2000; ++i) {
        tasks.append(taskNamed(QStringLiteral("t%1").arg(i)));
    }
    {
        DatabaseHelper& db = run.start();
        db.taskBox()->setCompactionStrategy([](int64_t, int64_t) { return false; });
        for (int version = 0; version < 10; ++version) {
            tasks[version].summary += QStringLiteral("（改）");
            runTask(db.setTaskList(tasks));
        }
        run.stop();
    }
    // A flipped bit in the oldest of the ten saved lists.
    QFile file(run.dir.file(QStringLiteral("dbdeadline.quarn")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[100] = char(bytes[100] ^ 0x08);
    file.seek(0);
    file.write(bytes);
    file.close();

    RepairGate gate;
    run.fs = &gate;
    run.makeHelper();
    run.quarn->setOffloader(&BoxOpeningThread::instance());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 3) {
            gate.window.release();
        }
    });
    tick.start(5);
    UserNotice::install([](const QString&) {});
    runTask(run.db->init());
    UserNotice::install({});
    tick.stop();

    EXPECT_TRUE(gate.waited) << "the box was repaired";
    EXPECT_TRUE(gate.passed) << "the window's thread stood still while the box was repaired";
    EXPECT_EQ(run.db->taskBox()->recovery().recoveredFrames, 9);
    // The last saved list, read from behind the damage.
    const QList<Task> read = run.db->getTaskList();
    ASSERT_EQ(read.size(), tasks.size());
    EXPECT_EQ(read[9].summary, tasks[9].summary);
    // The store closes its boxes through the gate's file system: close them while it stands.
    run.stop();
    run.fs = nullptr;
}
