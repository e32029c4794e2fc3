// A task box that holds what this build did not write: a later build's record kind or
// enumeration member, a flipped bit in the newest, a middle or the first frame, a frame cut short,
// and the appends a power cut lost. Each ends in what the student is told, what the list shows
// (never a task whose tombstone is stored), and where every acknowledged record is: in the box,
// read again at every start, or, for the damaged bytes themselves, in a side file the store never
// deletes.

#include "db_test_env.h"

#include "database/adapters/app_adapters.h"
#include "database/adapters/stored_values.h"
#include "mod/database_mod_ext.h"
#include "services/user_notice.h"

#include <quarn/crc32.h>
#include <quarn/frame_helper.h>
#include <quarn/type_registry_impl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Every frame of a data file in file order, with its place.
class EveryFrameOfTheFile : public quarn::FrameSink {
public:
    void insertFromFile(quarn::FramePtr frame) override { frames.push_back(std::move(frame)); }
    std::vector<quarn::FramePtr> frames;
};

quarn::TypeRegistryImpl& storedRecordTypes()
{
    static quarn::TypeRegistryImpl registry = [] {
        quarn::TypeRegistryImpl r;
        r.registerInternalAdapters();
        EXPECT_TRUE(registerAppAdapters(r).ok());
        return r;
    }();
    return registry;
}

// The bytes of one frame of `file`.
QByteArray bytesOfFrame(const QByteArray& file, const quarn::Frame& frame)
{
    return file.mid(qsizetype(frame.offset), qsizetype(*frame.length));
}

// The frame again, with its checksum made right for the bytes it holds now: what a build writes.
QByteArray withItsChecksum(QByteArray frame)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
    const uint32_t crc = quarn::Crc32::compute(bytes, 0, size_t(frame.size() - 4));
    for (int i = 0; i < 4; ++i) {
        frame[frame.size() - 4 + i] = char((crc >> (8 * i)) & 0xff);
    }
    return frame;
}

// The newest task list frame as a later build would write it: the status of its tasks stored
// with `typeByte` in place of this build's status type (a record kind it lacks), or with the
// position `index` (a member it lacks).
QByteArray laterBuildsFrame(const QByteArray& newest, int typeByte, double index)
{
    // Field 1 of a task: its number, the status type (7 + 32), the position as a double.
    QByteArray status("\x01\x27", 2);
    const double running = 0;
    status.append(reinterpret_cast<const char*>(&running), 8);
    QByteArray later = newest;
    qsizetype at = later.indexOf(status);
    EXPECT_GE(at, 0);
    while (at >= 0) {
        later[at + 1] = char(typeByte);
        later.replace(at + 2, 8, QByteArray(reinterpret_cast<const char*>(&index), 8));
        at = later.indexOf(status, at + 1);
    }
    return withItsChecksum(later);
}

QStringList sortedUids(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

TEST(BoxDamage, WhatThisBuildDidNotWriteIsToldAndNothingDeletedIsShown)
{
    // How the task box's file is left; the frames of "deadlineList" are, oldest first: [a],
    // [a, gone], [a, c] ("gone" deleted, its tombstone stored in its own box, and "c" added).
    using Damage = std::function<QByteArray(const QByteArray& file, const std::vector<quarn::FramePtr>& lists)>;
    const auto flipIn = [](int frame) {
        return [frame](const QByteArray& file, const std::vector<quarn::FramePtr>& lists) {
            QByteArray out = file;
            const auto& f = *lists[size_t(frame)];
            out[qsizetype(f.offset + *f.length / 2)] = char(out[qsizetype(f.offset + *f.length / 2)] ^ 0x08);
            return out;
        };
    };
    struct Row {
        const char* name;
        Damage damage;
        // The start is refused with this sentence, the box left as it was.
        const char* refusedWith;
        // Else what the student reads (its start), what the list shows, and what the box holds under
        // "deadlineList" once the start is done.
        const char* told;
        QStringList listed;
        QStringList stored;
        bool sideFile;
    };
    const QString a = QStringLiteral("a"), c = QStringLiteral("c"), gone = QStringLiteral("gone");
    const std::vector<Row> rows = {
        {"a later build's record kind",
         [](const QByteArray& file, const std::vector<quarn::FramePtr>& lists) {
             return file + laterBuildsFrame(bytesOfFrame(file, *lists[2]), 0x50, 0);
         },
         "「待办」的数据是更新版本的 Miravet 写入的，这个版本读不了。", nullptr, {}, {}, false},
        {"a later build's enumeration member",
         [](const QByteArray& file, const std::vector<quarn::FramePtr>& lists) {
             return file + laterBuildsFrame(bytesOfFrame(file, *lists[2]), 0x27, 6);
         },
         "「待办」的数据是更新版本的 Miravet 写入的，这个版本读不了。", nullptr, {}, {}, false},
        {"a flipped bit in the newest frame", flipIn(2), nullptr, "「待办」的数据末尾有一部分读不出来", {a}, {a}, true},
        {"a flipped bit in a middle frame", flipIn(1), nullptr, "「待办」的数据有一处读不出来", {a, c}, {a, c}, true},
        {"a flipped bit in the first frame", flipIn(0), nullptr, "「待办」的数据有一处读不出来", {a, c}, {a, c}, true},
        {"the newest frame cut short",
         [](const QByteArray& file, const std::vector<quarn::FramePtr>&) { return file.left(file.size() - 5); }, nullptr,
         "「待办」的数据末尾有一部分读不出来", {a}, {a}, true},
        {"the last append lost to a power cut",
         [](const QByteArray& file, const std::vector<quarn::FramePtr>& lists) {
             return file.left(qsizetype(lists[2]->offset));
         },
         nullptr, "待办最近的修改没能保存到磁盘上", {a}, {a}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList notices;
        UserNotice::install([&notices](const QString& text) { notices << text; });
        DbRun run;
        DatabaseHelper& first = run.start();
        runTask(first.setTaskList({taskNamed(a)}));
        runTask(first.setTaskList({taskNamed(a), taskNamed(gone)}));
        runTask(DatabaseModExt::addTombstones(first, {gone}));
        runTask(first.setTaskList({taskNamed(a), taskNamed(c)}));
        run.stop();

        const QString path = run.dir.file(QStringLiteral("dbdeadline.quarn"));
        const QByteArray intact = run.bytes(QStringLiteral("dbdeadline.quarn"));
        EveryFrameOfTheFile scan;
        ASSERT_EQ(quarn::FrameHelper::framesFromBytes(reinterpret_cast<const uint8_t*>(intact.constData()),
                                                      size_t(intact.size()), scan, storedRecordTypes()),
                  -1);
        std::vector<quarn::FramePtr> lists;
        std::copy_if(scan.frames.begin(), scan.frames.end(), std::back_inserter(lists),
                     [](const quarn::FramePtr& f) { return f->key == quarn::Key("deadlineList"); });
        ASSERT_EQ(lists.size(), 3u);
        const QByteArray damaged = row.damage(intact, lists);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        const auto damagedAt = std::mismatch(intact.cbegin(), intact.cend(), damaged.cbegin(), damaged.cend()).first - intact.cbegin();

        if (row.refusedWith) {
            try {
                run.start();
                ADD_FAILURE() << "the box was opened";
            } catch (const DatabaseUnreadableBoxError& e) {
                EXPECT_TRUE(e.newerBuild());
                EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QString::fromUtf8(row.refusedWith))) << e.what();
            }
            // Left for the build that wrote it: every byte as it was, nothing set aside or cut.
            EXPECT_EQ(run.bytes(QStringLiteral("dbdeadline.quarn")), damaged);
            EXPECT_EQ(run.filesMatching(QStringLiteral("dbdeadline.quarn.*")), QStringList());
            EXPECT_TRUE(notices.isEmpty());
            run.stop();
            UserNotice::install({});
            continue;
        }

        DatabaseHelper& db = run.start();
        EXPECT_EQ(notices.size(), 1) << notices.join(QLatin1Char('\n')).toStdString();
        const QString told = notices.value(0);
        EXPECT_TRUE(told.startsWith(QString::fromUtf8(row.told))) << told.toStdString();
        EXPECT_EQ(uidsOf(db.getTaskList()), row.listed);
        const QStringList tombstoned = [&db] {
            QStringList out;
            for (const TaskTombstone& t : DatabaseModExt::getTombstones(db)) {
                out << t.uid;
            }
            return out;
        }();
        for (const QString& uid : uidsOf(db.getTaskList())) {
            EXPECT_FALSE(tombstoned.contains(uid)) << "a deleted task is shown: " << uid.toStdString();
        }
        const auto stored = DatabaseHelper::read(db.taskBox(), QStringLiteral("deadlineList"));
        EXPECT_EQ(sortedUids(uidsOf(stored ? storedvalues::taskListFrom(*stored).value_or(QList<Task>()) : QList<Task>())),
                  sortedUids(row.stored));

        // The damaged bytes themselves are kept beside the box, named in what the student read.
        const QStringList sides = run.filesMatching(QStringLiteral("dbdeadline.quarn.tail-*"));
        EXPECT_EQ(sides.size(), row.sideFile ? 1 : 0);
        if (row.sideFile && !sides.isEmpty()) {
            EXPECT_TRUE(told.contains(sides.first())) << told.toStdString();
            const QByteArray side = run.bytes(sides.first());
            EXPECT_FALSE(side.isEmpty());
            EXPECT_TRUE(damaged.endsWith(side));
            EXPECT_LE(damaged.size() - side.size(), damagedAt) << "kept from the damage on";
        }

        // The next start reads the same from a whole file, and has nothing more to tell.
        notices.clear();
        DatabaseHelper& later = run.restart();
        EXPECT_EQ(later.taskBox()->recovery().damagedAt, -1);
        EXPECT_EQ(uidsOf(later.getTaskList()), row.listed);
        EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
        run.stop();
        UserNotice::install({});
    }
}

// A record is refused when it is written if a reader would refuse it: a date past the last one a
// date-time holds, an enumeration position outside its table. Nothing of it is acknowledged, the
// box keeps what it held, and the next start opens it as always (it used to find the record, fail
// and set the whole box aside).
TEST(BoxDamage, ARecordNoReaderTakesIsRefusedWhenWrittenAndTheBoxStaysReadable)
{
    const DateTime past = DateTime::fromMicrosecondsSinceEpoch(9'000'000'000'000'000'000, true);
    const struct {
        const char* name;
        std::function<QCoro::Task<>(DatabaseHelper&)> write;
    } rows[] = {
        {"a task ending past the last date",
         [past](DatabaseHelper& db) {
             Task t = taskNamed(QStringLiteral("far"));
             t.endTime = past;
             return db.setTaskList({taskNamed(QStringLiteral("kept")), t});
         }},
        {"a task reminded past the last date",
         [past](DatabaseHelper& db) {
             Task t = taskNamed(QStringLiteral("far"));
             t.reminderTime = past;
             return db.setTaskList({taskNamed(QStringLiteral("kept")), t});
         }},
        {"a task of a status no table holds",
         [](DatabaseHelper& db) {
             Task t = taskNamed(QStringLiteral("odd"));
             t.status = TaskStatus(9);
             return db.setTaskList({t});
         }},
        {"a focus session started past the last date",
         [past](DatabaseHelper& db) {
             FocusSession s(QStringLiteral("far"), std::nullopt, QStringLiteral("读书"), past, 25, 5, std::nullopt);
             return db.saveFocusSession(s);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DbRun run;
        DatabaseHelper& db = run.start();
        runTask(db.setTaskList({taskNamed(QStringLiteral("kept"))}));
        const auto files = [&run] {
            QStringList out;
            for (const QString& name : run.files()) {
                out << name + QLatin1Char(' ') + QString::number(run.bytes(name).size());
            }
            return out;
        };
        const QStringList before = files();
        EXPECT_THROW(runTask(row.write(db)), DatabaseError);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(uidsOf(db.getTaskList()), QStringList{QStringLiteral("kept")});
        EXPECT_TRUE(db.getFocusSessions().isEmpty());

        ConsoleCapture console;
        DatabaseHelper& later = run.restart();
        EXPECT_FALSE(console.text().contains(QStringLiteral("留档"))) << console.text().toStdString();
        EXPECT_EQ(uidsOf(later.getTaskList()), QStringList{QStringLiteral("kept")});
        EXPECT_TRUE(run.filesMatching(QStringLiteral("*.unreadable-*")).isEmpty());
    }
}
