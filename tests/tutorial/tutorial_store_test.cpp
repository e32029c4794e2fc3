/*
 * Exercises TutorialStore, the singleton that keeps which tutorials were seen, muted or partly
 * read, together with the options box it saves them in. A test registers a database helper as
 * "db", changes the store through its tasks and checks the state in memory or the stored record.
 * The state is loaded on first use and then kept, so a test that writes the record directly has to
 * call resetForTesting() to have it read again. Store and locator outlive a test, so the fixture
 * clears both around each one. The last test reads the record back from a separate process.
 */
#include "../common/test_time_scale.h"
#include "database/db_test_env.h"
#include "tutorial/tutorial_registry.h"
#include "tutorial/tutorial_store.h"
#include "tutorial_lookup.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/value.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList allIds()
{
    return idsOf(TutorialRegistry::all());
}

// Keeps the registry's order, which is also the order pending() must return, so comparing with
// this list checks order as well as membership.
QStringList allBut(const QStringList& left)
{
    QStringList out = allIds();
    for (const QString& id : left) {
        out.removeAll(id);
    }
    return out;
}

// Holds a vector of strings, the form the store writes its lists in, as opposed to the mixed
// quarn::ValueList that one of the rows below uses.
quarn::Value texts(std::initializer_list<const char*> items)
{
    std::vector<std::string> out;
    for (const char* item : items) {
        out.emplace_back(item);
    }
    return quarn::Value(std::move(out));
}

// The store over a helper of its own on a scratch folder, registered as "db" the way start-up
// registers the program's helper.
class TutorialStoreTest : public ::testing::Test {
protected:
    // Clears before the test as well as after it, so state left by other tests in the same process
    // cannot show up here.
    void SetUp() override
    {
        Locator::reset();
        store().resetForTesting();
    }
    void TearDown() override
    {
        Locator::reset();
        store().resetForTesting();
    }

    static TutorialStore& store() { return TutorialStore::instance(); }

    // With init false the helper is registered without being opened, which is how the failure test
    // makes reads and writes fail.
    DatabaseHelper& registerDatabase(bool init = true)
    {
        if (init) {
            run.start();
        } else {
            run.makeHelper();
        }
        // The run owns the helper; the locator only points at it.
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), QStringLiteral("db"));
        return *run.db;
    }

    // Writes to the box behind the store's back: state the store has already loaded does not
    // change until resetForTesting().
    void putOption(const char* key, quarn::Value value)
    {
        runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), QString::fromLatin1(key), std::move(value)));
    }
    std::shared_ptr<const quarn::Value> option(const char* key)
    {
        return DatabaseHelper::read(run.db->optionsBox(), QString::fromLatin1(key));
    }

    // Destroyed with the fixture, after TearDown() has emptied the locator, so the locator's
    // non-owning pointer is gone before the helper is.
    DbRun run;
};

}  // namespace

// What is stored under "tutorialState" is read as it comes; whatever cannot be read leaves the
// tutorials unseen rather than failing.
TEST_F(TutorialStoreTest, StoredStateIsReadTolerantly)
{
    auto map = [](std::initializer_list<quarn::ValueMap::Entry> entries) { return quarn::Value(quarn::ValueMap(entries)); };
    // The seen list is kept as stored, but only a key of the current version counts: "setup@v0"
    // and "courses@v2" are read, yet both tutorials stay pending at version 1. Muted ids carry no
    // version, and the unknown "gone" has no effect. In a mixed list the texts survive and the
    // rest is dropped. Progress keeps only integers, so 2.5, "4", true and even 3.0 vanish, while
    // -1 stays, because limiting it is the job of lastIndex().
    const struct {
        const char* name;
        std::optional<quarn::Value> stored;
        QStringList pending;
        QStringList seen;
        QMap<QString, std::int64_t> progress;
    } rows[] = {
        {"absent", std::nullopt, allIds(), {}, {}},
        {"a list", texts({"setup@v1", "basics@v1"}), allIds(), {}, {}},
        {"a text", quarn::Value(R"({"seen":["setup@v1"],"muted":[],"progress":{}})"), allIds(), {}, {}},
        {"seen for version 0", map({{"seen", texts({"setup@v0"})}}), allIds(), {"setup@v0"}, {}},
        {"seen and muted",
         map({{"seen", texts({"setup@v1", "courses@v2"})}, {"muted", texts({"focus", "gone"})}}),
         allBut({"setup", "focus"}),
         {"setup@v1", "courses@v2"},
         {}},
        {"seen as a mixed list",
         map({{"seen", quarn::Value(quarn::ValueList{"basics@v1", 7, quarn::Value(), "tasks@v1"})}}),
         allBut({"basics", "tasks"}),
         {"basics@v1", "tasks@v1"},
         {}},
        {"seen as a text", map({{"seen", "setup@v1"}}), allIds(), {}, {}},
        {"progress with non-integers",
         map({{"progress", map({{"setup", 3}, {"basics", 2.5}, {"tasks", "4"}, {"focus", true}, {"data", 3.0},
                                {"courses", -1}})}}),
         allIds(),
         {},
         {{"setup", 3}, {"courses", -1}}},
        {"progress as a list", map({{"progress", texts({"setup"})}}), allIds(), {}, {}},
    };
    registerDatabase();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored) {
            putOption(TutorialStore::kStateKey, *row.stored);
        } else {
            // The rows share one box, so an absent record has to be made by deleting the key.
            runTask(DatabaseHelper::deleteAndWait(run.db->optionsBox(), QString::fromLatin1(TutorialStore::kStateKey)));
        }
        // Without this the store would go on answering from the state it loaded for the row
        // before.
        store().resetForTesting();
        EXPECT_EQ(idsOf(store().pending()), row.pending);
        EXPECT_EQ(store().state().seen, row.seen);
        EXPECT_EQ(store().state().progress, row.progress);
    }
}

TEST_F(TutorialStoreTest, LastIndexStaysInsideTheSteps)
{
    registerDatabase();
    // "setup" has 9 steps, so a stored 99 reads as 8. "basics" has 12, so 11 is the last valid
    // index and 12 falls back to it. Negative values read as 0.
    const struct {
        const char* id;
        std::int64_t stored;
        int expected;
    } rows[] = {
        {"setup", 99, 8}, {"focus", -3, 0}, {"basics", 11, 11}, {"basics", 12, 11}, {"courses", 1, 1}, {"data", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " " + std::to_string(row.stored));
        quarn::ValueMap progress{{row.id, quarn::Value(row.stored)}};
        putOption(TutorialStore::kStateKey, quarn::Value(quarn::ValueMap{{"progress", quarn::Value(progress)}}));
        store().resetForTesting();
        EXPECT_EQ(store().lastIndex(tutorial(row.id)), row.expected);
    }
    store().resetForTesting();
    // A record without a progress entry starts the tutorial at its first step.
    putOption(TutorialStore::kStateKey, quarn::Value(quarn::ValueMap{}));
    EXPECT_EQ(store().lastIndex(tutorial("tasks")), 0);
}

TEST_F(TutorialStoreTest, SaveProgressStoresAnIndexInsideTheSteps)
{
    registerDatabase();
    // Here the limit applies when saving, not only when reading: for the 9 steps of "setup", 9 and
    // 99 are kept as 8, and -1 as 0.
    const struct {
        int index;
        std::int64_t stored;
    } rows[] = {{3, 3}, {0, 0}, {8, 8}, {9, 8}, {99, 8}, {-1, 0}};
    for (const auto& row : rows) {
        runTask(store().saveProgress(tutorial("setup"), row.index));
        // The default of -100 matches no row, so an entry that was never saved cannot pass for a
        // stored 0.
        EXPECT_EQ(store().state().progress.value(QStringLiteral("setup"), -100), row.stored) << row.index;
    }
}

TEST_F(TutorialStoreTest, MarkSeenUnmutesAndMovesToTheLastStep)
{
    registerDatabase();
    const Tutorial& focus = tutorial("focus");
    // Muting takes the tutorial out of the pending list without counting it as seen.
    runTask(store().mute(focus));
    EXPECT_FALSE(idsOf(store().pending()).contains(QStringLiteral("focus")));
    EXPECT_FALSE(store().hasSeen(focus));
    EXPECT_FALSE(store().hasSeenAny());

    // One call has three effects: the key joins the seen list, the mute is lifted, and the
    // progress moves to the last of the 9 steps, index 8.
    runTask(store().markSeen(focus));
    EXPECT_TRUE(store().hasSeen(focus));
    EXPECT_TRUE(store().hasSeenAny());
    EXPECT_TRUE(store().state().muted.isEmpty());
    EXPECT_EQ(store().lastIndex(focus), 8);
    EXPECT_EQ(store().state().seen, QStringList{QStringLiteral("focus@v1")});
    EXPECT_EQ(idsOf(store().pending()), allBut({QStringLiteral("focus")}));

    // Seen twice is still seen once.
    runTask(store().markSeen(focus));
    EXPECT_EQ(store().state().seen, QStringList{QStringLiteral("focus@v1")});
}

TEST_F(TutorialStoreTest, ResetMakesATutorialPendingAgain)
{
    registerDatabase();
    const Tutorial& data = tutorial("data");
    runTask(store().saveProgress(tutorial("tasks"), 2));
    runTask(store().markSeen(data));
    // Muted after markSeen(), which would have lifted the mute. The tutorial is now seen, muted
    // and at its last step, so reset() has all three to undo.
    runTask(store().mute(data));
    ASSERT_EQ(store().lastIndex(data), 5);

    runTask(store().reset(data));
    EXPECT_FALSE(store().hasSeen(data));
    EXPECT_EQ(store().lastIndex(data), 0);
    EXPECT_EQ(idsOf(store().pending()), allIds());
    EXPECT_TRUE(store().state().muted.isEmpty());
    // The progress of "tasks" must survive, since reset() concerns a single tutorial.
    EXPECT_EQ(store().state().progress, (QMap<QString, std::int64_t>{{QStringLiteral("tasks"), 2}}));
    // The record on disk says the same.
    store().resetForTesting();
    EXPECT_EQ(store().state().progress, (QMap<QString, std::int64_t>{{QStringLiteral("tasks"), 2}}));
    EXPECT_TRUE(store().state().seen.isEmpty());
}

// Views bind to the revision: it rises once per change, and an observer woken by it already
// sees the new state.
TEST_F(TutorialStoreTest, RevisionRisesOncePerChangeBeforeTheWrite)
{
    registerDatabase();
    const Tutorial& setup = tutorial("setup");
    QList<int> revisions;
    QList<bool> seenWhenNotified;
    // The slot reads the store while the signal is being delivered, which shows whether the state
    // was changed before observers were told.
    QObject::connect(&store(), &TutorialStore::revisionChanged, [&](int revision) {
        revisions.append(revision);
        seenWhenNotified.append(store().hasSeen(setup));
    });
    const int start = store().revision();

    // The first four calls change the state and raise the revision once each. The two flags are
    // not part of that state, so marking them leaves the revision alone, and so does reading.
    runTask(store().saveProgress(setup, 2));
    runTask(store().markSeen(setup));
    runTask(store().mute(setup));
    runTask(store().reset(setup));
    runTask(store().markCenterOpened());
    runTask(store().markIntroPrompted());
    (void)store().pending();
    (void)store().hasOpenedCenter();

    EXPECT_EQ(revisions, (QList<int>{start + 1, start + 2, start + 3, start + 4}));
    // One entry per change: not yet seen after saving progress, seen after markSeen(), still seen
    // after mute(), and unseen again after reset().
    EXPECT_EQ(seenWhenNotified, (QList<bool>{false, true, true, false}));
    EXPECT_EQ(store().revision(), start + 4);
    // The slot refers to locals of this test and the store lives on, so the connection has to go
    // before they do.
    QObject::disconnect(&store(), &TutorialStore::revisionChanged, nullptr, nullptr);
}

TEST_F(TutorialStoreTest, RecordIsStoredAsListsOfTextsAndAMapOfIntegers)
{
    registerDatabase();
    runTask(store().markSeen(tutorial("setup")));
    runTask(store().mute(tutorial("courses")));
    runTask(store().saveProgress(tutorial("basics"), 4));

    const auto stored = option(TutorialStore::kStateKey);
    ASSERT_TRUE(stored);
    // Gives null when the stored value is not a map, hence the check before it is compared.
    const auto* record = stored->as<quarn::ValueMap>();
    ASSERT_TRUE(record);
    // The map must hold exactly these three keys. "setup" has a progress entry although none was
    // saved for it, because markSeen() moved it to index 8.
    EXPECT_EQ(*record, (quarn::ValueMap{
                           {"seen", texts({"setup@v1"})},
                           {"muted", texts({"courses"})},
                           {"progress", quarn::Value(quarn::ValueMap{{"basics", quarn::Value(std::int64_t(4))},
                                                                     {"setup", quarn::Value(std::int64_t(8))}})},
                       }));
}

TEST_F(TutorialStoreTest, FlagsReadTrueOnlyWhenStoredAsTrue)
{
    registerDatabase();
    EXPECT_FALSE(store().hasOpenedCenter());
    EXPECT_FALSE(store().hasPromptedIntro());

    runTask(store().markCenterOpened());
    EXPECT_TRUE(store().hasOpenedCenter());
    EXPECT_FALSE(store().hasPromptedIntro());
    ASSERT_TRUE(option(TutorialStore::kCenterOpenedKey));
    EXPECT_EQ(*option(TutorialStore::kCenterOpenedKey), quarn::Value(true));

    runTask(store().markIntroPrompted());
    EXPECT_TRUE(store().hasPromptedIntro());

    // Neither the text "true" nor the number 1 counts as true. No resetForTesting() is needed
    // between the writes, because the flags, unlike the state, are read from the box on each call.
    for (const quarn::Value& other : {quarn::Value(false), quarn::Value("true"), quarn::Value(1)}) {
        putOption(TutorialStore::kIntroPromptedKey, other);
        EXPECT_FALSE(store().hasPromptedIntro()) << other.toString();
    }
}

// Without a database the tutorials still page along in memory, and nothing is stored.
TEST_F(TutorialStoreTest, WithoutADatabaseFlagsReadFalseAndWritesDoNothing)
{
    const Tutorial& tasks = tutorial("tasks");
    // No helper is registered in this test. Marking as seen still changes the state in memory and
    // raises the revision by one, while the flags live only in the box and so stay false.
    const int start = store().revision();
    EXPECT_EQ(idsOf(store().pending()), allIds());
    runTask(store().markSeen(tasks));
    runTask(store().markCenterOpened());
    runTask(store().markIntroPrompted());
    EXPECT_TRUE(store().hasSeen(tasks));
    EXPECT_EQ(store().revision(), start + 1);
    EXPECT_FALSE(store().hasOpenedCenter());
    EXPECT_FALSE(store().hasPromptedIntro());
}

// A helper registered before it was opened: reading fails (empty state, not tried again),
// writing fails (ignored), and the flags read false.
TEST_F(TutorialStoreTest, FailuresGiveTheEmptyStateAndAreIgnored)
{
    registerDatabase(false);
    // Makes the store attempt its load now, while the helper is still closed. The check after
    // init() relies on that failed attempt having used up the one read.
    EXPECT_EQ(idsOf(store().pending()), allIds());
    const int start = store().revision();
    EXPECT_NO_THROW(runTask(store().markSeen(tutorial("courses"))));
    EXPECT_NO_THROW(runTask(store().markCenterOpened()));
    EXPECT_TRUE(store().hasSeen(tutorial("courses")));
    EXPECT_EQ(store().revision(), start + 1);
    EXPECT_FALSE(store().hasOpenedCenter());

    // Opened later with a stored record: the state that failed to load is not read again.
    runTask(run.db->init());
    putOption(TutorialStore::kStateKey, quarn::Value(quarn::ValueMap{{"seen", texts({"setup@v1"})}}));
    EXPECT_FALSE(store().hasSeen(tutorial("setup")));

    // A box that can no longer write: the change stays in memory.
    run.db->optionsBox()->close();
    // The write fails, but the revision still rises, so views follow the change kept in memory.
    EXPECT_NO_THROW(runTask(store().mute(tutorial("basics"))));
    EXPECT_TRUE(store().state().muted.contains(QStringLiteral("basics")));
    EXPECT_EQ(store().revision(), start + 2);
}

TEST_F(TutorialStoreTest, StateIsReadOnceAndThenKeptInMemory)
{
    registerDatabase();
    putOption(TutorialStore::kStateKey, quarn::Value(quarn::ValueMap{{"seen", texts({"basics@v1"})}}));
    EXPECT_TRUE(store().hasSeen(tutorial("basics")));
    // Replaces the record with an empty one. The tutorial still counts as seen below, which shows
    // that the store answers from memory.
    putOption(TutorialStore::kStateKey, quarn::Value(quarn::ValueMap{}));
    EXPECT_TRUE(store().hasSeen(tutorial("basics")));
}

// Progress written through the box files is what a new run of the program finds.
TEST_F(TutorialStoreTest, ProgressSurvivesIntoANewProcess)
{
    registerDatabase();
    runTask(store().markSeen(tutorial("setup")));
    runTask(store().saveProgress(tutorial("basics"), 5));
    runTask(store().mute(tutorial("focus")));
    runTask(store().markSeen(tutorial("sync-webdav")));
    // Beyond the 6 steps of "data", so 5 is what gets stored and what the probe must report.
    runTask(store().saveProgress(tutorial("data"), 42));
    runTask(store().markSeen(tutorial("tasks")));
    // Undoes the markSeen() just before it, so the probe must list "tasks" as pending at index 0.
    runTask(store().reset(tutorial("tasks")));
    runTask(store().markCenterOpened());
    // Drops the locator's pointer first, then stops the run that owns the helper, so the probe
    // opens the folder after this process is done with it.
    Locator::reset();
    run.stop();

    QProcess probe;
    probe.start(QStringLiteral(MIRAVET_TUTORIAL_PROBE), {run.folder()});
    ASSERT_TRUE(probe.waitForFinished(stateWaitMs()));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const Json out = Json::parse(probe.readAllStandardOutput().toStdString());

    // "setup" and "sync-webdav" are missing because they were seen, "focus" because it was muted;
    // it is absent from the seen list too.
    EXPECT_EQ(out.at("pending"), Json::parse(R"(["basics","tasks","courses","data"])"));
    EXPECT_EQ(out.at("seen"), Json::parse(R"(["setup","sync-webdav"])"));
    // Seen tutorials stand at their last step, 8 of 9 steps for "setup" and 7 of 8 for
    // "sync-webdav"; untouched ones read 0.
    EXPECT_EQ(out.at("lastIndex"),
              Json::parse(R"({"setup":8,"basics":5,"tasks":0,"courses":0,"focus":0,"data":5,"sync-webdav":7})"));
    EXPECT_EQ(out.at("state").at("muted"), Json::parse(R"(["focus"])"));
    EXPECT_TRUE(out.at("centerOpened").get<bool>());
    EXPECT_FALSE(out.at("introPrompted").get<bool>());
}
