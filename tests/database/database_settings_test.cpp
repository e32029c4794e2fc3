// The settings of the options box: every getter's default with nothing stored, whether it stores
// that default, how values of another kind are read, and the one-time switch of "asyncRefresh".

#include "db_test_env.h"

#include "mod/database_mod_ext.h"
#include "utils/locator.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One row per options key. The getter sits in a std::function so that members of DatabaseHelper
// and free functions of DatabaseModExt fit the same table, and its answer is turned into text so
// that one comparison serves flags, numbers, lists and optionals.
struct DefaultCase {
    const char* key;
    std::function<QString(DatabaseHelper&)> get;
    QString expected;  // the getter's answer as text
    bool stored;       // whether the first read stores it
};

QString yes(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// Each key goes through the same steps: absent, read, checked in the box, read again, then checked
// once more after a restart.
TEST(DatabaseSettings, EveryGetterGivesItsDefaultAndStoresItOnlyWhereItShould)
{
    using namespace DatabaseModExt;
    // Answers without a plain text form are reduced first: lists and maps to their size, an
    // optional to "some" or "none". An empty tag library joins to "".
    const std::vector<DefaultCase> cases{
        {"gpaStrategy", [](DatabaseHelper& d) { return QString::number(int(d.getGpaStrategy())); }, "0", true},
        {"pushOnGradeChange", [](DatabaseHelper& d) { return yes(d.getPushOnGradeChange()); }, "true", true},
        {"pushOnDdlReminder", [](DatabaseHelper& d) { return yes(d.getPushOnDdlReminder()); }, "true", true},
        {"brightnessMode", [](DatabaseHelper& d) { return QString::number(int(d.getBrightnessMode())); }, "0", true},
        {"courseIdMappingList", [](DatabaseHelper& d) { return QString::number(d.getCourseIdMappingList().size()); },
         "0", true},
        {"hideHomeGpa", [](DatabaseHelper& d) { return yes(d.getHideHomeGpa()); }, "false", true},
        {"asyncRefresh", [](DatabaseHelper& d) { return yes(d.getAsyncRefresh()); }, "false", true},
        {"reminderLeadMinutes", [](DatabaseHelper& d) { return QString::number(d.getReminderLeadMinutes()); }, "30",
         true},
        {"focusWorkMinutes", [](DatabaseHelper& d) { return QString::number(d.getFocusWorkMinutes()); }, "60", true},
        {"focusRestMinutes", [](DatabaseHelper& d) { return QString::number(d.getFocusRestMinutes()); }, "15", true},
        {"focusRestNotify", [](DatabaseHelper& d) { return yes(d.getFocusRestNotify()); }, "true", true},
        {"tagLibrary", [](DatabaseHelper& d) { return getTagLibrary(d).join(QLatin1Char(',')); }, "", true},
        {"tagColors", [](DatabaseHelper& d) { return QString::number(getTagColors(d).size()); }, "0", false},
        {"alarmTheme", [](DatabaseHelper& d) { return getAlarmTheme(d); }, "lanxi", false},
        {"focusAttributeToCourse", [](DatabaseHelper& d) { return yes(getFocusAttributeToCourse(d)); }, "true", false},
        {"focusDndEnabled", [](DatabaseHelper& d) { return yes(getFocusDndEnabled(d)); }, "true", false},
        {"dndSavedFilter",
         [](DatabaseHelper& d) { return getDndSavedFilter(d) ? QStringLiteral("some") : QStringLiteral("none"); },
         "none", false},
    };

    DbRun run;
    DatabaseHelper& db = run.start();
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.key);
        // Guards the row itself: if start-up or an earlier row's getter had already stored this
        // key, the check after the first read would prove nothing.
        ASSERT_FALSE(DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(c.key)));
        EXPECT_EQ(c.get(db), c.expected);
        EXPECT_EQ(DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(c.key)) != nullptr, c.stored);
        // Where the first read stored the default, this one reads that stored value back, so the
        // default has to survive its own stored form.
        EXPECT_EQ(c.get(db), c.expected);
    }

    // The defaults written without waiting reach the file: a restart finds them stored.
    DatabaseHelper& again = run.restart();
    // Looks into the box directly. Calling the getters here would store a missing default again
    // and hide a write that never reached the file.
    for (const DefaultCase& c : cases) {
        EXPECT_EQ(DatabaseHelper::read(again.optionsBox(), QString::fromLatin1(c.key)) != nullptr, c.stored) << c.key;
    }
    EXPECT_EQ(*DatabaseHelper::read(again.optionsBox(), QStringLiteral("brightnessMode")), quarn::Value(int64_t(0)));
}

TEST(DatabaseSettings, RecordBoxesWithNothingStored)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    // The epoch value is the same for a local and a UTC time, so the kind of time is checked
    // separately.
    EXPECT_EQ(db.getTaskListUpdateTime().microsecondsSinceEpoch(), 0);
    EXPECT_FALSE(db.getTaskListUpdateTime().isUtc());
    EXPECT_EQ(db.getFlowListUpdateTime().microsecondsSinceEpoch(), 0);
    EXPECT_FALSE(db.getFlowListUpdateTime().isUtc());
    EXPECT_TRUE(db.getFlowList().isEmpty());
    EXPECT_TRUE(db.getCustomGpa().isEmpty());
    EXPECT_TRUE(db.getWeightedGpa().isEmpty());
    EXPECT_FALSE(db.getCachedWebPage(QStringLiteral("any")).has_value());
    EXPECT_EQ(db.getFuse().lastUpdateTime, DateTime::local(2001, 1, 1));
    // Comes after getFuse() on purpose: handing out the default must not store a record.
    EXPECT_FALSE(DatabaseHelper::read(db.fuseBox(), QStringLiteral("fuse")));
}

TEST(DatabaseSettings, ValuesOfAnotherKind)
{
    using namespace DatabaseModExt;
    DbRun run;
    DatabaseHelper& db = run.start();
    // Writes past the typed setters, which could not produce these values, and waits, so the
    // getter on the next line meets the value.
    auto put = [&](const char* k, quarn::Value v) {
        runTask(DatabaseHelper::putAndWait(db.optionsBox(), QString::fromLatin1(k), std::move(v)));
    };

    // An empty text is of the right kind but still counts as no theme.
    put("alarmTheme", quarn::Value(""));
    EXPECT_EQ(getAlarmTheme(db), QStringLiteral("lanxi"));
    put("alarmTheme", quarn::Value(int64_t(3)));
    EXPECT_EQ(getAlarmTheme(db), QStringLiteral("lanxi"));
    // The default here is true, so the stored values are ones that a lenient conversion would turn
    // into false: the text "false", and 0 for the next key. Getting true shows that they were not
    // converted.
    put("focusAttributeToCourse", quarn::Value("false"));
    EXPECT_TRUE(getFocusAttributeToCourse(db));
    put("focusDndEnabled", quarn::Value(int64_t(0)));
    EXPECT_TRUE(getFocusDndEnabled(db));
    put("dndSavedFilter", quarn::Value("2"));
    EXPECT_FALSE(getDndSavedFilter(db).has_value());

    // What their setters never store (a newer build's choice or form) the base settings read as
    // their default, and leave stored.
    put("gpaStrategy", quarn::Value(int64_t(2)));
    EXPECT_EQ(db.getGpaStrategy(), GpaStrategy::best);
    put("brightnessMode", quarn::Value("dark"));
    EXPECT_EQ(db.getBrightnessMode(), BrightnessMode::system);
    // A conversion would make 1 true, so false can only be the default.
    put("hideHomeGpa", quarn::Value(int64_t(1)));
    EXPECT_FALSE(db.getHideHomeGpa());
    // With the key absent this getter stores its default; with a foreign value present it must
    // not, or the 1 would be overwritten by false.
    EXPECT_EQ(*DatabaseHelper::read(db.optionsBox(), QStringLiteral("hideHomeGpa")), quarn::Value(int64_t(1)));
}

TEST(DatabaseSettings, DeviceIdIsMadeOnceAndReplacesAnEmptyOrForeignValue)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    const QString id = db.getDeviceId();
    // Text that is no UUID parses to a null one, whose version is not Random, so this checks the
    // form and the version together.
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    EXPECT_EQ(db.getDeviceId(), id);
    EXPECT_EQ(run.restart().getDeviceId(), id);

    // The restart above made a new helper, so the loop goes through run.db and not through the
    // earlier reference.
    for (const quarn::Value& bad : {quarn::Value(""), quarn::Value(int64_t(5))}) {
        runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), QStringLiteral("deviceId"), bad));
        const QString fresh = run.db->getDeviceId();
        EXPECT_FALSE(fresh.isEmpty());
        // A replaced id is newly made; the first one is not brought back.
        EXPECT_NE(fresh, id);
        EXPECT_EQ(run.db->getDeviceId(), fresh);
    }
}

TEST(DatabaseSettings, SettersRoundTripThroughTheFile)
{
    using namespace DatabaseModExt;
    DbRun run;
    DatabaseHelper& db = run.start();
    // The values differ from the defaults, for example 25 focus minutes against 60, so a lost
    // write cannot pass as a default.
    runTask(db.setGpaStrategy(GpaStrategy::first));
    runTask(db.setBrightnessMode(BrightnessMode::dark));
    runTask(db.setCourseIdMappingList({CourseIdMap{QStringLiteral("A1"), QStringLiteral("B2"), QString()}}));
    // Not waited for, unlike its neighbours: the restart must still find it in the file.
    db.setFocusWorkMinutes(25);
    runTask(setTagLibrary(db, {QStringLiteral("考试"), QStringLiteral("作业")}));
    runTask(setTagColor(db, QStringLiteral("考试"), 0xFFFF699Au));
    // The second colour must join the first in the stored map and not replace it.
    runTask(setTagColor(db, QStringLiteral("作业"), 0xFF00AA00u));
    runTask(setDndSavedFilter(db, 2));
    runTask(db.setCustomGpa({{QStringLiteral("高数"), true}}));
    runTask(db.setWeightedGpa({{QStringLiteral("高数"), 4.5}}));

    DatabaseHelper& again = run.restart();
    EXPECT_EQ(again.getGpaStrategy(), GpaStrategy::first);
    EXPECT_EQ(again.getBrightnessMode(), BrightnessMode::dark);
    // Stops the test on an empty list, because first() below needs an element.
    ASSERT_EQ(again.getCourseIdMappingList().size(), 1);
    EXPECT_EQ(again.getCourseIdMappingList().first().id2, QStringLiteral("B2"));
    EXPECT_EQ(again.getFocusWorkMinutes(), 25);
    EXPECT_EQ(getTagLibrary(again), (QStringList{QStringLiteral("考试"), QStringLiteral("作业")}));
    EXPECT_EQ(getTagColor(again, QStringLiteral("考试")), 0xFFFF699Au);
    EXPECT_EQ(getTagColor(again, QStringLiteral("作业")), 0xFF00AA00u);
    EXPECT_EQ(getDndSavedFilter(again), 2);
    runTask(clearDndSavedFilter(again));
    EXPECT_FALSE(getDndSavedFilter(again).has_value());
    // value() gives false or 0.0 for a missing course, so true and 4.5 prove that the entries are
    // there.
    EXPECT_EQ(again.getCustomGpa().value(QStringLiteral("高数")), true);
    EXPECT_DOUBLE_EQ(again.getWeightedGpa().value(QStringLiteral("高数")), 4.5);
    const auto option = again.getOption();
    EXPECT_EQ(option->gpaStrategy.value(), GpaStrategy::first);
    EXPECT_EQ(option->brightnessMode.value(), BrightnessMode::dark);
}

TEST(DatabaseSettings, AsyncRefreshIsSwitchedOnOnceOnly)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    // Even a false that was stored explicitly is switched on by the first run.
    runTask(db.setAsyncRefresh(false));
    auto shared = std::make_unique<Option>();
    // The locator takes ownership; the raw pointer stays usable until the remove() at the end and
    // shows whether the migration also updates the shared object.
    Option* option = Locator::put(std::move(shared), QStringLiteral("option"));

    runTask(DatabaseModExt::migrateAsyncRefreshDefault(db));
    EXPECT_TRUE(db.getAsyncRefresh());
    EXPECT_TRUE(option->asyncRefresh.value());

    // The user switches it off again; a second run of the migration leaves that alone.
    runTask(db.setAsyncRefresh(false));
    // Box and shared object are both set back by hand, so a second run that touched either one
    // would show.
    option->asyncRefresh.set(false);
    runTask(DatabaseModExt::migrateAsyncRefreshDefault(db));
    EXPECT_FALSE(db.getAsyncRefresh());
    EXPECT_FALSE(option->asyncRefresh.value());
    // The locator outlives this test, so the entry is taken out before other tests can find it.
    Locator::remove<Option>(QStringLiteral("option"));
}
