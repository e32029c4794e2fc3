#include "page/desktop/desktop_frame_state.h"
#include "page/desktop/desktop_nav.h"
#include "platform/update_check_hook.h"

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
