/*
 * Checks the credits page against a scripted contributors endpoint: how names are paired into
 * rows, which list stands in for an empty or refused answer, when loading gives up, and what
 * closing early does. A reply is queued on the fixture's server before the page opens, because
 * opening sends the request; loaded() then waits until the page's state object stops loading.
 * Results are read from that state object and from items found by object name. The host, the
 * colour scheme and the timer source are process-wide, so TearDown puts them back.
 */
#include "common/qt_print.h"

#include "campus_screen.h"
#include "test_server.h"

#include "design/system_colors.h"
#include "http/kvuServices/github_service.h"
#include "http/kvu_hosts.h"
#include "page/credits/credits_page_state.h"
#include "utils/clock.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kApi = QStringLiteral("api.github.test");
const QString kContributorsPath = QStringLiteral("/repos/Velkaro/Velkaro/contributors");

// Names go into the JSON unescaped, so they must not contain quotes or backslashes. {"a1", "b2"}
// gives [{"login":"a1"},{"login":"b2"}], and an empty list gives [].
QByteArray logins(const QStringList& names)
{
    QStringList objects;
    for (const QString& name : names) {
        objects << QStringLiteral(R"({"login":"%1"})").arg(name);
    }
    return (QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8();
}

// Turns the rows into a type that compares with a literal. A variant that does not convert becomes
// an empty row instead of being skipped, so the number of rows is kept.
QList<QStringList> rowsOf(const QVariantList& rows)
{
    QList<QStringList> out;
    for (const QVariant& row : rows) {
        out << row.toStringList();
    }
    return out;
}

class CreditsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        // Kept for TearDown, since a later test in the same process would otherwise still ask the
        // test host.
        saved = KvuHosts::codeHostApiHost();
        KvuHosts::setCodeHostApiHost(kApi);
    }
    void TearDown() override
    {
        // The page goes first and its posted work runs while the test host is still set; only then
        // are the shared settings put back.
        screen.close();
        runPosted();
        TimerSource::install(nullptr);
        SystemColors::instance()->setDark(false);
        KvuHosts::setCodeHostApiHost(saved);
    }

    // Gives load's failure text, so callers compare it with an empty string.
    QString open()
    {
        return screen.load(QStringLiteral("page/credits/CreditsPage.qml"),
                           {{QStringLiteral("version"), QStringLiteral("1.5.0-miravet.1")}}, QSize(420, 900));
    }
    // Needs a page that opened, as the state object is used unchecked. False means it was still
    // loading when the wait ran out.
    bool loaded()
    {
        return pumpUntil([&] { return !screen.state()->property("loading").toBool(); });
    }
    QList<QStringList> shownRows() { return rowsOf(screen.state()->property("contributorRows").toList()); }

    // Declared before the screen, so it is destroyed after it and outlives the page's requests.
    TestServer server{{kApi}};
    CampusScreen screen;
    QString saved;
};

} // namespace

// Five names make three rows: a1 with b2, c3 with d4, and e5 alone. The pairing is checked first
// without a page, then as laid out on screen.
TEST_F(CreditsPageTest, RowsOfTwoAndAnOddOneAlone)
{
    const QStringList five{QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("c3"), QStringLiteral("d4"),
                           QStringLiteral("e5")};
    EXPECT_EQ(rowsOf(CreditsPageState::_buildContributorRows(five)),
              (QList<QStringList>{{QStringLiteral("a1"), QStringLiteral("b2")},
                                  {QStringLiteral("c3"), QStringLiteral("d4")},
                                  {QStringLiteral("e5")}}));
    EXPECT_TRUE(CreditsPageState::_buildContributorRows({}).isEmpty());

    for (const bool dark : {false, true}) {
        SystemColors::instance()->setDark(dark);
        server.enqueue(kApi, "GET", kContributorsPath, ScriptedReply::json(logins(five)));
        ASSERT_EQ(open(), QString());
        ASSERT_TRUE(loaded());
        EXPECT_EQ(shownRows().size(), 3);
        // The last name is centred across the whole row.
        QQuickItem* rows = screen.find(QStringLiteral("contributorRows"));
        ASSERT_TRUE(rows);
        // Grabbing settles the window first, so the widths measured below are those of a finished
        // layout.
        screen.grab(QStringLiteral("credits_five") + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        // Gathered row by row, so index 0 is the left name of the first row and index 4 the odd
        // one alone in the third.
        QList<QQuickItem*> names;
        for (QQuickItem* row : rows->childItems()) {
            for (QQuickItem* name : row->childItems()) {
                if (name->objectName() == QLatin1String("contributorName")) {
                    names << name;
                }
            }
        }
        ASSERT_EQ(names.size(), 5);
        EXPECT_DOUBLE_EQ(names[0]->width(), rows->width() / 2);
        EXPECT_DOUBLE_EQ(names[4]->width(), rows->width());
        EXPECT_EQ(names[4]->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    }
}

TEST_F(CreditsPageTest, EmptyOrRefusedGivesTheBuiltInListWithoutAnError)
{
    const QStringList builtIn = GitHubService::builtInContributors();
    for (const bool dark : {false, true}) {
        for (ScriptedReply reply : {ScriptedReply::json("[]"), ScriptedReply::json(R"({"message":"rate"})", 403)}) {
            SystemColors::instance()->setDark(dark);
            server.enqueue(kApi, "GET", kContributorsPath, reply);
            ASSERT_EQ(open(), QString());
            ASSERT_TRUE(loaded());
            EXPECT_EQ(screen.state()->property("contributors").toStringList(), builtIn);
            // Four rows of two mean a built-in list of seven or eight names; a list outside that
            // range needs another number here.
            EXPECT_EQ(shownRows().size(), 4);
            EXPECT_FALSE(screen.find(QStringLiteral("contributorsLoading"))->isVisible());
        }
        screen.grab(QStringLiteral("credits_builtin") + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
    }
    // Two colour schemes times two replies: one request per opening, so the 403 is not tried
    // again.
    EXPECT_EQ(server.requests().size(), 4);
    EXPECT_EQ(server.requests().last().header("Accept"), QByteArray("application/vnd.github+json"));
}

TEST_F(CreditsPageTest, ASilentServerShowsTheIndicatorUntilTheTimeOut)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    // Installed before the page opens, so that its time-out runs on the manual clock and ten
    // seconds pass without waiting.
    TimerSource::install(&timers);
    for (const bool dark : {false, true}) {
        SystemColors::instance()->setDark(dark);
        ScriptedReply silent = ScriptedReply::json("[]");
        silent.delay = 600s;
        server.enqueue(kApi, "GET", kContributorsPath, silent);
        // The server keeps its requests over both rounds, so the second round counts from here.
        const qsizetype before = server.requests().size();
        ASSERT_EQ(open(), QString());
        ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == before + 1; }));
        ASSERT_TRUE(screen.settle());
        EXPECT_TRUE(screen.state()->property("loading").toBool());
        EXPECT_TRUE(screen.find(QStringLiteral("contributorsLoading"))->isVisible());
        screen.grab(QStringLiteral("credits_loading") + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        // Still loading after 9 s and finished after one more: this pins the time-out between the
        // two. The reply's delay of 600 s lies far beyond it.
        timers.advance(9s);
        ASSERT_TRUE(screen.settle());
        EXPECT_TRUE(screen.state()->property("loading").toBool());
        timers.advance(1s);
        ASSERT_TRUE(loaded());
        EXPECT_EQ(screen.state()->property("contributors").toStringList(), GitHubService::builtInContributors());
        // Closed here and not left to TearDown, because the clock and timers are locals that are
        // gone by then.
        screen.close();
    }
}

TEST_F(CreditsPageTest, HandlesAreShownAsPlainText)
{
    server.enqueue(kApi, "GET", kContributorsPath, ScriptedReply::json(R"([{"login":"<b>x</b>"}])"));
    ASSERT_EQ(open(), QString());
    ASSERT_TRUE(loaded());
    QQuickItem* rows = screen.find(QStringLiteral("contributorRows"));
    QQuickItem* name = rows ? screen.find(QStringLiteral("contributorName")) : nullptr;
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("<b>x</b>"));
    // The text property returns the tags whatever the format, so only the format shows that they
    // are not rendered as bold.
    EXPECT_EQ(name->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_EQ(screen.find(QStringLiteral("versionText"))->property("text").toString(),
              QStringLiteral("1.5.0-miravet.1 版本"));
}

// First the state object alone is destroyed with its request open, then a whole page. Nothing is
// compared at the end: the test passes by getting there.
TEST_F(CreditsPageTest, ClosingDuringTheFetchChangesNothing)
{
    ScriptedReply held = ScriptedReply::json(logins({QStringLiteral("late")}));
    held.held = true;
    server.enqueue(kApi, "GET", kContributorsPath, held);
    auto state = std::make_unique<CreditsPageState>();
    state->start();
    // The request must have reached the server before the state goes, or there would be no fetch
    // to interrupt.
    ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 1; }));
    state.reset();
    server.enqueue(kApi, "GET", kContributorsPath, held);
    ASSERT_EQ(open(), QString());
    ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 2; }));
    screen.close();
    // The answers come after both are gone, and are the last the clients see.
    server.releaseHeldReplies();
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));
    ASSERT_TRUE(runPosted());
}
