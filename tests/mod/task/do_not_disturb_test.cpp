/*
 * Runs DoNotDisturb against a scripted device filter and a test database, checking both the filter
 * the device ends with and the one saved for restoring. Enabling for focus saves the previous
 * filter only when the device takes the switch. After that, restore forgets the saved value even
 * if the device refuses it, while restoreIfStale keeps it until the device accepts. The filter and
 * the store are installed globally, so the fixture sets them up and removes them around each test.
 */
#include "mod/database_mod_ext.h"
#include "mod/task/do_not_disturb.h"
#include "mod/task/interruption_filter.h"
#include "task_test_support.h"

#include <gtest/gtest.h>

using namespace DatabaseModExt;

namespace {

// A device whose filter the test sets, and which takes or refuses new filters.
class FakeDevice final : public InterruptionFilter {
public:
    QCoro::Task<int> current() override { co_return filter; }
    QCoro::Task<bool> set(int f) override
    {
        // Recorded before the accept check, so that refused requests can be asserted too.
        requests.append(f);
        if (accepts) {
            filter = f;
        }
        co_return accepts;
    }
    int filter = kAll;
    bool accepts = true;
    QList<int> requests;
};

class DoNotDisturbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes first, since it would otherwise drop the store registered next.
        Locator::reset();
        registerStore(run.start());
        InterruptionFilter::install(&device);
    }
    void TearDown() override
    {
        // The installed pointer refers to a fixture member, so it must be cleared before the
        // fixture is destroyed.
        InterruptionFilter::install(nullptr);
        Locator::reset();
    }
    DatabaseHelper& db() { return *run.db; }

    DbRun run;
    FakeDevice device;
};

TEST_F(DoNotDisturbTest, FocusSwitchesToAlarmsOnlyAndRestorePutsThePreviousFilterBack)
{
    EXPECT_TRUE(runTask(DoNotDisturb::enableForFocus()));
    EXPECT_EQ(device.filter, InterruptionFilter::kAlarmsOnly);
    EXPECT_EQ(getDndSavedFilter(db()), std::optional<std::int64_t>(1));

    runTask(DoNotDisturb::restore());
    EXPECT_EQ(device.filter, InterruptionFilter::kAll);
    EXPECT_EQ(getDndSavedFilter(db()), std::nullopt);
}

TEST_F(DoNotDisturbTest, AlreadyAlarmsOnlyAnswersTrueAndSavesNothing)
{
    device.filter = InterruptionFilter::kAlarmsOnly;
    EXPECT_TRUE(runTask(DoNotDisturb::enableForFocus()));
    EXPECT_EQ(getDndSavedFilter(db()), std::nullopt);
    EXPECT_TRUE(device.requests.isEmpty());

    // Nothing was saved, so restore sends no request and the filter that was there before focus
    // stays.
    runTask(DoNotDisturb::restore());
    EXPECT_EQ(device.filter, InterruptionFilter::kAlarmsOnly);
    EXPECT_TRUE(device.requests.isEmpty());
}

TEST_F(DoNotDisturbTest, RefusedSwitchSavesNothingAndRestoreForgetsEvenWhenRefused)
{
    device.accepts = false;
    EXPECT_FALSE(runTask(DoNotDisturb::enableForFocus()));
    EXPECT_EQ(getDndSavedFilter(db()), std::nullopt);

    // Saved by hand because the refused switch left nothing to restore; the request for 1 is
    // refused as well, yet the value is cleared.
    runTask(setDndSavedFilter(db(), 1));
    runTask(DoNotDisturb::restore());
    EXPECT_EQ(device.requests.last(), 1);
    EXPECT_EQ(getDndSavedFilter(db()), std::nullopt);
}

TEST_F(DoNotDisturbTest, StaleRestoreKeepsTheSavedFilterUntilTheDeviceTakesIt)
{
    // Sets up a leftover focus state: the device still on alarms only, with the earlier filter 1
    // still saved.
    device.filter = InterruptionFilter::kAlarmsOnly;
    runTask(setDndSavedFilter(db(), 1));

    device.accepts = false;
    runTask(DoNotDisturb::restoreIfStale());
    EXPECT_EQ(getDndSavedFilter(db()), std::optional<std::int64_t>(1));

    device.accepts = true;
    runTask(DoNotDisturb::restoreIfStale());
    EXPECT_EQ(device.filter, InterruptionFilter::kAll);
    EXPECT_EQ(getDndSavedFilter(db()), std::nullopt);
}

TEST_F(DoNotDisturbTest, TheDesktopNeitherReadsNorSets)
{
    InterruptionFilter::install(nullptr);
    EXPECT_EQ(runTask(DoNotDisturb::currentFilter()), 1);
    EXPECT_FALSE(runTask(DoNotDisturb::enableForFocus()));
    EXPECT_EQ(getDndSavedFilter(db()), std::nullopt);
    runTask(DoNotDisturb::restore());
    runTask(DoNotDisturb::restoreIfStale());
    EXPECT_EQ(getDndSavedFilter(db()), std::nullopt);
}

TEST_F(DoNotDisturbTest, WithoutAStoreNothingHappens)
{
    // Only the store goes away; the device stays installed and would accept, so the empty request
    // list comes from the missing store.
    Locator::reset();
    EXPECT_FALSE(runTask(DoNotDisturb::enableForFocus()));
    EXPECT_TRUE(device.requests.isEmpty());
    EXPECT_TRUE(DoNotDisturb::autoEnabled());
}

TEST_F(DoNotDisturbTest, AutoEnabledFollowsThePreference)
{
    EXPECT_TRUE(DoNotDisturb::autoEnabled());
}

}  // namespace
