// Two installations: a filled one exports its bundle, an empty one merges and applies it, and
// then exports the same document but for the time of export and the device id.
#include "common/qt_print.h"
#include "common/test_support.h"

#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/db_test_env.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/database_mod_ext.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/json_utils.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

#include <QSet>

#include <random>

namespace {

// Runs bundles between real stores: Filler writes seeded random data to one installation, its
// bundle is built from the store and the live list, and mergeIncomingBundle applies it to another.
// The merge takes no store argument, so the receiving installation has to be registered in the
// Locator with enter() beforehand. HOME and the Clock are process-wide too; a test sets them
// before its stores start and puts them back at its end. Two tests follow content and a repeat
// time across the transfer, and two hold bundleWouldChange, which sees nothing but two bundles,
// against what really happens in the stores.
const DateTime kBase = DateTime::local(2026, 3, 2, 8, 0);

// One installation: a store of its own registered as "db", its live list as "taskList".
struct Installation {
    // start() must have run before enter() or exported(), since both use run.db.
    DbRun run;
    TaskList list;

    // Makes this installation the current one by replacing what the Locator held. The shared
    // pointers have empty deleters, so ownership stays with this struct; the Locator has to be
    // reset before the struct goes out of scope, or it would hold dangling pointers.
    void enter()
    {
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
    }
    Json exported()
    {
        // The installation stays registered afterwards, which lets a caller go on changing it
        // without another enter().
        enter();
        const DataBundle b = runTask(DataBackup::currentBundle(
            *run.db, QList<Task>(list.items().cbegin(), list.items().cend())));
        Json j = Json::parse(b.encode().toStdString());
        j.erase("exportedAt");
        j.erase("deviceId");
        return j;
    }
};

// Fills an installation with random content drawn from one generator. The same seed replays the
// same draws in the same build, so the seed shown by a failing trace reproduces the data. An added
// or moved draw changes everything drawn after it.
class Filler {
public:
    explicit Filler(unsigned seed) : m_rng(seed) {}
    // Gives 0 to n - 1 inclusive, so n must be at least 1. Callers that index a list check that it
    // isn't empty first.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    // Joins zero to five pieces, so the result may be empty. The quote, backslash, newline and the
    // emoji beyond 16 bits test JSON escaping and the UTF-8 conversion in both directions.
    QString text()
    {
        static const QStringList pieces{QStringLiteral("作业"), QStringLiteral("a"), QStringLiteral("\""),
                                        QStringLiteral("\\"), QStringLiteral("😀"), QStringLiteral("\n"),
                                        QStringLiteral(" "), QStringLiteral("岚")};
        QString out;
        for (int i = below(6); i > 0; --i) {
            out += pieces[below(int(pieces.size()))];
        }
        return out;
    }

    void fill(Installation& in)
    {
        // Needed before the writes below, because some of them, such as
        // CourseMountTombstone::remember, are given no store.
        in.enter();
        DatabaseHelper& db = *in.run.db;
        QStringList tags;
        // Counting down to 0 inclusive makes one more than the number drawn: below(4) gives 0 to
        // 3, hence one to four tags. Loops below that stop at i > 0 may add nothing.
        for (int i = below(4); i >= 0; --i) {
            tags.append(QStringLiteral("标签%1").arg(i) + text());
        }
        tags.removeDuplicates();
        runTask(DatabaseModExt::setTagLibrary(db, tags));
        QMap<QString, std::uint32_t> colors;
        for (const QString& t : tags) {
            if (below(2)) {
                // The drawn part stays under 2^24, so it never carries into the top byte, which
                // remains 0xFF.
                colors.insert(t, 0xFF000000u + std::uint32_t(below(1 << 24)));
            }
        }
        runTask(DatabaseModExt::setTagColors(db, colors));

        std::vector<Task> tasks;
        for (int i = below(12); i >= 0; --i) {
            // The offset runs from 7 seconds to 2159 * 3600 + 999 * 1000 + 7 = 8,771,407 seconds,
            // about 101.5 days. Most ends lie before the tests' clock at day 100, but a few may
            // lie after it.
            const DateTime end = kBase.addSeconds(std::int64_t(below(90 * 24)) * 3600 + below(1000) * 1000 + 7);
            Task t(end, Task::endlessRepeatEnd(), end.addSeconds(-3600));
            // Uids come from the index alone, so two installations filled from different seeds
            // overlap: task-0 exists in both, with its own times and texts.
            t.uid = QStringLiteral("task-%1").arg(i);
            t.summary = text();
            t.description = text();
            t.createdAt = end.addDays(-3);
            // Equal stamps mean a task that was never edited; otherwise the edit comes two days
            // after creation (end - 3 days against end - 1 day).
            t.updatedAt = below(2) ? *t.createdAt : end.addDays(-1);
            for (int s = below(3); s > 0; --s) {
                t.subtasks.append(SubTask(text(), text(), QString(), std::nullopt, std::nullopt));
            }
            if (below(3) == 0) {
                t.attachments.append(TaskAttachment::make(text() + QStringLiteral(".pdf"), QStringLiteral("/x/") + text(), below(9999)));
            }
            if (below(3) == 0) {
                t.comments.append(TaskComment(text(), end.addSeconds(-60)));
            }
            if (!tags.isEmpty() && below(2)) {
                t.tags = {tags[below(int(tags.size()))]};
            }
            tasks.push_back(t);
        }
        // The live list and the store get the same tasks, because a bundle takes its tasks from
        // the list passed in and the rest from the store.
        in.list.assign(tasks);
        runTask(db.setTaskList(QList<Task>(tasks.cbegin(), tasks.cend())));
        QList<TaskTombstone> tombstones;
        for (int i = below(4); i > 0; --i) {
            // These uids match no task made here, so a tombstone never contradicts a task that is
            // present.
            tombstones.append(TaskTombstone(QStringLiteral("gone-%1").arg(i), kBase.addDays(below(30))));
        }
        runTask(DatabaseModExt::setTombstones(db, tombstones));

        QMap<QString, QString> labels;
        for (int i = below(6); i > 0; --i) {
            // Starts are about two hours apart and a finished run lasts 1500 seconds, so runs
            // don't overlap. About one in three keeps no endedAt and stands for a session still
            // open.
            FocusSession s(QStringLiteral("s-%1").arg(i), std::nullopt, text(), kBase.addSeconds(i * 7200 + below(60)),
                           25, 5, std::nullopt);
            if (below(3)) {
                s.endedAt = s.startedAt.addSeconds(1500);
                s.focusedTime = std::chrono::seconds(1500);
                s.completed = true;
            }
            runTask(DatabaseHelper::putAndWait(db.focusBox(), s.uid, storedValue(s)));
            labels.insert(s.uid, below(2) ? QStringLiteral("手机") : QStringLiteral("电脑"));
        }
        // The labels are gathered in the loop and adopted together, since the sessions were put
        // straight into the box without a device label.
        FocusDevice::adopt(db, labels);
        QStringList deleted;
        for (int i = below(3); i > 0; --i) {
            deleted.append(QStringLiteral("old-%1").arg(i));
        }
        FocusDevice::adoptDeleted(db, deleted);

        for (int c = below(3); c >= 0; --c) {
            Json attachments = Json::array();
            Json comments = Json::array();
            for (int a = below(3); a > 0; --a) {
                // The appended number keeps names and paths distinct within a course even when
                // text() returns the same string twice or an empty one.
                attachments.push_back({{"name", toStdString(text()) + std::to_string(a)},
                                       {"path", "/c/" + std::to_string(a)},
                                       {"size", below(100)}});
            }
            for (int k = below(3); k > 0; --k) {
                comments.push_back({{"content", toStdString(text())}, {"time", 1000 * k}});
            }
            runTask(DatabaseHelper::putAndWait(db.courseMountBox(), QStringLiteral("C%1").arg(c),
                                               courseMountJsonToValue({{"attachments", attachments}, {"comments", comments}})));
        }
        for (int k = below(3); k > 0; --k) {
            // Course C9 is never created here (mounts are C0 to C2), so these removal keys travel
            // in the bundle without touching an existing mount.
            runTask(CourseMountTombstone::remember(QStringLiteral("C9|c|x@%1").arg(k)));
        }

        runTask(DatabaseModExt::setReminderMode(db, below(2)));
        runTask(DatabaseModExt::setAlarmTheme(db, below(2) ? QStringLiteral("sea") : QStringLiteral("lanxi")));
        db.setFocusWorkMinutes(20 + below(40));
        db.setFocusRestMinutes(5 + below(10));
        db.setFocusRestNotify(below(2));
        db.setReminderLeadMinutes(below(60));
        runTask(db.setBrightnessMode(BrightnessMode(below(3))));
        // The appended "1" keeps id1 from being empty when text() is.
        runTask(db.setCourseIdMappingList({CourseIdMap{text() + QStringLiteral("1"), text(), text()}}));
        runTask(db.setSyncSecret(QStringLiteral("nav.amapKey"), QStringLiteral("amap-") + text()));
        runTask(db.setSyncSecret(QStringLiteral("sync.webdav.url"), QStringLiteral("https://dav.example.cn/") + QString::number(below(9))));
        runTask(db.setSyncSecret(QStringLiteral("sync.webdav.password"), QStringLiteral("p") + text()));
    }

private:
    std::mt19937 m_rng;
};

// Exports the filled store twice, because a first bundle has to exist before later changes are
// stamped. The second document is the expected one; the empty installation merges its encoded
// text, and its own export must then match field by field, change stamps included.
TEST(BundleRoundTrip, AnEmptyInstallationTakesAFilledOnesDocument)
{
    ScratchDir home;
    const QByteArray savedHome = qgetenv("HOME");
    // Set before a store starts, so that folders derived from HOME fall inside the scratch folder.
    qputenv("HOME", home.path().toUtf8());
    ManualClock clock(kBase.addDays(100));
    Clock::install(&clock);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Installation filled;
        filled.run.start();
        Filler(seed).fill(filled);
        // Changes made after the first bundle carry stamps: settings, a tag added and one
        // removed, a colour, a mapping row.
        filled.exported();
        // Gives the changes below a later time than the first bundle.
        clock.advance(std::chrono::minutes(1));
        DatabaseHelper& fdb = *filled.run.db;
        // Adding one to the stored value makes it a real change whatever the seed drew.
        fdb.setFocusRestMinutes(fdb.getFocusRestMinutes() + 1);
        QStringList tags = DatabaseModExt::getTagLibrary(fdb);
        if (!tags.isEmpty()) {
            tags.removeFirst();
        }
        tags.append(QStringLiteral("新标签%1").arg(seed));
        runTask(DatabaseModExt::setTagLibrary(fdb, tags));
        runTask(DatabaseModExt::setTagColor(fdb, tags.last(), 0xFF112233u));
        QList<CourseIdMap> rows = fdb.getCourseIdMappingList();
        rows.append(CourseIdMap{QStringLiteral("新%1").arg(seed), QStringLiteral("X"), QString()});
        runTask(fdb.setCourseIdMappingList(rows));
        Json expected = filled.exported();
        // Makes sure there are stamps to compare; if neither document had them, the comparison at
        // the end would pass without testing them.
        ASSERT_FALSE(expected["changedAt"]["tags"].empty());
        std::vector<Json> tasks(expected["tasks"].begin(), expected["tasks"].end());
        // fill() adds tasks from the highest index down with random ends, while the receiving
        // side's list is expected in order of end time. Instants are compared rather than texts,
        // and the stable sort leaves tasks with equal ends in their former order.
        std::stable_sort(tasks.begin(), tasks.end(), [](const Json& a, const Json& b) {
            return parseIso8601(toQString(a["endTime"].get<std::string>()))->microsecondsSinceEpoch() <
                parseIso8601(toQString(b["endTime"].get<std::string>()))->microsecondsSinceEpoch();
        });
        expected["tasks"] = tasks;
        // Encoded afresh, because the expected document has lost two fields and had its tasks
        // reordered.
        const QByteArray text = runTask(DataBackup::currentBundle(*filled.run.db,
                                                                  QList<Task>(filled.list.items().cbegin(),
                                                                              filled.list.items().cend())))
                                    .encode();

        Installation empty;
        empty.run.start();
        empty.enter();
        const auto bundle = DataBundle::decode(text);
        ASSERT_TRUE(bundle);
        const IncomingMerge out = runTask(mergeIncomingBundle(*bundle));
        EXPECT_TRUE(out.changed);
        const Json got = empty.exported();
        // Comparing indented text lets a failure show the lines that differ.
        EXPECT_EQ(got.dump(2), expected.dump(2));
        // Drops the Locator's non-owning pointers before both installations are destroyed at the
        // end of this pass.
        Locator::reset();
    }
    // The installed clock is a local of this test, so it is taken out before it goes out of scope.
    Clock::install(nullptr);
    qputenv("HOME", savedHome);
}

// A daily 02:30–03:00 activity (Berlin) that one installation's upkeep rolled onto the day the
// clocks skip 02:00–03:00 runs 03:30–04:00 there. The other installation pulls it on that day
// through the bundle and the merge, stores it, and its own upkeep then rolls it back to 02:30 on
// the next day, not to 03:30.
TEST(BundleRoundTrip, AGapDaysActivityKeepsItsMeantTimeThroughTheMerge)
{
    ScratchDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    // In force for the rest of the test, so every local time below is Berlin time.
    ScopedTimeZone berlin("Europe/Berlin");
    const auto local = [](int day, int h, int m) { return DateTime::local(2025, 3, day, h, m); };
    // Ten minutes after the first occurrence ends at 03:00, so the upkeep has a finished activity
    // to roll on.
    ManualClock clock(local(29, 3, 10));
    Clock::install(&clock);
    const auto upkeep = [](Installation& in) {
        in.enter();
        // Put in after enter(), which resets the Locator.
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        TaskController controller;
        controller.updateDeadlineList();
        // Waits until queued task writes have reached the store. A failed ASSERT in a lambda
        // leaves the lambda, not the test.
        ASSERT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
    };
    // The pointer leads into the live list and may not survive a change to it, so callers look the
    // task up again after each step and check for null before using it.
    const auto live = [](const Installation& in) -> const Task* {
        for (const Task& t : in.list.items()) {
            if (t.uid == QStringLiteral("early")) {
                return &t;
            }
        }
        return nullptr;
    };

    Installation phone;
    phone.run.start();
    // The constructor takes the end, the end of the repetition, then the start: this is 02:30 to
    // 03:00 on the 29th.
    Task early(local(29, 3, 0), Task::endlessRepeatEnd(), local(29, 2, 30));
    early.uid = QStringLiteral("early");
    early.summary = QStringLiteral("早班");
    early.type = TaskType::fixed;
    early.repeatType = TaskRepeatType::days;
    early.createdAt = local(20, 12, 0);
    early.updatedAt = early.createdAt;
    phone.list.add(early);
    upkeep(phone);
    ASSERT_NE(live(phone), nullptr);
    // 02:30 doesn't exist on the 30th, when clocks jump from 02:00 to 03:00, so the start lands an
    // hour later on the wall clock.
    ASSERT_EQ(live(phone)->startTime, local(30, 3, 30));
    const QByteArray text =
        runTask(DataBackup::currentBundle(*phone.run.db, QList<Task>(phone.list.items().cbegin(), phone.list.items().cend())))
            .encode();

    // Inside the shifted run of 03:30 to 04:00, so the activity isn't over yet when the other
    // installation receives it.
    clock.set(local(30, 3, 35));
    Installation computer;
    computer.run.start();
    computer.enter();
    const auto bundle = DataBundle::decode(text);
    ASSERT_TRUE(bundle);
    runTask(mergeIncomingBundle(*bundle));
    ASSERT_NE(live(computer), nullptr);
    EXPECT_EQ(live(computer)->startTime, local(30, 3, 30));
    // The start alone says 03:30, and rolling on from that would keep 03:30 for good. The meant
    // time therefore has to arrive in repeatWall, and to be stored as well, which is checked next.
    EXPECT_EQ(live(computer)->repeatWall, live(phone)->repeatWall);
    ASSERT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
    const QList<Task> stored = computer.run.db->getTaskList();
    const auto storedEarly = std::find_if(stored.cbegin(), stored.cend(), [](const Task& t) { return t.uid == "early"; });
    ASSERT_NE(storedEarly, stored.cend());
    EXPECT_EQ(storedEarly->repeatWall, live(phone)->repeatWall);

    clock.set(local(30, 4, 10));
    // The live list is refilled from the store, so the roll below depends on what was saved and
    // not on what the merge left in memory.
    computer.list.assign(std::vector<Task>(stored.cbegin(), stored.cend()));
    upkeep(computer);
    ASSERT_NE(live(computer), nullptr);
    EXPECT_EQ(live(computer)->startTime, local(31, 2, 30));
    EXPECT_EQ(live(computer)->endTime, local(31, 3, 0));
    // 02:30 exists again on the 31st, so the start states the meant time itself and nothing
    // separate is kept.
    EXPECT_FALSE(live(computer)->repeatWall);

    Locator::reset();
    Clock::install(nullptr);
    qputenv("HOME", savedHome);
}


// Whether a device would take anything from a bundle can be judged from that device's bundle
// alone (a LAN peer's, as it sent it), and the judgement is the one its stores give. Run over
// installations filled from different seeds, which share uids with other times and contents:
// each side's bundle judged against the other, the same after one merged the other's bundle,
// and after a setting changed, a focus session ended and a tag was added on one side.
TEST(BundleRoundTrip, ABundleTellsWhatItsDeviceWouldTakeAsItsStoresDo)
{
    ScratchDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    ManualClock clock(kBase.addDays(100));
    Clock::install(&clock);
    const auto bundleOf = [](Installation& in) {
        in.enter();
        return DataBackup::bundleNow(*in.run.db, QList<Task>(in.list.items().cbegin(), in.list.items().cend()));
    };
    // What the stores say, with the merge result as a received bundle's merge computes it.
    const auto storesSay = [](Installation& held, const DataBundle& incoming) {
        held.enter();
        DatabaseHelper& db = *held.run.db;
        MergeResult result = DataMerge::merge(incoming, QList<Task>(held.list.items().cbegin(), held.list.items().cend()),
                                              db.getFocusSessions(), DatabaseModExt::getTombstones(db));
        const QStringList here = FocusDevice::deletedUids(db);
        // Sessions deleted on either side are taken out of the merge result. Otherwise a session
        // that one side still carries and the other has deleted would count as something to take.
        QSet<QString> deleted(here.cbegin(), here.cend());
        deleted.unite(QSet<QString>(incoming.focusDeletedUids.cbegin(), incoming.focusDeletedUids.cend()));
        result.focusSessions.removeIf([&deleted](const FocusSession& s) { return deleted.contains(s.uid); });
        return DataBackup::changesAnything(db, held.list, result, incoming, {});
    };
    const auto mergeInto = [](Installation& to, const DataBundle& bundle) {
        to.enter();
        runTask(mergeIncomingBundle(bundle));
    };
    // Counts the verdicts: index 0 for nothing to take, index 1 for something to take.
    int judged[2] = {0, 0};
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        Installation a;
        Installation b;
        a.run.start();
        b.run.start();
        Filler(seed).fill(a);
        // Seeds 1001 to 1016 never meet the 1 to 16 used for the other side, so the two contents
        // differ.
        Filler(seed + 1000).fill(b);
        // Every bundle carries the reminder mode as 0, and so does every store this program wrote.
        for (Installation* in : {&a, &b}) {
            runTask(DatabaseModExt::setReminderMode(*in->run.db, 0));
        }
        // Requires the two judgements to agree without saying which answer is right. It leaves the
        // holding installation registered, so steps that need the other one call enter() again.
        const auto check = [&](const char* what, Installation& held, Installation& from) {
            SCOPED_TRACE(what);
            const DataBundle incoming = bundleOf(from);
            const bool stores = storesSay(held, incoming);
            EXPECT_EQ(DataBackup::bundleWouldChange(bundleOf(held), incoming), stores);
            ++judged[stores ? 1 : 0];
        };
        check("a from b", a, b);
        check("b from a", b, a);
        mergeInto(a, bundleOf(b));
        check("a from b after a merged it", a, b);
        check("b from a after a merged b", b, a);
        a.enter();
        DatabaseHelper& db = *a.run.db;
        db.setFocusWorkMinutes(db.getFocusWorkMinutes() + 1);
        check("b from a after a setting changed there", b, a);
        mergeInto(b, bundleOf(a));
        check("a from b after b merged a", a, b);
        a.enter();
        // This uid differs from the s-N ones fill() makes, so the session is new to both sides.
        FocusSession ended(QStringLiteral("ended-%1").arg(seed), std::nullopt, QStringLiteral("复习"), kBase, 25, 5, std::nullopt);
        ended.endedAt = kBase.addSeconds(1500);
        runTask(db.saveFocusSession(ended));
        check("b from a after a focus session ended there", b, a);
        runTask(DatabaseModExt::setTagLibrary(db, DatabaseModExt::getTagLibrary(db) << QStringLiteral("新标签")));
        check("b from a after a tag was added there", b, a);
        mergeInto(b, bundleOf(a));
        check("b from a after b merged a once more", b, a);
        Locator::reset();
    }
    // Nine checks for each of 16 seeds make 144 verdicts. Requiring more than 16 of each kind
    // rules out an agreement reached because both judgements nearly always say the same thing.
    EXPECT_GT(judged[0], 16) << "nothing to take";
    EXPECT_GT(judged[1], 16) << "something to take";
    Clock::install(nullptr);
    qputenv("HOME", savedHome);
}

// The student removes the last comment of the last course mount on one device: that device's
// bundle carries no mount then, only the removed comment's key. Another device that merges the
// bundle removes the comment too, and a judgement from its bundle says it would.
TEST(BundleRoundTrip, AMountItemRemovedWhereNoMountIsLeftIsRemovedElsewhere)
{
    ScratchDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    ManualClock clock(kBase.addDays(100));
    Clock::install(&clock);
    const auto bundleOf = [](Installation& in) {
        in.enter();
        return DataBackup::bundleNow(*in.run.db, QList<Task>(in.list.items().cbegin(), in.list.items().cend()));
    };
    Installation a;
    Installation b;
    a.run.start();
    b.run.start();
    a.enter();
    const Json comment = {{"content", "带护目镜"}, {"time", 1000}};
    runTask(DatabaseHelper::putAndWait(a.run.db->courseMountBox(), QStringLiteral("PHY"),
                                       courseMountJsonToValue({{"attachments", Json::array()}, {"comments", Json::array({comment})}})));
    const DataBundle first = bundleOf(a);
    b.enter();
    runTask(mergeIncomingBundle(first));
    const auto commentsOf = [](Installation& in) {
        in.enter();
        const auto stored = DatabaseHelper::read(in.run.db->courseMountBox(), QStringLiteral("PHY"));
        const Json value = stored ? courseMountValueToJson(*stored) : Json::object();
        // A missing mount and a mount without comments both count as 0, so the test accepts either
        // way the merge may leave the course.
        const auto comments = value.find("comments");
        return comments == value.end() ? 0 : static_cast<int>(comments->size());
    };
    // Without a comment here first, finding none later would prove nothing.
    ASSERT_EQ(commentsOf(b), 1);

    a.enter();
    // The key is built from the course, the text and the time, so all three must equal those of
    // the comment stored above.
    const QString key = CourseMountTombstone::commentKey(QStringLiteral("PHY"), QStringLiteral("带护目镜"), 1000);
    runTask(CourseMountTombstone::remember(key));
    runTask(DatabaseHelper::deleteAndWait(a.run.db->courseMountBox(), QStringLiteral("PHY")));
    const DataBundle removed = bundleOf(a);
    // With no mount in the bundle, the remembered key is what is left to carry the removal.
    ASSERT_TRUE(removed.courseMounts.empty());
    EXPECT_TRUE(DataBackup::bundleWouldChange(bundleOf(b), removed));
    b.enter();
    runTask(mergeIncomingBundle(removed));
    EXPECT_EQ(commentsOf(b), 0);
    b.enter();
    // The receiver must hold the key itself, not merely have lost the comment. all() takes no
    // store, so b has to be the registered one.
    EXPECT_TRUE(CourseMountTombstone::all().contains(key));
    // Merging again would bring nothing new. Each bundleOf() call enters its own installation, so
    // it doesn't matter which argument is evaluated first.
    EXPECT_FALSE(DataBackup::bundleWouldChange(bundleOf(b), bundleOf(a)));
    Locator::reset();
    Clock::install(nullptr);
    qputenv("HOME", savedHome);
}

}  // namespace
