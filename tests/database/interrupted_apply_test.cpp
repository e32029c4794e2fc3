// An import ("导入数据") or a sync whose process is killed between any two calls it makes to the
// disk: the next start shows the store as it was before, or with everything the bundle brought,
// never a part of it (the tasks without the tombstone that removed one of them, the sessions
// without the course comment); and a start that took a part back says so.

#include "mod/backup/backup_test_env.h"
#include "common/test_support.h"

#include "database/pending_writes.h"
#include "mod/backup/data_backup.h"
#include "mod/course_mount_store.h"
#include "mod/database_mod_ext.h"
#include "quarn/fault_file_system.h"
#include "services/user_notice.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace {

class InterruptedApplyTest : public BackupStoreTest {
protected:
    InterruptedApplyTest() { run.fs = &disk; }
    void SetUp() override
    {
        UserNotice::install([this](const QString& text) { notices << text; });
        BackupStoreTest::SetUp();
    }
    void TearDown() override
    {
        // The boxes close while their file system is still there.
        run.stop();
        UserNotice::install({});
        BackupStoreTest::TearDown();
    }

    quarn::test::FaultFileSystem disk;
    QStringList notices;
};

const QString kInterruptedCourse = QStringLiteral("高数");

FocusSession interruptedSession(const QString& uid, int day)
{
    FocusSession s(uid, std::nullopt, QStringLiteral("读书"), DateTime::local(2026, 4, day, 8, 0), 25, 5, std::nullopt);
    s.endedAt = DateTime::local(2026, 4, day, 8, 30);
    return s;
}

QString sortedJoined(QStringList list)
{
    list.sort();
    return list.join(QLatin1Char(','));
}

// What the student sees of everything the bundle below touches.
QStringList interruptedStoreState(DatabaseHelper& db)
{
    QStringList tombstones;
    for (const TaskTombstone& t : DatabaseModExt::getTombstones(db)) {
        tombstones << t.uid;
    }
    QStringList sessions;
    for (const FocusSession& s : db.getFocusSessions()) {
        sessions << s.uid;
    }
    QStringList comments;
    if (const auto mount = DatabaseHelper::read(db.courseMountBox(), kInterruptedCourse)) {
        for (const Json& c : courseMountValueToJson(*mount).value("comments", Json::array())) {
            comments << toQString(c.value("content", std::string()));
        }
    }
    return {QStringLiteral("tasks ") + sortedJoined(uidsOf(db.getTaskList())),
            QStringLiteral("tombstones ") + sortedJoined(tombstones),
            QStringLiteral("sessions ") + sortedJoined(sessions),
            QStringLiteral("comments ") + sortedJoined(comments),
            QStringLiteral("tags ") + sortedJoined(DatabaseModExt::getTagLibrary(db)),
            QStringLiteral("work ") + QString::number(db.getFocusWorkMinutes())};
}

}  // namespace

TEST_F(InterruptedApplyTest, AKillBetweenAnyTwoWritesLeavesTheBundleAppliedWholeOrNotAtAll)
{
    for (const bool imported : {true, false}) {
        SCOPED_TRACE(imported ? "imported" : "synced");
        const DateTime created = DateTime::local(2026, 4, 1, 9, 0);
        setList({taskAt(QStringLiteral("kept"), DateTime::local(2026, 5, 1, 9, 0), created, created),
                 taskAt(QStringLiteral("doomed"), DateTime::local(2026, 5, 2, 9, 0), created, created)});
        runTask(db().saveFocusSession(interruptedSession(QStringLiteral("s-old"), 1)));
        runTask(DatabaseHelper::putAndWait(
            db().courseMountBox(), kInterruptedCourse,
            courseMountJsonToValue(
                Json{{"attachments", Json::array()}, {"comments", Json::array({Json{{"content", "旧"}, {"time", 1}}})}})));

        // The bundle adds a task and removes one, adds a session, a comment and a tag, and
        // changes a setting: writes in every kind of box.
        DataBundle bundle;
        bundle.exportedAt = DateTime::local(2026, 5, 6, 10, 0);
        bundle.tasks = {taskAt(QStringLiteral("new-task"), DateTime::local(2026, 5, 9, 9, 0), created, created)};
        bundle.tombstones = {TaskTombstone(QStringLiteral("doomed"), DateTime::local(2026, 5, 5, 9, 0))};
        bundle.focusSessions = {interruptedSession(QStringLiteral("s-new"), 2)};
        bundle.courseMounts = {Json{{"courseId", "高数"},
                                    {"attachments", Json::array()},
                                    {"comments", Json::array({Json{{"content", "旧"}, {"time", 1}},
                                                              Json{{"content", "对方的"}, {"time", 7}}})}}};
        bundle.tags = {QStringLiteral("新标签")};
        bundle.focusWorkMinutes = 50;

        const QStringList before = interruptedStoreState(db());
        // Where a process killed before each call the store makes would leave its files.
        const std::filesystem::path kills = std::filesystem::path(home.path().toStdString()) / "kills";
        std::filesystem::create_directories(kills);
        std::vector<std::filesystem::path> snapshots;
        disk.calls.clear();
        disk.beforeCall = [&] {
            const std::filesystem::path to = kills / std::to_string(snapshots.size());
            std::filesystem::copy(run.folder().toStdString(), to);
            snapshots.push_back(to);
        };
        if (imported) {
            runTask(DataBackup::importBundle(db(), list, bundle));
        } else {
            runTask(DataBackup::mergeAndApply(db(), list, bundle));
        }
        disk.beforeCall = nullptr;
        const QStringList after = interruptedStoreState(db());
        ASSERT_NE(before, after);
        ASSERT_GT(snapshots.size(), 6u);

        int whole = 0;
        int none = 0;
        for (size_t i = 0; i < snapshots.size(); ++i) {
            SCOPED_TRACE("killed before call " + std::to_string(i) + ": " + disk.calls[i]);
            DbRun killed;
            std::filesystem::copy(snapshots[i], killed.dir.path().toStdString());
            notices.clear();
            DatabaseHelper& restarted = killed.start();
            const QStringList state = interruptedStoreState(restarted);
            EXPECT_TRUE(state == before || state == after) << state.join(QLatin1Char('\n')).toStdString();
            whole += state == after;
            none += state == before;
            // What a start took back is said; and nothing is left for the start after it.
            DatabaseHelper& again = killed.restart();
            EXPECT_EQ(interruptedStoreState(again), state);
            const auto options = DatabaseHelper::entries(again.optionsBox());
            EXPECT_TRUE(std::none_of(options.cbegin(), options.cend(), [](const auto& entry) {
                return entry.first.isString() && entry.first.asString().rfind(DatabaseHelper::kWritesTogetherPrefix, 0) == 0;
            }));
        }
        EXPECT_GT(whole, 0);
        EXPECT_GT(none, 0);

        // A fresh store for the other path.
        run.stop();
        std::filesystem::remove_all(kills);
        for (const QString& name : run.files()) {
            QFile::remove(run.dir.file(name));
        }
        run.start();
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        list.assign({});
    }
}

namespace {

// Changes of one group, in the options box and another box, as the writes of an import make
// them: a put of a text or a removal, of a key that held something or not, some keys changed more
// than once.
struct TogetherChange {
    bool optionsBox;
    std::string key;
    // None: a removal.
    std::optional<std::string> value;
};

// Seeds FIRST:COUNT from MIRAVET_TOGETHER_SEEDS, else the fixed ones.
std::pair<unsigned, unsigned> togetherSeeds()
{
    const QByteArray range = qgetenv("MIRAVET_TOGETHER_SEEDS");
    const qsizetype colon = range.indexOf(':');
    if (colon > 0) {
        return {range.left(colon).toUInt(), range.mid(colon + 1).toUInt()};
    }
    return {1, 12};
}

}  // namespace

// A group of changes killed before each call it makes to the disk: the next start shows every key
// as before the group or as the group left it, never a part of it, and the start after that the
// same. The first group changes one key twice and another after it (a kill between the two writes
// of the first key once left its first value with the other key unchanged); the others are drawn
// from a seed: puts and removals, in two boxes, of keys that held a value and keys that did not,
// some changed several times.
TEST_F(InterruptedApplyTest, AGroupKilledBeforeAnyCallIsTakenBackWholeOrKeptWhole)
{
    const std::vector<std::string> keys = {"k0", "k1", "k2", "k3"};
    const auto boxOf = [](DatabaseHelper& helper, bool options) {
        return options ? helper.optionsBox() : helper.customGpaBox();
    };
    const auto stateOf = [&](DatabaseHelper& helper) {
        QStringList out;
        for (const bool options : {true, false}) {
            for (const std::string& key : keys) {
                const auto v = DatabaseHelper::read(boxOf(helper, options), QString::fromStdString(key));
                const auto* text = v ? v->as<std::string>() : nullptr;
                out << QString::fromStdString((options ? "o." : "g.") + key + "=" + (text ? *text : std::string("-")));
            }
        }
        return out;
    };

    std::vector<std::pair<std::string, std::vector<TogetherChange>>> groups;
    groups.push_back({"a key changed twice, then another",
                      {{true, "k0", "first"}, {true, "k0", "second"}, {true, "k1", "new"}}});
    const auto [first, count] = togetherSeeds();
    for (unsigned seed = first; seed < first + count; ++seed) {
        std::mt19937 rng(seed);
        std::vector<TogetherChange> changes;
        const int n = 2 + int(rng() % 7);
        for (int c = 0; c < n; ++c) {
            std::optional<std::string> value;
            if (rng() % 3 != 0) {
                value = "v" + std::to_string(seed) + "-" + std::to_string(c);
            }
            changes.push_back({rng() % 2 == 0, keys[rng() % keys.size()], value});
        }
        groups.push_back({"seed " + std::to_string(seed), std::move(changes)});
    }

    for (const auto& [name, changes] : groups) {
        SCOPED_TRACE(name);
        // k0 and k2 hold a value in both boxes before the group; k1 and k3 hold none.
        for (const bool options : {true, false}) {
            for (const std::string& key : keys) {
                const QString k = QString::fromStdString(key);
                if (key == "k0" || key == "k2") {
                    runTask(DatabaseHelper::putAndWait(boxOf(db(), options), k, quarn::Value(std::string("old"))));
                } else if (DatabaseHelper::read(boxOf(db(), options), k)) {
                    runTask(DatabaseHelper::deleteAndWait(boxOf(db(), options), k));
                }
            }
        }
        const QStringList before = stateOf(db());

        const std::filesystem::path kills = std::filesystem::path(home.path().toStdString()) / "kills-together";
        std::filesystem::remove_all(kills);
        std::filesystem::create_directories(kills);
        std::vector<std::filesystem::path> snapshots;
        disk.calls.clear();
        disk.beforeCall = [&] {
            const std::filesystem::path to = kills / std::to_string(snapshots.size());
            std::filesystem::copy(run.folder().toStdString(), to);
            snapshots.push_back(to);
        };
        {
            DatabaseHelper::WritesTogether together(db());
            for (const TogetherChange& change : changes) {
                const QString k = QString::fromStdString(change.key);
                if (change.value) {
                    DatabaseHelper::putSoon(boxOf(db(), change.optionsBox), k, quarn::Value(*change.value));
                } else {
                    DatabaseHelper::deleteSoon(boxOf(db(), change.optionsBox), k);
                }
            }
        }
        disk.beforeCall = nullptr;
        const QStringList whole = stateOf(db());

        for (size_t i = 0; i < snapshots.size(); ++i) {
            SCOPED_TRACE("killed before call " + std::to_string(i) + ": " + disk.calls[i]);
            DbRun killed;
            std::filesystem::copy(snapshots[i], killed.dir.path().toStdString());
            const QStringList state = stateOf(killed.start());
            EXPECT_TRUE(state == before || state == whole) << state.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(stateOf(killed.restart()), state);
        }
        std::filesystem::remove_all(kills);
    }
}

// An import carrying secrets, stopped while the keyring takes its time over one of them (a person
// answering its prompt): the store as the next start reads it holds the bundle's tasks and the
// WebDAV account it carries both, or neither. The keyring's own entries are not the store's.
TEST_F(InterruptedApplyTest, AnImportStoppedWhileTheKeyringWritesLeavesTheStoreWholeOrAsBefore)
{
    const DateTime created = DateTime::local(2026, 4, 1, 9, 0);
    setList({taskAt(QStringLiteral("kept"), DateTime::local(2026, 5, 1, 9, 0), created, created)});
    DataBundle bundle;
    bundle.exportedAt = DateTime::local(2026, 5, 6, 10, 0);
    bundle.tasks = {taskAt(QStringLiteral("new-task"), DateTime::local(2026, 5, 9, 9, 0), created, created)};
    bundle.secrets = {{QStringLiteral("ai.apiKey"), QStringLiteral("sk-1")},
                      {QStringLiteral("sync.webdav.url"), QStringLiteral("https://dav.example.cn/")},
                      {QStringLiteral("sync.webdav.username"), QStringLiteral("student")}};
    const auto stateOf = [](DatabaseHelper& helper) {
        QStringList out{sortedJoined(uidsOf(helper.getTaskList()))};
        for (const char* option : {"webdav_url", "webdav_username"}) {
            const auto v = DatabaseHelper::read(helper.optionsBox(), QString::fromLatin1(option));
            const auto* text = v ? v->as<std::string>() : nullptr;
            out << (text ? QString::fromStdString(*text) : QStringLiteral("-"));
        }
        return out;
    };
    const QStringList before = stateOf(db());

    run.secure->setWriteBehaviour(MemorySecureStore::Behaviour::Hang);
    QCoro::Task<MergeResult> importing = DataBackup::importBundle(db(), list, bundle);
    ASSERT_TRUE(spinUntil([&] { return run.secure->hungCount() > 0; })) << "the import never reached the keyring";
    // The program is stopped here: its files as they stand.
    const std::filesystem::path stopped = std::filesystem::path(home.path().toStdString()) / "stopped-at-keyring";
    std::filesystem::copy(run.folder().toStdString(), stopped);
    run.secure->answer();
    runTask(std::move(importing));
    const QStringList after = stateOf(db());
    ASSERT_NE(after, before);

    DbRun killed;
    std::filesystem::copy(stopped, killed.dir.path().toStdString());
    const QStringList state = stateOf(killed.start());
    EXPECT_TRUE(state == before || state == after) << state.join(QLatin1Char(' ')).toStdString();
    std::filesystem::remove_all(stopped);
}

// An import on a disk that refuses one of its writes (a disk full for a moment: the change is
// kept to be written again), and the process killed before the kept change reaches the disk: the
// next start shows the store as before the import or with all of it, never the rest of the
// import without the refused part, and says what it took back. Drawn over every write the import
// makes, each with and without an edit of the tag list that the disk refused before the import
// (kept in memory only, so lost in the kill), and with a second import that comes while the
// refused change waits; and the same for a sync. Once the disk takes the kept change, the import
// is stored whole.
TEST_F(InterruptedApplyTest, AnImportWithARefusedWriteKilledBeforeItIsWrittenAgainIsWholeOrNone)
{
    const DateTime created = DateTime::local(2026, 4, 1, 9, 0);
    setList({taskAt(QStringLiteral("kept"), DateTime::local(2026, 5, 1, 9, 0), created, created),
             taskAt(QStringLiteral("doomed"), DateTime::local(2026, 5, 2, 9, 0), created, created)});
    runTask(db().saveFocusSession(interruptedSession(QStringLiteral("s-old"), 1)));
    DataBundle bundle;
    bundle.exportedAt = DateTime::local(2026, 5, 6, 10, 0);
    bundle.tasks = {taskAt(QStringLiteral("new-task"), DateTime::local(2026, 5, 9, 9, 0), created, created)};
    bundle.tombstones = {TaskTombstone(QStringLiteral("doomed"), DateTime::local(2026, 5, 5, 9, 0))};
    bundle.focusSessions = {interruptedSession(QStringLiteral("s-new"), 2)};
    bundle.courseMounts = {Json{{"courseId", "高数"},
                                {"attachments", Json::array()},
                                {"comments", Json::array({Json{{"content", "对方的"}, {"time", 7}}})}}};
    bundle.tags = {QStringLiteral("新标签")};
    bundle.focusWorkMinutes = 50;
    // The second import: a task of its own and one more tag.
    DataBundle second;
    second.exportedAt = DateTime::local(2026, 5, 6, 11, 0);
    second.tasks = {taskAt(QStringLiteral("second-task"), DateTime::local(2026, 5, 10, 9, 0), created, created)};
    second.tags = {QStringLiteral("第二")};
    const QList<Task> listBefore = listNow();
    run.stop();
    const std::filesystem::path pristine = std::filesystem::path(home.path().toStdString()) / "pristine";
    std::filesystem::copy(run.folder().toStdString(), pristine);
    const std::filesystem::path killedAt = std::filesystem::path(home.path().toStdString()) / "killed";

    const auto boxWrites = [&] {
        return int(std::count_if(disk.calls.cbegin(), disk.calls.cend(),
                                 [](const std::string& call) { return call.rfind("write ", 0) == 0; }));
    };
    // The store as the next start shows it, the process killed now.
    const auto killNow = [&](DbRun& live) {
        std::filesystem::remove_all(killedAt);
        std::filesystem::copy(live.folder().toStdString(), killedAt);
        DbRun killed;
        std::filesystem::copy(killedAt, killed.dir.path().toStdString());
        notices.clear();
        const QStringList state = interruptedStoreState(killed.start());
        EXPECT_EQ(interruptedStoreState(killed.restart()), state);
        const auto options = DatabaseHelper::entries(killed.db->optionsBox());
        EXPECT_TRUE(std::none_of(options.cbegin(), options.cend(), [](const auto& entry) {
            return entry.first.isString() && entry.first.asString().rfind(DatabaseHelper::kWritesTogetherPrefix, 0) == 0;
        }));
        return state;
    };

    // An import of the bundle, or a sync that brings it.
    const auto merge = [&](bool imported, DatabaseHelper& helper, const DataBundle& incoming) {
        try {
            if (imported) {
                runTask(DataBackup::importBundle(helper, list, incoming));
            } else {
                runTask(DataBackup::mergeAndApply(helper, list, incoming, ApplyOptions{true}));
            }
        } catch (const DatabaseWriteKept&) {
            // Told: the change waits in memory to be written again.
        }
    };
    for (const auto& [imported, editKept] : {std::pair{true, false}, std::pair{true, true}, std::pair{false, false},
                                             std::pair{false, true}}) {
        for (const bool twice : {false, true}) {
            QStringList before;
            QStringList after;
            int writes = 0;
            for (int refused = -1; refused < writes; ++refused) {
                SCOPED_TRACE(std::string(imported ? "" : "synced, ") + (editKept ? "an edit kept before, " : "") +
                             (twice ? "two imports, " : "") + "write refused: " + std::to_string(refused));
                DbRun live;
                live.fs = &disk;
                std::filesystem::copy(pristine, live.dir.path().toStdString());
                live.start();
                Locator::put(std::shared_ptr<DatabaseHelper>(live.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
                list.assign(std::vector<Task>(listBefore.cbegin(), listBefore.cend()));
                disk.clearFaults();
                if (editKept) {
                    disk.inject({quarn::test::FaultFileSystem::Op::Write, "", false, 0, 1, ENOSPC, 0});
                    EXPECT_THROW(runTask(DatabaseModExt::setTagLibrary(*live.db, {QStringLiteral("本地")})),
                                 DatabaseWriteKept);
                    disk.clearFaults();
                }
                disk.calls.clear();
                if (refused >= 0) {
                    disk.inject({quarn::test::FaultFileSystem::Op::Write, "", false, refused, 1, ENOSPC, 0});
                }
                merge(imported, *live.db, bundle);
                if (refused < 0) {
                    writes = boxWrites();
                }
                disk.clearFaults();
                if (twice) {
                    merge(imported, *live.db, second);
                }
                const QStringList state = killNow(live);
                if (refused < 0) {
                    DbRun untouched;
                    std::filesystem::copy(pristine, untouched.dir.path().toStdString());
                    before = interruptedStoreState(untouched.start());
                    after = state;
                    ASSERT_NE(after, before);
                } else {
                    EXPECT_TRUE(state == before || state == after) << state.join(QLatin1Char('\n')).toStdString();
                    // A start that took an import back says so.
                    EXPECT_TRUE(state == after || !notices.isEmpty());
                }
                // The disk takes the kept changes again: the imports are stored whole.
                PendingWrites::retryNow();
                QCoreApplication::processEvents();
                EXPECT_EQ(PendingWrites::count(), 0);
                const QStringList stored = killNow(live);
                EXPECT_TRUE(stored == after)
                    << stored.join(QLatin1Char('\n')).toStdString();
                PendingWrites::reset();
                live.stop();
            }
            EXPECT_GT(writes, 4);
        }
    }
    run.start();
    Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
}
