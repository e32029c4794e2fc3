// Bundles a store cannot take whole, through the import ("导入数据") and the apply a sync makes, on a
// store that keeps a change the disk refused: a bundle with a part the store refuses (a key past
// 255 bytes, comments nested past what a reader takes) changes nothing, byte for byte, and says
// so in Chinese, and the kept change stays kept until the disk takes it. Files the store takes
// despite wrong types and repeated uids are applied whole and leave the kept change alone, and one
// that adds to the course whose change is kept adds to that change.

#include "mod/backup/backup_test_env.h"

#include "database/pending_writes.h"
#include "mod/backup/change_ledger.h"
#include "mod/backup/data_backup.h"
#include "mod/course_mount_store.h"
#include "mod/database_mod_ext.h"
#include "model/focus_device.h"
#include "refusing_file_system.h"
#include "services/user_notice.h"
#include "utils/disk_trouble.h"
#include "utils/json.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

class HostileBundleTest : public BackupStoreTest {
protected:
    HostileBundleTest() { run.fs = &disk; }
    void SetUp() override
    {
        TimerSource::install(&timers);
        PendingWrites::reset();
        UserNotice::install([this](const QString& text) { notices << text; });
        BackupStoreTest::SetUp();
    }
    void TearDown() override
    {
        PendingWrites::reset();
        UserNotice::install({});
        BackupStoreTest::TearDown();
        TimerSource::install(nullptr);
    }

    // Every file of the store, byte for byte (named with its length and digest, so a difference
    // reads as the file that changed).
    QStringList storeFiles() const
    {
        QStringList out;
        for (const QString& name : run.files()) {
            const QByteArray bytes = run.bytes(name);
            out << name + QStringLiteral(" %1 ").arg(bytes.size()) +
                    QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(12));
        }
        return out;
    }

    ManualTimerSource timers{clock};
    RefusingFileSystem disk;
    QStringList notices;
};

QByteArray nestedReplies(int levels)
{
    return QByteArray(levels, '[') + "\"回复\"" + QByteArray(levels, ']');
}

// A bundle file of this program around the given members.
QByteArray hostileBundleFile(const QByteArray& members)
{
    return "{\"format\": \"velkaro-mod\", \"version\": 2, \"exportedAt\": \"2026-05-06T10:00:00.000\", "
           "\"tasks\": [{\"uid\": \"new-task\", \"summary\": \"新任务\", \"endTime\": \"2026-05-07T10:00:00.000\","
           " \"startTime\": \"2026-05-07T09:00:00.000\", \"repeatEndsTime\": \"2099-12-31T00:00:00.000\"}], "
           "\"tags\": [\"新标签\"]" +
        (members.isEmpty() ? QByteArray() : ", " + members) + "}";
}

}  // namespace

TEST_F(HostileBundleTest, ABundleTheStoreCannotTakeWholeChangesNothingAndTheKeptChangeStaysKept)
{
    const QString course = QStringLiteral("高数");
    const QByteArray longId = QString(100, QChar(0x8BFE)).toUtf8(); // 300 bytes
    enum class Path { import, sync };
    struct Row {
        const char* name;
        QByteArray file;
        // None: the store takes it, and it is applied.
        const char* refusal;
        // What an applied file leaves (checked on the store afterwards).
        std::function<void(DatabaseHelper&, const QList<Task>& listed)> applied;
    };
    const auto refusedBecause = [](const char* what) {
        return QStringLiteral("数据里%1，为免只写入一半，这次什么都没有改动。").arg(QString::fromUtf8(what));
    };
    const std::vector<Row> rows = {
        {"a course id over 255 bytes",
         hostileBundleFile("\"courseMounts\": [{\"courseId\": \"" + longId + "\", \"attachments\": [], \"comments\": [{\"content\": \"x\", \"time\": 1}]}]"),
         "有一项的名称超过 255 字节", {}},
        {"a focus session uid over 255 bytes",
         hostileBundleFile("\"focusSessions\": [{\"uid\": \"" + longId + "\", \"label\": \"读书\", \"startedAt\": \"2026-05-01T08:00:00.000\","
                    " \"endedAt\": \"2026-05-01T08:30:00.000\", \"workMinutes\": 25, \"restMinutes\": 5}]"),
         "有一项的名称超过 255 字节", {}},
        {"comments of the kept course nested 600 levels",
         hostileBundleFile("\"courseMounts\": [{\"courseId\": \"高数\", \"attachments\": [], \"comments\": [{\"content\": \"深\", "
                    "\"time\": 2, \"replies\": " + nestedReplies(600) + "}]}]"),
         "有内容嵌套超过 512 层", {}},
        {"wrong types throughout",
         "{\"format\": \"velkaro-mod\", \"tasks\": \"none\", \"tombstones\": {\"uid\": 1}, \"tags\": [1, \"新标签\", null],"
         " \"tagColors\": {\"新标签\": \"red\"}, \"focusSessions\": [{\"uid\": 7}], \"courseMounts\": [{\"courseId\": 5}],"
         " \"settings\": [1, 2]}",
         nullptr,
         [](DatabaseHelper& db, const QList<Task>& listed) {
             EXPECT_EQ(uidsOf(listed), QStringList{QStringLiteral("old-task")});
             EXPECT_TRUE(DatabaseModExt::getTagLibrary(db).contains(QStringLiteral("新标签")));
         }},
        {"repeated uids",
         "{\"format\": \"velkaro-mod\", \"tasks\": ["
         "{\"uid\": \"twice\", \"summary\": \"一\", \"endTime\": \"2026-05-07T10:00:00.000\", \"startTime\": \"2026-05-07T09:00:00.000\","
         " \"repeatEndsTime\": \"2099-12-31T00:00:00.000\", \"updatedAt\": \"2026-05-01T10:00:00.000\"},"
         "{\"uid\": \"twice\", \"summary\": \"二\", \"endTime\": \"2026-05-07T10:00:00.000\", \"startTime\": \"2026-05-07T09:00:00.000\","
         " \"repeatEndsTime\": \"2099-12-31T00:00:00.000\", \"updatedAt\": \"2026-05-02T10:00:00.000\"}],"
         " \"tombstones\": [{\"uid\": \"x\", \"deletedAt\": \"2026-05-01T10:00:00.000\"}, {\"uid\": \"x\", \"deletedAt\": \"2026-05-02T10:00:00.000\"}]}",
         nullptr,
         [](DatabaseHelper& db, const QList<Task>& listed) {
             EXPECT_EQ(uidsOf(listed), (QStringList{QStringLiteral("old-task"), QStringLiteral("twice")}));
             EXPECT_EQ(uidsOf(db.getTaskList()), uidsOf(listed));
             EXPECT_EQ(db.getTaskList().last().summary, QStringLiteral("二"));
             EXPECT_EQ(DatabaseModExt::getTombstones(db).size(), 1);
         }},
    };

    for (const Row& row : rows) {
        for (const Path path : {Path::import, Path::sync}) {
            if (!row.refusal && path == Path::sync) {
                continue;
            }
            SCOPED_TRACE(std::string(row.name) + (path == Path::import ? ", imported" : ", synced"));
            // A store with a task and a course, and a change of the course the disk refused.
            setList({taskAt(QStringLiteral("old-task"), DateTime::local(2026, 5, 1, 9, 0), std::nullopt, std::nullopt)});
            runTask(DatabaseHelper::putAndWait(db().courseMountBox(), course,
                                               courseMountJsonToValue(Json{{"attachments", Json::array()},
                                                                           {"comments", Json::array({Json{{"content", "旧"}, {"time", 1}}})}})));
            const quarn::Value keptValue = courseMountJsonToValue(
                Json{{"attachments", Json::array()}, {"comments", Json::array({Json{{"content", "刚写的"}, {"time", 5}}})}});
            // The settings a start stores the defaults of, as on a store the program has run on.
            db().getFocusWorkMinutes();
            db().getFocusRestMinutes();
            db().getFocusRestNotify();
            db().getReminderLeadMinutes();
            db().getBrightnessMode();
            db().getCourseIdMappingList();
            db().getDeviceId();
            DatabaseModExt::getTagLibrary(db());
            FocusDevice::ownOpenUids(db());
            // The record of the settings and lists a start begins.
            ChangeLedger::noteLocalChanges(db());
            disk.refuse();
            EXPECT_THROW(runTask(DatabaseHelper::putAndWait(db().courseMountBox(), course, keptValue)), DatabaseWriteKept);
            disk.allow();
            notices.clear();
            const auto before = storeFiles();

            const std::optional<DataBundle> bundle = DataBundle::decode(row.file);
            ASSERT_TRUE(bundle.has_value());
            std::exception_ptr failure;
            try {
                if (path == Path::import) {
                    runTask(DataBackup::importBundle(db(), list, *bundle));
                } else {
                    runTask(DataBackup::mergeAndApply(db(), list, *bundle));
                }
            } catch (...) {
                failure = std::current_exception();
            }

            if (row.refusal) {
                try {
                    if (failure) {
                        std::rethrow_exception(failure);
                    }
                    ADD_FAILURE() << "applied";
                } catch (const DataBackupError& e) {
                    EXPECT_EQ(QString::fromUtf8(e.what()), refusedBecause(row.refusal));
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "failed in other words: " << e.what();
                }
                EXPECT_EQ(storeFiles(), before) << "the store changed";
                EXPECT_EQ(uidsOf(listNow()), QStringList{QStringLiteral("old-task")});
                EXPECT_FALSE(DatabaseModExt::getTagLibrary(db()).contains(QStringLiteral("新标签")));
            } else {
                EXPECT_FALSE(failure) << "refused";
                row.applied(db(), listNow());
            }
            // The kept change is still the course's, not reported stored, and written once the
            // disk takes it.
            EXPECT_EQ(PendingWrites::count(), 1);
            const auto kept = DatabaseHelper::read(db().courseMountBox(), course);
            EXPECT_TRUE(kept && *kept == keptValue);
            EXPECT_FALSE(notices.contains(DiskTrouble::changesSaved()));
            timers.advance(2s);
            EXPECT_EQ(PendingWrites::count(), 0);
            run.stop();
            PendingWrites::reset();
            run.fs = nullptr;
            DatabaseHelper& reopened = run.start();
            const auto stored = DatabaseHelper::read(reopened.courseMountBox(), course);
            EXPECT_TRUE(stored && *stored == keptValue);
            // A fresh store for the next row.
            run.stop();
            for (const QString& name : run.files()) {
                QFile::remove(run.dir.file(name));
            }
            run.fs = &disk;
            run.start();
            Locator::reset();
            Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
            Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
            list.assign({});
        }
    }
}

// A bundle that adds to a course whose change the disk refused, imported or synced once the disk
// takes writes again: the merge starts from the kept change, not from what the file still holds,
// so the student's change and the bundle's both stay, now and after a restart.
TEST_F(HostileBundleTest, ABundleTouchingACourseWithAKeptChangeKeepsThatChange)
{
    const QString course = QStringLiteral("高数");
    const auto comment = [](const char* content, int time) { return Json{{"content", content}, {"time", time}}; };
    const auto commentsOf = [](const std::shared_ptr<const quarn::Value>& stored) {
        QStringList out;
        for (const Json& c : stored ? courseMountValueToJson(*stored).value("comments", Json::array()) : Json::array()) {
            out << toQString(c.value("content", std::string()));
        }
        out.sort();
        return out;
    };
    const QStringList expected{QStringLiteral("刚写的"), QStringLiteral("对方的"), QStringLiteral("旧")};
    for (const bool imported : {true, false}) {
        SCOPED_TRACE(imported ? "imported" : "synced");
        runTask(DatabaseHelper::putAndWait(
            db().courseMountBox(), course,
            courseMountJsonToValue(Json{{"attachments", Json::array()}, {"comments", Json::array({comment("旧", 1)})}})));
        disk.refuse();
        EXPECT_THROW(runTask(DatabaseHelper::putAndWait(
                         db().courseMountBox(), course,
                         courseMountJsonToValue(Json{{"attachments", Json::array()},
                                                     {"comments", Json::array({comment("旧", 1), comment("刚写的", 5)})}}))),
                     DatabaseWriteKept);
        disk.allow();

        const std::optional<DataBundle> bundle = DataBundle::decode(hostileBundleFile(
            "\"courseMounts\": [{\"courseId\": \"高数\", \"attachments\": [], \"comments\": "
            "[{\"content\": \"旧\", \"time\": 1}, {\"content\": \"对方的\", \"time\": 7}]}]"));
        ASSERT_TRUE(bundle.has_value());
        if (imported) {
            runTask(DataBackup::importBundle(db(), list, *bundle));
        } else {
            runTask(DataBackup::mergeAndApply(db(), list, *bundle));
        }
        EXPECT_EQ(commentsOf(DatabaseHelper::read(db().courseMountBox(), course)), expected);
        timers.advance(2s);
        EXPECT_EQ(PendingWrites::count(), 0);

        run.stop();
        PendingWrites::reset();
        run.fs = nullptr;
        DatabaseHelper& reopened = run.start();
        EXPECT_EQ(commentsOf(DatabaseHelper::read(reopened.courseMountBox(), course)), expected);
        // A fresh store for the other path.
        run.stop();
        for (const QString& name : run.files()) {
            QFile::remove(run.dir.file(name));
        }
        run.fs = &disk;
        run.start();
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        list.assign({});
    }
}
