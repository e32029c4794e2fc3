/*
 * Checks what happens to this device's data when a bundle from another copy is merged in:
 * settings, secrets, tags, course mounts, focus sessions, tasks and conflict records.
 * ApplyMergeTest runs the two halves by hand, DataMerge::merge for the result and
 * DataBackup::applyMerge for the writes, while IncomingMergeTest sends a bundle through
 * mergeIncomingBundle and looks at the summary, the backup and the stores afterwards.
 * KeyringWaitTest and HeldWritesTest stop a merge halfway, by a keyring that does not answer or a
 * scheduler that holds box operations, and change local data in the gap. In those tests the order
 * of starting, editing and pumping is the thing under test, so moving a line can leave a test
 * passing without testing anything.
 */
#include "common/qt_print.h"

#include "backup_test_env.h"
#include "mod/ai/ai_config.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/backup/lan_sync_conflict_store.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/database_course_mount_boxes.h"
#include "database/memory_secure_store.h"
#include "mod/database_mod_ext.h"
#include "model/focus_device.h"
#include "utils/json.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Base time for tasks and sessions; the tests shift it by whole days so that items do not coincide
// by accident.
const DateTime kDay = DateTime::local(2026, 5, 1, 9);

// With finished false, endedAt stays empty, which is how the keyring test tells a running session
// from an ended one. For day 1 the session starts on 2 May at 09:00 and, if finished, ends at
// 09:25.
FocusSession sessionOf(const QString& uid, int day, bool finished = true)
{
    FocusSession s(uid, std::nullopt, QStringLiteral("专注"), kDay.addDays(day), 25, 5, std::nullopt);
    if (finished) {
        s.endedAt = s.startedAt + 25min;
        s.focusedTime = 25min;
    }
    return s;
}

// Calls merge and apply separately, so a failure here points at these two steps and not at what
// mergeIncomingBundle adds around them.
class ApplyMergeTest : public BackupStoreTest {
protected:
    // Merges the bundle with the live list and the stores and applies the result.
    bool mergeAndApply(const DataBundle& bundle)
    {
        // The result is worked out from the list, sessions and tombstones as they are now, so it
        // has to be applied at once; a change between the two calls would not be part of it.
        MergeResult result = DataMerge::merge(bundle, listNow(), db().getFocusSessions(), DatabaseModExt::getTombstones(db()));
        return runTask(DataBackup::applyMerge(db(), list, std::move(result), bundle));
    }
    // Carries no mounts, tombstones or secrets, so each test adds just the part it is about and
    // the rest has to stay as it was.
    DataBundle bundleWithSettings()
    {
        DataBundle b;
        b.exportedAt = kNow;
        b.focusWorkMinutes = 50;
        b.tags = {QStringLiteral("社团")};
        return b;
    }
    // Gives a null Json when the box has no such mount, which is why callers assert is_object()
    // before they index into it.
    Json mountJson(const QString& id)
    {
        const auto stored = DatabaseHelper::read(db().courseMountBox(), id);
        return stored ? courseMountValueToJson(*stored) : Json();
    }
};

// Each setting is applied by itself: an unusable brightness index or mapping row is passed over
// and the values next to it still arrive.
TEST_F(ApplyMergeTest, SettingsSecretsAndTheMapping)
{
    // A mode is set first so that the out-of-range index below can be seen to leave it alone.
    runTask(db().setBrightnessMode(BrightnessMode::dark));
    runTask(db().setCourseIdMappingList({CourseIdMap{QStringLiteral("OLD"), QStringLiteral("X"), {}}}));
    // Points the shared AiConfig at the fixture's in-memory store, so the key is not written to a
    // real keyring.
    AiConfig::instance().setSecureStore(run.secure);
    DataBundle b = bundleWithSettings();
    b.brightnessMode = 5;
    b.alarmTheme = QStringLiteral("sea");
    b.reminderLeadMinutes = 10;
    b.focusRestNotify = false;
    // The second row has a number where id2 should be text, so it alone is dropped; the A and C
    // rows are appended after the local OLD row, giving three rows in the end.
    b.courseIdMapping = {Json{{"id1", "A1"}, {"id2", "A2"}, {"comment", "注"}},
                         Json{{"id1", "B1"}, {"id2", 7}, {"comment", ""}},
                         Json{{"id1", "C1"}, {"id2", "C2"}, {"comment", ""}}};
    // From an older copy: a secret fills a value this device lacks, never replaces one set here.
    runTask(db().setSyncSecret(QStringLiteral("nav.amapKey"), QStringLiteral("amap-here")));
    // One secret is missing here and the other is already set, so a single merge covers both
    // filling and keeping.
    b.secrets = {{QStringLiteral("ai.apiKey"), QStringLiteral("sk-abc")},
                 {QStringLiteral("nav.amapKey"), QStringLiteral("amap-1")}};
    EXPECT_NO_THROW(mergeAndApply(b));

    EXPECT_EQ(db().getBrightnessMode(), BrightnessMode::dark) << "index 5 names no mode";
    EXPECT_EQ(DatabaseModExt::getAlarmTheme(db()), QStringLiteral("sea"));
    EXPECT_EQ(db().getReminderLeadMinutes(), 10);
    EXPECT_FALSE(db().getFocusRestNotify());
    // Row by row: a bundle without stamps removes no row it lacks.
    EXPECT_EQ(db().getCourseIdMappingList(),
              (QList<CourseIdMap>{CourseIdMap{QStringLiteral("OLD"), QStringLiteral("X"), {}},
                                  CourseIdMap{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("注")},
                                  CourseIdMap{QStringLiteral("C1"), QStringLiteral("C2"), QString()}}));
    EXPECT_EQ(AiConfig::instance().apiKey(), QStringLiteral("sk-abc"));
    EXPECT_EQ(runTask(db().getSyncSecret(QStringLiteral("nav.amapKey"))), QStringLiteral("amap-here"));
    // A later bundle with other or empty values changes neither.
    b.secrets = {{QStringLiteral("ai.apiKey"), QStringLiteral("sk-other")}, {QStringLiteral("nav.amapKey"), QString()}};
    // A later export time makes this the newer bundle, which shows that being newer does not let a
    // secret replace one that is already set.
    b.exportedAt = b.exportedAt.addSeconds(60);
    EXPECT_NO_THROW(mergeAndApply(b));
    EXPECT_EQ(AiConfig::instance().apiKey(), QStringLiteral("sk-abc"));
    EXPECT_EQ(runTask(db().getSyncSecret(QStringLiteral("nav.amapKey"))), QStringLiteral("amap-here"));
    // AiConfig is a single shared instance that outlives the fixture, so the key is cleared to
    // keep it from reaching later tests.
    runTask(AiConfig::instance().setApiKey(QString()));
}

// When no row survives reading, the incoming mapping must not be taken as an empty list that
// clears the local one.
TEST_F(ApplyMergeTest, AMappingWithNoReadableEntryLeavesTheStoredOne)
{
    runTask(db().setCourseIdMappingList({CourseIdMap{QStringLiteral("OLD"), QStringLiteral("X"), {}}}));
    DataBundle b = bundleWithSettings();
    // The row lacks id2, so it cannot be read as a mapping.
    b.courseIdMapping = {Json{{"id1", "B1"}}};
    EXPECT_NO_THROW(mergeAndApply(b));
    EXPECT_EQ(db().getCourseIdMappingList().size(), 1);
    EXPECT_EQ(db().getCourseIdMappingList()[0].id1, QStringLiteral("OLD"));
}

// The local library comes first and the bundle's unknown tags follow in the bundle's order: 学习 is
// here, 实验 and 生活 are added behind it, and the second 学习 is not repeated.
TEST_F(ApplyMergeTest, TagsAppendInOrderAndLocalColoursStay)
{
    runTask(DatabaseModExt::setTagLibrary(db(), {QStringLiteral("学习")}));
    runTask(DatabaseModExt::setTagColors(db(), {{QStringLiteral("学习"), 0xFF000001u}}));
    DataBundle b = bundleWithSettings();
    b.tags = {QStringLiteral("实验"), QStringLiteral("学习"), QStringLiteral("生活")};
    // Both sides colour 学习, and the local 0xFF000001 wins; 生活 has no local colour and takes the
    // incoming one. 实验 has none on either side, so it gets no entry.
    b.tagColors = {{QStringLiteral("学习"), 0xFF0000FF}, {QStringLiteral("生活"), 0xFF00FF00}};
    mergeAndApply(b);
    EXPECT_EQ(DatabaseModExt::getTagLibrary(db()),
              (QStringList{QStringLiteral("学习"), QStringLiteral("实验"), QStringLiteral("生活")}));
    EXPECT_EQ(DatabaseModExt::getTagColors(db()),
              (QMap<QString, std::uint32_t>{{QStringLiteral("学习"), 0xFF000001u}, {QStringLiteral("生活"), 0xFF00FF00u}}));
}

// Three merges run one after another on the same mount, and each expectation builds on what the
// merge before it left.
TEST_F(ApplyMergeTest, CourseMounts)
{
    DatabaseCourseMountBoxes boxes(db());
    CourseMountStore store(boxes.courseMountBox(), [] {});
    // The names, paths and sizes matter below: the removal keys refer to 旧.pdf by its path in one
    // merge and by name and size in the next.
    runTask(store.saveCourseMount(CourseMount(
        QStringLiteral("PHY"), {TaskAttachment::make(QStringLiteral("表.pdf"), QStringLiteral("/here/表.pdf"), 9),
                                TaskAttachment::make(QStringLiteral("旧.pdf"), QStringLiteral("/here/旧.pdf"), 3)})));
    // An unrelated tombstone that has to survive all three merges, since incoming keys are added
    // to the stored ones and do not replace them.
    runTask(CourseMountTombstone::remember(QStringLiteral("KEEP|c|x@1")));
    const Json before = mountJson(QStringLiteral("PHY"));

    // Neither mounts nor removed items in the bundle (an older copy's): mounts and their
    // tombstones stay.
    mergeAndApply(bundleWithSettings());
    EXPECT_EQ(mountJson(QStringLiteral("PHY")), before);
    EXPECT_EQ(CourseMountTombstone::all(), QStringList{QStringLiteral("KEEP|c|x@1")});

    // No mounts, but the key of an item removed there (the last item of that device's last
    // mount): the key is taken and the item leaves the local mount too.
    DataBundle none = bundleWithSettings();
    // This key form names the attachment by its path, which here equals the local path, so the
    // item is found and removed while 表.pdf stays.
    none.courseMountDeleted = {QStringLiteral("PHY|a|/here/旧.pdf")};
    mergeAndApply(none);
    const Json removed = mountJson(QStringLiteral("PHY"));
    ASSERT_TRUE(removed.is_object());
    ASSERT_EQ(removed["attachments"].size(), 1u) << removed.dump();
    EXPECT_EQ(removed["attachments"][0]["path"], "/here/表.pdf");
    EXPECT_EQ(CourseMountTombstone::all(), (QStringList{QStringLiteral("KEEP|c|x@1"), QStringLiteral("PHY|a|/here/旧.pdf")}));

    // The same attachment elsewhere stays once; a deleted one leaves the local mount too.
    DataBundle b = bundleWithSettings();
    // The peer's copy has spaces around the name and another folder in its path, yet it counts as
    // the same attachment because the trimmed name and the size 9 agree. The local entry is the
    // one kept, so its path still opens on this device.
    b.courseMounts = {Json{{"courseId", "PHY"},
                           {"attachments", Json::array({Json{{"name", " 表.pdf "}, {"path", "/there/表.pdf"}, {"size", 9}}})},
                           {"comments", Json::array()}}};
    // The other key form, name@size. The item it names is already gone since the previous merge,
    // but the key is still stored next to the path form.
    b.courseMountDeleted = {QStringLiteral("PHY|a2|旧.pdf@3")};
    mergeAndApply(b);
    const Json after = mountJson(QStringLiteral("PHY"));
    ASSERT_TRUE(after.is_object());
    ASSERT_EQ(after["attachments"].size(), 1u) << after.dump();
    EXPECT_EQ(after["attachments"][0]["path"], "/here/表.pdf");
    EXPECT_EQ(CourseMountTombstone::all(), (QStringList{QStringLiteral("KEEP|c|x@1"), QStringLiteral("PHY|a|/here/旧.pdf"),
                                                        QStringLiteral("PHY|a2|旧.pdf@3")}));
}

// Runs the whole way in, through mergeIncomingBundle, so summary, conflict records and the backup
// file can be checked together with the stores.
class IncomingMergeTest : public BackupStoreTest {
protected:
    IncomingMerge merge(const DataBundle& bundle) { return runTask(mergeIncomingBundle(bundle)); }
    // Exported 30 seconds before the fixture's current time, so the bundle is recent but not from
    // the future. The device id comes back in the merge's reply.
    DataBundle peerBundle()
    {
        DataBundle b;
        b.exportedAt = kNow.addSeconds(-30);
        b.deviceId = QStringLiteral("peer-1");
        return b;
    }
};

TEST_F(IncomingMergeTest, SessionsKeepThePeersLabelAndStayDeletedHere)
{
    // Saving and then deleting leaves a record of the deletion. Without that record the bundle's
    // copy of the session would look new and be added again.
    runTask(db().saveFocusSession(sessionOf(QStringLiteral("gone"), 0)));
    runTask(db().deleteFocusSession(QStringLiteral("gone")));
    DataBundle b = peerBundle();
    b.focusSessions = {sessionOf(QStringLiteral("phone"), 1), sessionOf(QStringLiteral("gone"), 0)};
    // Only this session has a label, and it must be stored under the session's uid so that labelOf
    // finds it afterwards.
    b.focusSessionDevices = {{QStringLiteral("phone"), QStringLiteral("手机")}};
    const IncomingMerge out = merge(b);
    EXPECT_TRUE(out.changed);
    const QList<FocusSession> stored = db().getFocusSessions();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].uid, QStringLiteral("phone"));
    EXPECT_EQ(FocusDevice::labelOf(db(), QStringLiteral("phone")), QStringLiteral("手机"));
}

// Both tasks are overwritten by newer copies, but only the one edited on this device loses
// something the student wrote, so only that one is recorded as a conflict.
TEST_F(IncomingMergeTest, ConflictRecordsOnlyForLocallyEditedTasks)
{
    const DateTime made = kDay.addDays(-10);
    // The two times differ by a day here and are equal for the untouched task; that difference is
    // what marks a task as edited locally.
    Task edited = taskAt(QStringLiteral("edited"), kDay, made, made.addDays(1), QStringLiteral("写报告"));
    edited.tags = {QStringLiteral("学习")};
    Task untouched = taskAt(QStringLiteral("untouched"), kDay.addDays(1), made, made);
    setList({edited, untouched});
    // The store starts with an outdated record for the same task and one for another task. The
    // outdated one must be replaced, not doubled, and the other kept. Dereferencing fromJson
    // directly is fine since both records have a uid.
    runTask(LanSyncConflictStore::save(db(), {*LanSyncConflict::fromJson(Json{{"uid", "edited"}, {"title", "旧"}}),
                                              *LanSyncConflict::fromJson(Json{{"uid", "other"}})}));

    DataBundle b = peerBundle();
    Task edited2 = edited;
    // The padding shows where trimming applies: the record's title and field text are trimmed,
    // while the stored remote task and the live list keep the spaces.
    edited2.summary = QStringLiteral("  写实验报告 ");
    edited2.tags = {};
    edited2.updatedAt = made.addDays(2);
    Task untouched2 = untouched;
    untouched2.location = QStringLiteral("图书馆");
    untouched2.updatedAt = made.addDays(2);
    b.tasks = {edited2, untouched2};
    const IncomingMerge out = merge(b);

    // Both tasks count as updated and none as added or deleted; the last number is the two local
    // tasks that remain.
    EXPECT_EQ(out.summary, QStringLiteral("新增 0 条，更新 2 条，删除 0 条，保留 2 条"));
    EXPECT_EQ(out.conflicts, 1);
    // Compares the exact text, so the order of the keys is part of what is checked.
    EXPECT_EQ(out.toMap().dump(), R"({"ok":true,"summary":"新增 0 条，更新 2 条，删除 0 条，保留 2 条","device":"peer-1","conflicts":1})");
    const QList<LanSyncConflict> records = LanSyncConflictStore::load(db());
    ASSERT_EQ(records.size(), 2);
    // The new record goes to the end, after the untouched one, once the outdated record for its
    // uid is gone.
    EXPECT_EQ(records[0].uid, QStringLiteral("other"));
    const LanSyncConflict& r = records[1];
    EXPECT_EQ(r.uid, QStringLiteral("edited"));
    EXPECT_EQ(r.title, QStringLiteral("写实验报告"));
    EXPECT_EQ(r.fields, (QList<ConflictField>{{QStringLiteral("标题"), QStringLiteral("写报告"), QStringLiteral("写实验报告")},
                                             {QStringLiteral("标签"), QStringLiteral("学习"), QStringLiteral("（无）")}}));
    // Detection time is this device's clock, not the bundle's export time 30 seconds earlier.
    EXPECT_EQ(r.detectedAt, kNow);
    // The record keeps both whole tasks, so the overwritten local version can still be read after
    // the list holds the remote one.
    EXPECT_EQ(r.localTask()->summary, QStringLiteral("写报告"));
    EXPECT_EQ(r.remoteTask()->summary, QStringLiteral("  写实验报告 "));
    EXPECT_EQ(list.items()[0].summary, QStringLiteral("  写实验报告 ")) << "the newer side is taken whole";
}

// A repeated sync must cost nothing: no box write, no new backup and no change signal. The bundle
// fills nearly every kind of data, because one part that always wrote would be enough to break
// this.
TEST_F(IncomingMergeTest, TheSameBundleTwiceWritesNothingTheSecondTime)
{
    const DateTime made = kDay.addDays(-10);
    setList({taskAt(QStringLiteral("a"), kDay, made, made)});
    DataBundle b = peerBundle();
    b.tasks = {taskAt(QStringLiteral("b"), kDay.addDays(1), made, made)};
    b.tags = {QStringLiteral("社团")};
    b.tagColors = {{QStringLiteral("社团"), 0xFF112233}};
    b.focusSessions = {sessionOf(QStringLiteral("s1"), 0)};
    b.focusSessionDevices = {{QStringLiteral("s1"), QStringLiteral("手机")}};
    b.focusDeletedUids = {QStringLiteral("s0")};
    b.courseMounts = {Json{{"courseId", "PHY"}, {"attachments", Json::array()},
                           {"comments", Json::array({Json{{"content", "带护目镜"}, {"time", 1}}})}}};
    b.courseMountDeleted = {QStringLiteral("PHY|c|旧@1")};
    b.focusWorkMinutes = 50;
    b.courseIdMapping = {Json{{"id1", "A1"}, {"id2", "A2"}, {"comment", ""}}};
    b.secrets = {{QStringLiteral("nav.amapKey"), QStringLiteral("amap-1")}};

    const IncomingMerge first = merge(b);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(uidsOf(listNow()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    const QString backupPath = backupFolder() + QStringLiteral("/before-import.json");
    // Kept as bytes, because a second backup would replace the first at the same path and lose the
    // state from before the real change.
    const QByteArray backup = read(backupPath);
    ASSERT_FALSE(backup.isEmpty());
    const auto before = boxFileSizes();
    // The first merge raised both counters; clearing them leaves only what the second merge
    // causes.
    listChanges = 0;
    dataChanges = 0;
    // Moves the time on, so that a write carrying the current time would differ from the first
    // one.
    clock.advance(5min);

    const IncomingMerge second = merge(b);
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(second.summary, QStringLiteral("新增 0 条，更新 0 条，删除 0 条，保留 2 条"));
    EXPECT_EQ(read(backupPath), backup);
    // Sizes are compared for the box files because even rewriting an equal value could make a file
    // grow.
    EXPECT_EQ(boxFileSizes(), before);
    EXPECT_EQ(listChanges, 0);
    EXPECT_EQ(dataChanges, 0);
}

// The backup has to be taken before the list is replaced: it holds only a, although the merge then
// adds b.
TEST_F(IncomingMergeTest, TheBackupHoldsTheStateTheMergeReplaces)
{
    setList({taskAt(QStringLiteral("a"), kDay, kDay, kDay)});
    DataBundle b = peerBundle();
    b.tasks = {taskAt(QStringLiteral("b"), kDay, kDay, kDay)};
    merge(b);
    const auto backup = DataBundle::decode(read(backupFolder() + QStringLiteral("/before-import.json")));
    ASSERT_TRUE(backup);
    EXPECT_EQ(uidsOf(backup->tasks), QStringList{QStringLiteral("a")});
}

// A bundle that still carries secrets (an older copy's) makes the merge read this device's from the
// keyring, which may take its time. The student deletes a task, starts a focus session and ends
// another while the merged list is already live and the keyring has not answered: none of it is
// undone by the merge's writes, through a sync and through an import alike.
class KeyringWaitTest : public IncomingMergeTest {
protected:
    // The bundle is taken by value so that it lives in the coroutine's frame across suspensions.
    // The flag is set only after the merge has fully ended, and what it points to must outlive the
    // coroutine.
    QCoro::Task<> driveMerge(DataBundle bundle, bool import, bool* done)
    {
        IncomingMergeOptions options;
        options.import = import;
        QCoro::Task<IncomingMerge> merging = mergeBundleInto(db(), list, std::move(bundle), options);
        const IncomingMerge out = co_await std::move(merging);
        Q_UNUSED(out);
        *done = true;
    }
    bool listHolds(const QString& uid) const { return uidsOf(listNow()).contains(uid); }
    // What the student does while the merge waits.
    void changeHere()
    {
        const DateTime made = kDay.addDays(-10);
        std::vector<Task> kept;
        // Rebuilds the list without a, then records the tombstone and stores the list, so memory
        // and disk both show the deletion before the merge goes on.
        for (const Task& t : list.items()) {
            if (t.uid != QStringLiteral("a")) {
                kept.push_back(t);
            }
        }
        list.assign(std::move(kept));
        // Without the tombstone the missing task would only look unknown here, and nothing would
        // mark it as deleted.
        runTask(DatabaseModExt::addTombstones(db(), {QStringLiteral("a")}, {{QStringLiteral("a"), made}}));
        runTask(db().setTaskList(listNow()));
        // A session the bundle has never heard of, left unfinished.
        runTask(db().saveFocusSession(sessionOf(QStringLiteral("started"), 2, false)));
        // Same uid as the unfinished session in the bundle, now ended; the merge must not put the
        // unfinished copy back over it.
        runTask(db().saveFocusSession(sessionOf(QStringLiteral("running"), 1, true)));
    }
};

TEST_F(KeyringWaitTest, ChangesMadeWhileTheKeyringIsReadStay)
{
    // Sync and import go through the same entry point with a different option, and both have to
    // keep the changes.
    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "sync");
        const DateTime made = kDay.addDays(-10);
        setList({taskAt(QStringLiteral("a"), kDay, made, made)});
        // The first round leaves a tombstone for a and two sessions behind; clearing them gives
        // the import round the same start.
        runTask(DatabaseModExt::setTombstones(db(), {}));
        for (const FocusSession& s : db().getFocusSessions()) {
            runTask(db().deleteFocusSession(s.uid));
        }
        runTask(db().saveFocusSession(sessionOf(QStringLiteral("running"), 1, false)));
        // From here keyring reads stay pending until answer() is called, which opens the gap in
        // which changeHere runs.
        run.secure->setBehaviour(MemorySecureStore::Behaviour::Hang);

        DataBundle b = peerBundle();
        b.tasks = {taskAt(QStringLiteral("b"), kDay.addDays(1), made, made)};
        b.focusSessions = {sessionOf(QStringLiteral("running"), 1, false)};
        b.secrets = {{QStringLiteral("nav.amapKey"), QStringLiteral("amap-1")}};

        bool done = false;
        bool changed = false;
        QCoro::Task<> merging = driveMerge(b, import, &done);
        // Bounded, so that a merge that never ends fails the assertion below and does not hang the
        // run.
        for (int i = 0; i < 10000 && !done; ++i) {
            QCoreApplication::processEvents();
            if (run.secure->hungCount() > 0) {
                // Waits until b is in the live list, so the edits fall after the list was replaced
                // but before the keyring answers. The flag lets them happen once; later pending
                // reads are simply answered.
                if (!changed && listHolds(QStringLiteral("b"))) {
                    changeHere();
                    changed = true;
                }
                run.secure->answer();
            }
        }
        ASSERT_TRUE(done);
        run.secure->setBehaviour(MemorySecureStore::Behaviour::Normal);
        // Guards the test itself: had the keyring not been read at that moment, the checks below
        // would pass or fail for the wrong reason.
        EXPECT_TRUE(changed) << "the merge read the keyring once its list was live";

        EXPECT_EQ(uidsOf(listNow()), QStringList{QStringLiteral("b")});
        EXPECT_EQ(uidsOf(db().getTaskList()), QStringList{QStringLiteral("b")});
        QStringList tombstones;
        for (const TaskTombstone& t : DatabaseModExt::getTombstones(db())) {
            tombstones.append(t.uid);
        }
        EXPECT_EQ(tombstones, QStringList{QStringLiteral("a")});
        // Maps each uid to whether the session has ended, so a lost session and a reopened one
        // both show up in one comparison.
        QMap<QString, bool> sessions;
        for (const FocusSession& s : db().getFocusSessions()) {
            sessions.insert(s.uid, s.endedAt.has_value());
        }
        EXPECT_EQ(sessions, (QMap<QString, bool>{{QStringLiteral("running"), true}, {QStringLiteral("started"), false}}));
        EXPECT_EQ(run.secure->peek(QStringLiteral("sync:nav.amapKey")), QStringLiteral("amap-1")) << "the missing secret is filled";
        // Missing again for the next way in.
        run.secure->set(QStringLiteral("sync:nav.amapKey"), QString());
    }
}

// Holds every box operation until the test lets it run, so merges and edits interleave.
class HeldWritesTest : public ::testing::Test {
protected:
    // The clock goes in first and HOME is redirected to a scratch folder before any store is
    // created, so nothing touches the user's own files. The database is registered only after its
    // init has finished.
    void SetUp() override
    {
        Clock::install(&clock);
        Locator::reset();
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        quarn = std::make_unique<quarn::QuarnImpl>(scheduler);
        quarn->init(QFile::encodeName(dir.path()).toStdString());
        db = std::make_unique<DatabaseHelper>(*quarn, std::make_shared<MemorySecureStore>(), dir.path());
        // Opening the boxes also goes through the manual scheduler, so init cannot finish unless
        // it is pumped.
        bool done = false;
        drive(db->init(), &done);
        pumpUntil(done);
        // The deleters do nothing because the fixture owns both objects; the Locator must
        // therefore be reset before they are destroyed.
        Locator::put(std::shared_ptr<DatabaseHelper>(db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
    }
    // Global state is undone first, then the boxes are closed while quarn still exists. Names
    // without an open box give null and are skipped.
    void TearDown() override
    {
        Locator::reset();
        Clock::install(nullptr);
        qputenv("HOME", m_savedHome);
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = quarn->getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
    }
    // Static and given a pointer, so the coroutine depends on the caller's flag and not on the
    // fixture.
    static QCoro::Task<> drive(QCoro::Task<> task, bool* done)
    {
        co_await std::move(task);
        *done = true;
    }
    static QCoro::Task<> driveMerge(DataBundle bundle, bool* done)
    {
        const IncomingMerge out = co_await mergeIncomingBundle(std::move(bundle));
        Q_UNUSED(out);
        *done = true;
    }
    // Takes the flag by reference so that each turn sees its current value. Both queues are run
    // since a step may wait on the scheduler or on Qt's event loop. A failed ASSERT here leaves
    // only this helper, not the calling test.
    void pumpUntil(const bool& done)
    {
        for (int i = 0; i < 10000 && !done; ++i) {
            scheduler.runAll();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(done);
    }

    ManualClock clock{DateTime::local(2026, 5, 6, 14)};
    ScratchDir home;
    ScratchDir dir;
    // Members are destroyed in reverse order, so db goes before quarn and quarn before the
    // scheduler it was built with; keep the scheduler declared first.
    quarn::ManualScheduler scheduler;
    std::unique_ptr<quarn::QuarnImpl> quarn;
    std::unique_ptr<DatabaseHelper> db;
    TaskList list;

private:
    QByteArray m_savedHome;
};

// Two merges overlap and the student adds a task in between. If either merge wrote back a list it
// had read before waiting, one of the four tasks would be missing.
TEST_F(HeldWritesTest, TwoMergesAndAnEditInBetweenLoseNothing)
{
    const DateTime made = DateTime::local(2026, 5, 1);
    list.assign({taskAt(QStringLiteral("a"), made.addDays(3), made, made)});
    DataBundle one;
    one.deviceId = QStringLiteral("one");
    one.tasks = {taskAt(QStringLiteral("from-one"), made.addDays(4), made, made)};
    DataBundle two;
    two.deviceId = QStringLiteral("two");
    two.tasks = {taskAt(QStringLiteral("from-two"), made.addDays(5), made, made)};

    bool oneDone = false;
    bool twoDone = false;
    QCoro::Task<> first = driveMerge(one, &oneDone);
    // Started before the first has finished, so both are under way before anything is pumped.
    QCoro::Task<> second = driveMerge(two, &twoDone);
    // The first merge waits on a held write; the student adds a task meanwhile.
    EXPECT_FALSE(oneDone);
    // Added only to the live list and not stored by the test, so finding it in the database below
    // shows that the merges saved the list as it was when they wrote.
    list.add(taskAt(QStringLiteral("typed"), made.addDays(6), made, made));
    pumpUntil(oneDone);
    pumpUntil(twoDone);

    // Sorted on both sides, because which tasks survive matters here and not their order.
    QStringList uids = uidsOf(QList<Task>(list.items().cbegin(), list.items().cend()));
    uids.sort();
    EXPECT_EQ(uids, (QStringList{QStringLiteral("a"), QStringLiteral("from-one"), QStringLiteral("from-two"),
                                 QStringLiteral("typed")}));
    QStringList stored = uidsOf(db->getTaskList());
    stored.sort();
    EXPECT_EQ(stored, uids);
}

}  // namespace

// A focus run deleted here while the store still writes its deletion, and a bundle that holds the
// run merged meanwhile: the deletion stands (here, and in what this device sends on).
TEST_F(HeldWritesTest, AFocusRunDeletedWhileAMergeRunsStaysDeleted)
{
    const DateTime start = DateTime::local(2026, 5, 6, 13);
    // The peer holds exactly this finished run of 1500 seconds, or 25 minutes, so nothing but the
    // deletion separates the two sides.
    FocusSession run(QStringLiteral("run"), std::nullopt, QStringLiteral("专注"), start, 25, 5, std::nullopt);
    run.endedAt = start.addSeconds(1500);
    run.focusedTime = std::chrono::seconds(1500);
    run.completed = true;
    bool saved = false;
    drive(db->saveFocusSession(run), &saved);
    pumpUntil(saved);
    DataBundle peer;
    peer.deviceId = QStringLiteral("peer");
    peer.focusSessions = {run};

    bool deleted = false;
    bool merged = false;
    // Kept in a variable and not pumped, so the deletion is still unfinished when the merge
    // starts.
    QCoro::Task<> deleting = drive(db->deleteFocusSession(run.uid), &deleted);
    // The deletion waits on its held write; the peer's bundle comes in meanwhile.
    EXPECT_FALSE(deleted);
    QCoro::Task<> merging = driveMerge(peer, &merged);
    // Pumping for the deletion also moves the merge forward, as both share one scheduler.
    pumpUntil(deleted);
    pumpUntil(merged);

    EXPECT_TRUE(db->getFocusSessions().isEmpty());
    // The uid must be listed exactly once, since this list is what tells other devices about the
    // deletion.
    EXPECT_EQ(FocusDevice::deletedUids(*db), QStringList{run.uid});
    // The next bundle from the peer, still holding the run, changes nothing.
    bool again = false;
    QCoro::Task<> mergingAgain = driveMerge(peer, &again);
    pumpUntil(again);
    EXPECT_TRUE(db->getFocusSessions().isEmpty());
}
