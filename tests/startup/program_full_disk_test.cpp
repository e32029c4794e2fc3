// The real program on a data folder that is a small tmpfs of its own, filled up: started there, a
// task added while the disk is full (over LAN sync, as the browser page adds one), the disk freed
// and the program started again. Every task stored before is listed, and so is the one added while
// full: stored at once, or told in the window as kept and stored by the running program once the
// disk had room again. Runs as root in private mount and
// network namespaces (run_in_private_disk.sh) and skips elsewhere.

#include "common/program_env.h"
#include "common/test_support.h"
#include "program_run.h"
#include "database/db_test_env.h"
#include "utils/disk_trouble.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

const QString kAddedWhileFull = QStringLiteral("added-while-full");

// Adds one task to the running program as the LAN browser page does: pair with the code the
// program printed, fetch its bundle, send it back with the task added. Gives the program's answer
// to the last step.
LanAnswer addTaskOverLan(const QString& log)
{
    LanPeer peer;
    if (!peer.pair(log)) {
        return {};
    }
    const LanAnswer pulled = peer.pull();
    QJsonObject bundle = QJsonDocument::fromJson(pulled.body).object();
    QJsonArray tasks = bundle.value(QStringLiteral("tasks")).toArray();
    if (pulled.status != 200 || tasks.isEmpty()) {
        ADD_FAILURE() << "the bundle came back " << pulled.status << " with " << tasks.size() << " tasks";
        return {};
    }
    QJsonObject added = tasks.first().toObject();
    added.insert(QStringLiteral("uid"), kAddedWhileFull);
    added.insert(QStringLiteral("summary"), QStringLiteral("磁盘满时添加"));
    tasks.append(added);
    bundle.insert(QStringLiteral("tasks"), tasks);
    return peer.send(bundle);
}

// Fills the file system that holds `path` with that one file, then frees `leave` bytes of it.
void fillDisk(const QString& path, qint64 leave)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(65536, 'f');
    off_t total = 0;
    for (const size_t chunk : {size_t(65536), size_t(4096), size_t(1)}) {
        ssize_t n = 0;
        while ((n = ::write(fd, block.data(), chunk)) > 0) {
            total += n;
        }
    }
    ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, total - leave)), 0);
    ::close(fd);
}

QStringList storedUids(const QString& folder)
{
    StoreOnDisk store(folder);
    return uidsOf(store.db().getTaskList());
}

}  // namespace

// Each row fills the data folder its own way; the student then adds a task, frees the disk and
// starts the program again.
TEST(ProgramFullDisk, EveryAcknowledgedTaskIsListedAfterTheDiskIsFreed)
{
    if (const QString why = privateDiskMissing(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    struct Row {
        const char* name;
        // On the store before the disk fills.
        std::function<void(DatabaseHelper&)> prepare;
        // Bytes left free.
        qint64 leave;
        // Side files of a cut tail the restart leaves beside the task box.
        int tailFiles = 0;
    };
    const std::vector<Row> rows = {
        {"a full data folder", [](DatabaseHelper&) {}, 0},
        {"a full data folder and a task box whose last write a kill cut short",
         [](DatabaseHelper& db) {
             // The cut frame runs to the end of the file's last page, so the disk has not a byte
             // to spare for it.
             QFile file(QString::fromStdString(db.taskBox()->path()));
             const qint64 size = file.size();
             qint64 pad = (4096 - size % 4096) % 4096;
             pad += pad < 8 ? 4096 : 0;
             QByteArray cut(int(pad), '\0');
             cut[2] = '\x10';  // a frame of 1 MiB, of which only the start was written
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(cut);
         },
         0, 1},
        {"room for the open marks but not for the options box's compaction",
         [](DatabaseHelper& db) {
             // A large setting makes the rewrite need far more room than is left; 60 dead entries
             // make it due at the first open mark that replaces another.
             runTask(DatabaseHelper::putAndWait(db.optionsBox(), QStringLiteral("large"),
                                                quarn::Value(std::string(400000, 'x'))));
             for (int i = 0; db.optionsBox()->deletedEntries() < 60; ++i) {
                 runTask(DatabaseHelper::putAndWait(db.optionsBox(), QStringLiteral("often"), quarn::Value(i)));
             }
         },
         96 * 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        const QProcessEnvironment env = isolatedProgramEnvironment(dir);
        const QString dataHome = dir.file(QStringLiteral("data"));
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(dataHome).constData(), "tmpfs", 0, "size=3m,mode=0700"), 0)
            << std::strerror(errno);
        const QString folder = dataHome + QStringLiteral("/Miravet");
        QStringList stored;
        {
            StoreOnDisk store(folder);
            QList<Task> tasks;
            for (int i = 0; i < 20; ++i) {
                tasks.append(taskNamed(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'))));
            }
            runTask(store.db().setTaskList(tasks));
            row.prepare(store.db());
            stored = uidsOf(tasks);
        }
        fillDisk(dataHome + QStringLiteral("/filler"), row.leave);

        const QString filler = dataHome + QStringLiteral("/filler");
        {
            ProgramRun full(env, {QStringLiteral("--lan")});
            // With the window up, so that a notice reaches the student and not the console only.
            EXPECT_TRUE(full.waitFor({QStringLiteral("[boot] 已读取待办 20 条"), QStringLiteral("[lan] url="),
                                      QStringLiteral("[boot] first frame")}))
                << full.log().toStdString();
            EXPECT_FALSE(full.log().contains(QStringLiteral("数据无法打开"))) << full.log().toStdString();
            const LanAnswer answer = addTaskOverLan(full.log());
            std::printf("[%s] the task added while full: %d %s\n", row.name, answer.status,
                        answer.body.left(300).constData());
            if (answer.status != 200) {
                // Not on the disk yet: the student is told in the program's words that the disk is
                // full and the change kept, on the page that sent it and in the window, and once
                // the disk has room again the program stores it on its own, while it runs.
                EXPECT_EQ(QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("error")).toString(),
                          DiskTrouble::changeKept(ENOSPC));
                EXPECT_TRUE(full.waitFor({QStringLiteral("提示：") + DiskTrouble::changeKept(ENOSPC)}))
                    << full.log().toStdString();
                ASSERT_TRUE(QFile::remove(filler));
                EXPECT_TRUE(full.waitFor({QStringLiteral("提示：") + DiskTrouble::changesSaved()}))
                    << full.log().toStdString();
            }
            full.stop();
        }

        if (QFile::exists(filler)) {
            ASSERT_TRUE(QFile::remove(filler));
        }
        {
            ProgramRun later(env, {});
            EXPECT_TRUE(later.waitFor({QStringLiteral("[boot] 已读取待办 "), QStringLiteral("[boot] first frame")}))
                << later.log().toStdString();
            later.stop();
            EXPECT_FALSE(later.log().contains(QStringLiteral("数据无法打开"))) << later.log().toStdString();
            // No box set aside. (A note that the last start could not mark a box as opened, which a
            // full disk does, is no setting aside: the box is opened as always.)
            EXPECT_FALSE(later.log().contains(QStringLiteral("→ 留档挪走后重开"))) << later.log().toStdString();
            EXPECT_FALSE(later.log().contains(QStringLiteral("已留档并挪走"))) << later.log().toStdString();
        }

        // Every task stored before, in its place, and the one added while full: acknowledged, or
        // told as kept and stored once there was room.
        QStringList listed = storedUids(folder);
        EXPECT_EQ(listed.removeAll(kAddedWhileFull), 1) << "the task added while full is missing after the restart";
        EXPECT_EQ(listed, stored);
        const QStringList copies = QDir(folder).entryList({QStringLiteral("*.damaged-*"), QStringLiteral("*.unreadable-*")},
                                                         QDir::Files);
        EXPECT_TRUE(copies.isEmpty()) << copies.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("dbdeadline.quarn.tail-*")}, QDir::Files).size(), row.tailFiles);
        ::umount(QFile::encodeName(dataHome).constData());
    }
}
