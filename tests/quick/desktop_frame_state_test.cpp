#include "page/desktop/desktop_frame_state.h"
#include "page/desktop/desktop_nav.h"
#include "mod/focus/focus_runtime.h"
#include "platform/update_check_hook.h"
#include "utils/clock.h"

#include "root_navigator_window.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(DesktopFrameState, ContentMaxWidthRule)
{
    struct Case {
        double window;
        double expected;
    };
    const Case cases[] = {
        {1500, 920},                                        // (1500 − 208) × 0.72 = 930.24, capped
        {1000, 570.24},                                     // (1000 − 208) × 0.72
        {1485.78, 920},                                     // exactly at the cap
        {208, 0},
        {std::numeric_limits<double>::quiet_NaN(), 920},    // no number: the cap
        {std::numeric_limits<double>::infinity(), 920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_NEAR(DesktopFrameState::contentMaxWidth(c.window), c.expected, 1e-9);
    }
}

// A dropped file is named by the platform's rules: on Linux a backslash belongs to the name.
TEST(DesktopFrameState, DroppedFilesBecomeOneListOfSharedItems)
{
    DesktopFrameState state;
    QList<QList<SharedItem>> received;
    QObject::connect(&state.modHooks(), &HomeModHooks::sharedReceived,
                     [&](const QList<SharedItem>& items) { received.append(items); });
    QList<bool> draggingSeen;
    QObject::connect(&state, &DesktopFrameState::draggingChanged, [&] { draggingSeen.append(state.dragging()); });

    state.dragEntered();
    state.dropped({QUrl::fromLocalFile(QStringLiteral("/home/s/作业.pdf")),
                   QUrl::fromLocalFile(QStringLiteral("/home/s/a\\b.txt")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/photo.png"))});

    ASSERT_EQ(received.size(), 1);
    const QList<SharedItem> expected{
        {{}, QStringLiteral("/home/s/作业.pdf"), QStringLiteral("作业.pdf"), {}},
        {{}, QStringLiteral("/home/s/a\\b.txt"), QStringLiteral("a\\b.txt"), {}},
        {{}, QStringLiteral("/tmp/photo.png"), QStringLiteral("photo.png"), {}},
    };
    EXPECT_EQ(received.first(), expected);
    EXPECT_EQ(draggingSeen, (QList<bool>{true, false}));

    // Dragging over and leaving again only shows and hides the hint.
    state.dragEntered();
    state.dragExited();
    state.dropped({});
    EXPECT_EQ(received.size(), 1);
    EXPECT_FALSE(state.dragging());
}

TEST(DesktopFrameState, HooksFollowTheFrameAndTheUpdateCheckRunsOnce)
{
    const int before = UpdateCheckHook::startCount();
    {
        DesktopFrameState state;
        state.start();
        EXPECT_TRUE(state.modHooks().isStarted());
        state.afterFirstFrame();
        state.afterFirstFrame();
        EXPECT_EQ(UpdateCheckHook::startCount(), before + 1);
        state.dispose();
        EXPECT_FALSE(state.modHooks().isStarted());
    }
}

TEST(DesktopNav, GoAndPopWithoutANavigatorStillSwitches)
{
    DesktopNav::goAndPop(0);
    DesktopNav::goAndPop(4);
    EXPECT_EQ(DesktopNav::instance()->index(), 4);
    DesktopNav::goAndPop(5);
    DesktopNav::goAndPop(-1);
    EXPECT_EQ(DesktopNav::instance()->index(), 4);
    DesktopNav::goAndPop(0);
}

// While a focus run is running a drop is kept back; it is handed on at the first 3-second look
// after the run stopped or paused, together with anything dropped meanwhile.
TEST(DesktopFrameState, DropsWaitForTheFocusRunToStop)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    HomeModHooks hooks([] {}, [](int) {});
    QList<QList<SharedItem>> received;
    QObject::connect(&hooks, &HomeModHooks::sharedReceived, [&](const QList<SharedItem>& items) { received.append(items); });
    const SharedItem a{{}, QStringLiteral("/tmp/a.pdf"), QStringLiteral("a.pdf"), {}};
    const SharedItem b{{}, QStringLiteral("/tmp/b.pdf"), QStringLiteral("b.pdf"), {}};

    FocusRuntime::set(FocusRunState::running);
    hooks.handleShared({a});
    timers.advance(std::chrono::seconds(7));
    hooks.handleShared({b});
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(hooks.pendingShares(), (QList<SharedItem>{a, b}));

    FocusRuntime::set(FocusRunState::paused);
    timers.advance(std::chrono::milliseconds(1900));
    EXPECT_TRUE(received.isEmpty());
    timers.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first(), (QList<SharedItem>{a, b}));
    EXPECT_TRUE(hooks.pendingShares().isEmpty());
    // The files are copied on a worker thread; the share that finds them gone ends after that.
    ASSERT_TRUE(waitForState([&hooks] { return !hooks.isShareBusy(); }));

    // Not running: handed on at once, and the timer is gone.
    hooks.handleShared({a});
    timers.advance(std::chrono::seconds(10));
    EXPECT_EQ(received.size(), 2);

    FocusRuntime::set(FocusRunState::idle);
    TimerSource::install(nullptr);
}
