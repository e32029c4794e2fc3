#include "page/desktop/desktop_nav.h"
#include "platform/deep_link_router.h"
#include "platform/todo_widget_action_center.h"
#include "utils/velkaro_link.h"

#include <gtest/gtest.h>

namespace {

using Outcome = DeepLinkRouter::Outcome;

TEST(DeepLinkRouterTest, LinksAreClassifiedByTheirExactForm)
{
    const struct {
        const char* link;
        Outcome outcome;
    } cases[] = {
        {"velkaro://ecardpaypage", Outcome::ecardPayPage},
        {"velkaro://ecardpaypage/", Outcome::ignored},
        {"velkaro://todo/create", Outcome::todoCreate},
        {"velkaro://todo", Outcome::todoOpenList},
        {"velkaro://todo/", Outcome::todoOpenList},
        {"velkaro://todo/create/more", Outcome::todoOpenList},
        {"velkaro://todo/list?x=1", Outcome::todoOpenList},
        {"velkaro://todo/task?uid=abc", Outcome::todoOpenTask},
        {"velkaro://todo/task?uid=abc&step=s1", Outcome::todoOpenTask},
        {"velkaro://todo/task", Outcome::todoOpenList},
        {"velkaro://todo/task?step=s1", Outcome::todoOpenList},
        {"velkaro://settings/task?uid=abc", Outcome::ignored},
        {"velkaro://settings/create", Outcome::ignored},
        {"https://todo/create", Outcome::ignored},
        {"VELKARO://todo/create", Outcome::todoCreate},  // schemes are case-insensitive
        {"not a link", Outcome::ignored},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeepLinkRouter::classify(QString::fromUtf8(c.link)), c.outcome) << c.link;
    }
}

// The one check that both the router and the single-instance plug-in use.
TEST(DeepLinkRouterTest, OnlyBoundedVelkaroTextIsAccepted)
{
    const QString base = QStringLiteral("velkaro://todo/");
    EXPECT_TRUE(VelkaroLink::isAcceptable(base + QString(VelkaroLink::kMaxLength - base.size(), u'a')));
    EXPECT_FALSE(VelkaroLink::isAcceptable(base + QString(VelkaroLink::kMaxLength - base.size() + 1, u'a')));
    EXPECT_FALSE(VelkaroLink::isAcceptable(QStringLiteral("velkaro://todo/create\nRAISE")));
    EXPECT_FALSE(VelkaroLink::isAcceptable(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(VelkaroLink::isAcceptable(QStringLiteral("--lan")));
    // A rejected text does nothing even when it would route.
    EXPECT_EQ(DeepLinkRouter::handle(QStringLiteral("velkaro://todo/create\u0007")), Outcome::ignored);
}

TEST(DeepLinkRouterTest, TodoLinksDispatchToTheTaskTab)
{
    auto& center = TodoWidgetActionCenter::instance();
    // With the home hooks listening, the action waits in the center for them.
    center.setListening(true);
    DesktopNav::goAndPop(0);
    EXPECT_EQ(DeepLinkRouter::handle(QStringLiteral("velkaro://todo/create")), Outcome::todoCreate);
    EXPECT_EQ(center.current(), TodoWidgetAction::create);
    EXPECT_EQ(DeepLinkRouter::handle(QStringLiteral("velkaro://todo")), Outcome::todoOpenList);
    EXPECT_EQ(center.current(), TodoWidgetAction::openList);
    EXPECT_EQ(DesktopNav::instance()->index(), 0);

    // Nobody listening yet (the link the program was started with): the action waits for the
    // home hooks, which take it after the first frame.
    center.setCurrent(std::nullopt);
    center.setListening(false);
    EXPECT_EQ(DeepLinkRouter::handle(QStringLiteral("velkaro://todo/create")), Outcome::todoCreate);
    EXPECT_EQ(center.current(), TodoWidgetAction::create);
    EXPECT_EQ(DesktopNav::instance()->index(), 0);
    center.setCurrent(std::nullopt);
}

}  // namespace
