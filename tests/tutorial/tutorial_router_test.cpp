/*
 * Checks how full the tutorial progress bar gets and how an opened target reaches the handler
 * installed in TutorialRouter. Targets go to the handler set last, and a missing or throwing
 * handler must not disturb the caller. The router is a singleton shared by the tests, so the
 * fixture empties it after each one.
 */
#include "tutorial/tutorial_progress.h"
#include "tutorial/tutorial_router.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class TutorialRouterTest : public ::testing::Test {
protected:
    // Handlers installed here capture locals of a test body by reference, so none may outlive its
    // test.
    void TearDown() override { TutorialRouter::instance().setHandler({}); }
};

}  // namespace

TEST(TutorialProgress, RatioFillsTheBarUpToTheShownStep)
{
    // The shown step counts as done: index 1 of 4 gives 2 / 4 = 0.5. An index outside the steps is
    // clamped, so -2 of 4 gives 0.25, and a total of 0 or less gives a full bar.
    const struct {
        int index;
        int total;
        double ratio;
    } rows[] = {
        {0, 1, 1.0}, {0, 0, 1.0}, {3, -2, 1.0}, {5, 4, 1.0}, {0, 4, 0.25},
        {1, 4, 0.5}, {3, 4, 1.0}, {-2, 4, 0.25}, {0, 9, 1.0 / 9}, {8, 9, 1.0},
    };
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(TutorialProgress::ratio(row.index, row.total), row.ratio) << row.index << " of " << row.total;
    }
}

TEST_F(TutorialRouterTest, OpenHandsEveryTargetToTheHandler)
{
    QList<TutorialTarget> opened;
    TutorialRouter::instance().setHandler([&](TutorialTarget target) { opened.append(target); });
    for (TutorialTarget target : {TutorialTarget::taskList, TutorialTarget::calendarTab, TutorialTarget::focusTab,
                                  TutorialTarget::settingsTab, TutorialTarget::dataSection}) {
        openTutorialTarget(target);
    }
    EXPECT_EQ(opened, (QList<TutorialTarget>{TutorialTarget::taskList, TutorialTarget::calendarTab,
                                             TutorialTarget::focusTab, TutorialTarget::settingsTab,
                                             TutorialTarget::dataSection}));
}

TEST_F(TutorialRouterTest, OpenWithoutOrWithAFailingHandlerDoesNothing)
{
    EXPECT_FALSE(TutorialRouter::instance().hasHandler());
    EXPECT_NO_THROW(openTutorialTarget(TutorialTarget::taskList));

    int calls = 0;
    TutorialRouter::instance().setHandler([&](TutorialTarget) {
        ++calls;
        throw std::runtime_error("no home yet");
    });
    EXPECT_NO_THROW(openTutorialTarget(TutorialTarget::dataSection));
    // An int is no std::exception, so this passes only if the router stops whatever is thrown.
    TutorialRouter::instance().setHandler([&](TutorialTarget) {
        ++calls;
        throw 42;
    });
    EXPECT_NO_THROW(TutorialRouter::instance().open(TutorialTarget::focusTab));
    EXPECT_EQ(calls, 2);

    TutorialRouter::instance().setHandler({});
    EXPECT_NO_THROW(openTutorialTarget(TutorialTarget::taskList));
    EXPECT_EQ(calls, 2);
}
