/*
 * Checks the settings controller against real stores in a scratch folder: what its setters leave
 * in the shared record, the options box and the secure store, and what a sign-out clears. The
 * fixture brings up an OptionTestEnv first and then registers a controller in the Locator. Many
 * store writes are started without waiting, so tests call settle() before reading what those
 * writes left behind. The record itself is read straight away, which is how the tests tell the two
 * moments apart.
 */
#include "option_test_env.h"

#include "mod/option_controller.h"
#include "mod/task/task_reminder.h"
#include "utils/locator.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class OptionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment comes first: its setUp() removes any controller registered under this
        // tag, then registers the stores and shared values.
        env.setUp();
        // Only a borrowed pointer is kept here; it must not be used once env.tearDown() has
        // removed the registration.
        controller = Locator::put(OptionController::fromLocator(), OptionController::locatorTag);
        controller->onInit();
    }
    void TearDown() override { env.tearDown(); }

    OptionTestEnv env;
    OptionController* controller = nullptr;
};

}  // namespace

// Each setter changes the shared record at once (observers see it before the store does) and
// then writes the store; the grade push also writes its text to the secure store.
TEST_F(OptionControllerTest, SettersChangeTheRecordFirstThenTheStore)
{
    Option& option = *env.option();
    // The record is read through a function so that the value is taken after set() has run, not
    // while the table is being built.
    struct Case {
        const char* key;
        std::function<void()> set;
        std::function<QVariant()> inRecord;
        QVariant expected;
    };
    // The box returns numbers as qlonglong, so enumerations are expected in that type: dark is 2
    // and first is 1, both in the record and in the store.
    const Case cases[] = {
        {"brightnessMode", [&] { controller->setBrightnessMode(BrightnessMode::dark); },
         [&] { return QVariant(int(option.brightnessMode.value())); }, QVariant(qlonglong(2))},
        {"gpaStrategy", [&] { controller->setGpaStrategy(GpaStrategy::first); },
         [&] { return QVariant(int(option.gpaStrategy.value())); }, QVariant(qlonglong(1))},
        {"hideHomeGpa", [&] { controller->setHideHomeGpa(true); }, [&] { return QVariant(option.hideHomeGpa.value()); },
         QVariant(true)},
        {"asyncRefresh", [&] { controller->setAsyncRefresh(true); }, [&] { return QVariant(option.asyncRefresh.value()); },
         QVariant(true)},
        {"pushOnGradeChange", [&] { controller->setPushOnGradeChange(false); },
         [&] { return QVariant(option.pushOnGradeChange.value()); }, QVariant(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        c.set();
        // Read before settle(), which shows that the record changes without waiting for the store.
        // Both sides become integers because the record yields an int or a bool, so true compares
        // as 1.
        EXPECT_EQ(c.inRecord().toLongLong(), c.expected.toLongLong());
        env.settle();
        EXPECT_EQ(env.boxValue(QString::fromLatin1(c.key)), c.expected);
    }
    // The last row of the table switched the push off. The secure store holds text, so the entry
    // is the word "false" and not a bool; switching it on again must overwrite that entry.
    EXPECT_EQ(env.secureValue(QStringLiteral("pushOnGradeChange")), QVariant(QStringLiteral("false")));
    controller->setPushOnGradeChange(true);
    env.settle();
    EXPECT_EQ(env.secureValue(QStringLiteral("pushOnGradeChange")), QVariant(QStringLiteral("true")));

    // Indices from the page outside the enumerations change nothing.
    controller->setBrightnessModeIndex(7);
    controller->setGpaStrategyIndex(-1);
    EXPECT_EQ(controller->brightnessMode(), BrightnessMode::dark);
    EXPECT_EQ(controller->gpaStrategy(), GpaStrategy::first);
}

TEST_F(OptionControllerTest, InitSetsTheReminderModeAndLeavesTheCalendarFlagOff)
{
    // Starting from 1 makes the 0 below proof that onInit() wrote it. The mode is static and would
    // otherwise still carry the value left by the fixture's controller.
    TaskReminder::mode = 1;
    // This controller is not put in the Locator, so the fixture's one stays registered and this
    // one ends with the test.
    auto second = OptionController::fromLocator();
    second->onInit();
    EXPECT_EQ(TaskReminder::mode, 0);
    env.settle();
    EXPECT_FALSE(second->calendarSyncEnabled());
    EXPECT_NE(second->calendarManager(), nullptr);
}

// Every change of the mapping list, from any editor, stores the whole list.
TEST_F(OptionControllerTest, MappingChangesStoreTheWholeList)
{
    QSignalSpy stored(controller, &OptionController::courseIdMappingStored);
    env.addMapping(QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("一"));
    env.addMapping(QStringLiteral("A2"), QStringLiteral("B2"), QString());
    env.settle();
    // One signal for each added row: two quick changes are not merged into one store.
    EXPECT_EQ(stored.count(), 2);
    EXPECT_EQ(env.storedMappingRows(), 2);
    // An item edited in place is followed by an explicit refresh(), unlike add() and removeAt().
    // Removing index 1 drops A2, so the one stored row is A1 with its id2 changed from B1 to C1.
    env.option()->courseIdMappingList.items()[0].id2 = QStringLiteral("C1");
    env.option()->courseIdMappingList.refresh();
    env.option()->courseIdMappingList.removeAt(1);
    env.settle();
    EXPECT_EQ(env.storedMappingRows(), 1);
    EXPECT_EQ(env.db()->getCourseIdMappingList().value(0).id2, QStringLiteral("C1"));

    // After close the worker is gone.
    controller->onClose();
    // The shared list grows to two rows here, while the stored count has to stay at 1.
    env.addMapping(QStringLiteral("A3"), QStringLiteral("B3"), QString());
    env.settle();
    EXPECT_EQ(env.storedMappingRows(), 1);
}

TEST_F(OptionControllerTest, LogoutInItsFiveSteps)
{
    env.signIn(QStringLiteral("3200100001"));
    env.setSecureValue(QStringLiteral("synjonesAuth"), QStringLiteral("token"));
    // The spy is created after signIn(), which refreshes the holder itself and would otherwise be
    // counted.
    QSignalSpy refreshed(env.scholar(), &HolderBase::changed);
    QCoro::waitFor(controller->logout());
    EXPECT_GE(refreshed.count(), 1);
    EXPECT_FALSE(controller->isLoggedIn());
    EXPECT_EQ(controller->username(), QString());
    EXPECT_FALSE(env.option()->pushOnGradeChange.value());
    // The mark and the removed token are read without settle(), so logout() must have finished
    // both by the time its task completes.
    EXPECT_EQ(env.boxValue(QStringLiteral("mod_user_logged_out")), QVariant(true));
    EXPECT_EQ(env.secureValue(QStringLiteral("synjonesAuth")), QVariant());
    // The stored push values may still be on their way when logout() returns, hence the wait
    // before reading them.
    env.settle();
    EXPECT_EQ(env.boxValue(QStringLiteral("pushOnGradeChange")), QVariant(false));
    EXPECT_EQ(env.secureValue(QStringLiteral("pushOnGradeChange")), QVariant(QStringLiteral("false")));
}

TEST_F(OptionControllerTest, LogoutGoesOnWhenTheMarkFails)
{
    env.signIn(QStringLiteral("3200100001"));
    env.setSecureValue(QStringLiteral("synjonesAuth"), QStringLiteral("token"));
    // This has to follow the fixture's SetUp(), since the failing options are handed to the
    // controller found in the Locator at this moment.
    env.failLogoutMark();
    QCoro::waitFor(controller->logout());
    EXPECT_FALSE(controller->isLoggedIn());
    // An invalid QVariant means no entry: the mark was not written, yet the token is gone and the
    // push is off, so the other steps still ran.
    EXPECT_EQ(env.boxValue(QStringLiteral("mod_user_logged_out")), QVariant());
    EXPECT_EQ(env.secureValue(QStringLiteral("synjonesAuth")), QVariant());
    EXPECT_FALSE(controller->pushOnGradeChange());
}
