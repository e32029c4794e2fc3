/*
 * Runs the update check against a scripted local server that plays four release sources, and
 * covers its helper functions directly. A test scripts the replies and passes a Fuse to the check,
 * then compares three things: the returned offer, the changed Fuse and the copies handed to the
 * store callback. Time comes from a manual clock. Because a check is skipped within a day of the
 * last one, a test that checks twice with the same Fuse has to move the clock forward in between.
 */
#include "common/qt_print.h"

#include "http/http_client.h"
#include "http/kvu_hosts.h"
#include "run_sync.h"
#include "fake_releases.h"
#include "http_test_support.h"
#include "test_server.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "worker/update_check.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace FakeReleases;

// Finishes without suspending, so the copy is in the list as soon as the store call has been
// awaited. The list must outlive the task.
QCoro::Task<void> storeInto(std::vector<Fuse>* out, Fuse fuse)
{
    out->push_back(std::move(fuse));
    co_return;
}

// The default body opens with a heading mark and ends its first line with a blank, so tests that
// read the notes also cover the trimming down to 新功能.
ScriptedReply release(const QByteArray& tag, const QByteArray& body = "## 新功能 \n- 修复若干问题")
{
    Json j = Json::object();
    j["tag_name"] = tag.toStdString();
    j["body"] = body.toStdString();
    return ScriptedReply::json(QByteArray::fromStdString(j.dump()));
}

// Each test gets its own server, clock and list of stored values. The clock is installed globally,
// so SetUp and TearDown have to stay paired.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        hosts.emplace();
        Clock::install(&clock);
    }
    void TearDown() override
    {
        // The installed clock is a member of this fixture, so the global pointer must be cleared
        // before the fixture is destroyed.
        Clock::install(nullptr);
        hosts.reset();
    }

    // Replies of sources 1 to 4; a missing one answers 404.
    void script(std::optional<ScriptedReply> s1, std::optional<ScriptedReply> s2 = {},
                std::optional<ScriptedReply> s3 = {}, std::optional<ScriptedReply> s4 = {})
    {
        // The namespace is needed: a bare script would find this member function and call itself.
        FakeReleases::script(server, std::move(s1), std::move(s2), std::move(s3), std::move(s4));
    }

    FuseUpdate::CheckOptions optionsWith(std::chrono::milliseconds bodyTimeout)
    {
        FuseUpdate::CheckOptions options;
        options.sources = FuseUpdate::updateSources();
        // Records what would be saved instead of writing it anywhere. The lambda holds this, so
        // the options must not outlive the fixture.
        options.store = [this](Fuse f) { return storeInto(&stored, std::move(f)); };
        options.bodyTimeout = bodyTimeout;
        return options;
    }
    // runSync returns only when the check has ended, so the local client outlives the requests
    // made with it.
    std::optional<UpdateInfo> check(Fuse& fuse, std::chrono::milliseconds bodyTimeout = std::chrono::milliseconds(10000))
    {
        HttpClient client;
        return runSync(FuseUpdate::checkUpdate(&fuse, &client, optionsWith(bodyTimeout)));
    }

    TestServer server{FakeReleases::hosts()};
    ManualClock clock{DateTime::local(2026, 12, 14, 12, 0)};
    // One entry for each store call, in order. An empty list means that the check saved nothing.
    std::vector<Fuse> stored;
    std::optional<FakeReleases::HostsOverride> hosts;
};

} // namespace

TEST_F(UpdateCheckTest, CheckedWithinADaySendsNothing)
{
    Fuse fuse;
    // 23 hours is one hour short of the day that must pass between checks.
    fuse.lastUpdateTime = clock.current().addSeconds(-23 * 3600);
    EXPECT_FALSE(check(fuse));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(stored.empty());
}

// A last check stored a day in the future (the clock was wrong at that check) is stale: the
// check runs, a forced release is offered, and the time is set back to now.
TEST_F(UpdateCheckTest, LastCheckInTheFutureIsStale)
{
    script(release("v2.0.0"));
    Fuse fuse;
    fuse.lastUpdateTime = clock.current().addSeconds(24 * 3600);
    const auto info = check(fuse);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->forced);
    EXPECT_FALSE(server.requests().isEmpty());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].lastUpdateTime, clock.current());
}

TEST_F(UpdateCheckTest, OwnVersionStoresTheTimeAndShowsNothing)
{
    script(release("v1.5.0-miravet.1"), release("v1.5.0-miravet.1"));
    Fuse fuse;
    EXPECT_FALSE(check(fuse));
    // All four sources are asked, although the last two have no script and answer 404.
    EXPECT_EQ(server.requests().size(), 4);
    for (const RecordedRequest& r : server.requests())
        EXPECT_EQ(r.header("accept"), QByteArray("application/vnd.github+json"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].lastUpdateTime, clock.current());
    EXPECT_FALSE(fuse.hasNewVersion);
    // The suffix -miravet.1 plays no part in the comparison, so v1.5.0-miravet.1 counts as 1.5.0.
    EXPECT_EQ(fuse.remoteVersion, (QList<int>{1, 5, 0}));
}

TEST_F(UpdateCheckTest, MinorReleaseIsOfferedOncePerTag)
{
    script(release("v1.5.1"));
    Fuse fuse;
    const auto info = check(fuse);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->forced);
    EXPECT_EQ(info->tag, QStringLiteral("v1.5.1"));
    EXPECT_EQ(info->firstLine, QStringLiteral("新功能"));
    EXPECT_EQ(info->message(), QStringLiteral("有新版本可用：v1.5.1\n新功能"));
    EXPECT_EQ(info->page, QUrl(QStringLiteral("https://web.releases.test/mira/app/releases/latest")));
    EXPECT_EQ(fuse.lastPromptedTag, QStringLiteral("v1.5.1"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].lastPromptedTag, QStringLiteral("v1.5.1"));

    // A day later the same tag is not offered again, but it is still known to be newer.
    clock.advance(std::chrono::hours(25));
    script(release("v1.5.1"));
    EXPECT_FALSE(check(fuse));
    EXPECT_TRUE(fuse.hasNewVersion);
    EXPECT_EQ(stored.size(), 2u);
}

TEST_F(UpdateCheckTest, MajorReleaseIsForcedOnlyFromOwnSources)
{
    {
        script(release("v2.0.0"));
        Fuse fuse;
        const auto info = check(fuse);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->forced);
        // A forced offer leaves no remembered tag, so nothing suppresses it at the next check.
        EXPECT_FALSE(fuse.lastPromptedTag);
        // Forced releases come back at every check.
        clock.advance(std::chrono::hours(25));
        script(release("v2.0.0"));
        const auto again = check(fuse);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->forced);
    }
    {
        SCOPED_TRACE("only the proxy");
        clock.advance(std::chrono::hours(25));
        // The first two sources stay at 1.5.0 and only the third, the proxy, reports 2.0.0. That
        // is enough for an offer, but not for a forced one.
        script(release("v1.5.0"), release("v1.5.0"), release("v2.0.0"));
        Fuse fuse;
        const auto info = check(fuse);
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->forced);
        EXPECT_EQ(info->tag, QStringLiteral("v2.0.0"));
        // The download page is the project's own, not the proxy's.
        EXPECT_EQ(info->page, QUrl(QStringLiteral("https://web.releases.test/mira/app/releases/latest")));
    }
}

TEST_F(UpdateCheckTest, NewestVersionWinsWithItsOwnPage)
{
    // v1.6.0-beta and v1.6.0 both parse to 1.6.0. The tie goes to the earlier source, so the
    // second one supplies both the tag and the page.
    script(release("v1.5.9"), release("v1.6.0-beta"), {}, release("v1.6.0"));
    Fuse fuse;
    const auto info = check(fuse);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tag, QStringLiteral("v1.6.0-beta"));
    EXPECT_EQ(info->page, QUrl(QStringLiteral("https://mirror.releases.test/mira/app/releases/latest")));
    EXPECT_EQ(fuse.remoteVersion, (QList<int>{1, 6, 0}));
}

TEST_F(UpdateCheckTest, NoAnswerKeepsTheTime)
{
    // Four ways to give no version: an HTTP error, a body that is not JSON, a tag without a
    // version number, and an array in place of an object.
    script(ScriptedReply::json("{}", 500), ScriptedReply::text("oops"), ScriptedReply::json(R"({"tag_name":"latest"})"),
           ScriptedReply::json(R"(["v9.9.9"])"));
    Fuse fuse;
    const DateTime before = fuse.lastUpdateTime;
    EXPECT_FALSE(check(fuse));
    EXPECT_EQ(server.requests().size(), 4);
    // With no usable answer the time stays as it was, so the next check is not put off for a day.
    EXPECT_EQ(fuse.lastUpdateTime, before);
    EXPECT_TRUE(stored.empty());
}

TEST_F(UpdateCheckTest, StalledOrOversizedBodyGivesNoAnswer)
{
    ScriptedReply stalled = release("v1.9.0");
    // The reply stops after 5 bytes of its body, so this source can end only through the body
    // timeout.
    stalled.stallAfterBodyBytes = 5;
    // Two MiB of filler takes the reply over the size limit. Neither 1.9.0 nor 1.8.0 may win,
    // which leaves 1.5.2 from the fourth source.
    QByteArray huge = R"({"tag_name":"v1.8.0","body":")" + QByteArray(2 * 1024 * 1024, 'x') + R"("})";
    script(stalled, ScriptedReply::json(huge), {}, release("v1.5.2"));
    // The body's limit runs out when the test steps the clock: once the other sources are done
    // and the stalled body alone waits, on its own limit.
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    // Also runs when an ASSERT leaves the test early. It is declared after timers and so is
    // destroyed first, which clears the global pointer while timers still exists.
    const auto restoreTimers = qScopeGuard([] { TimerSource::install(nullptr); });
    const std::chrono::milliseconds limit(500);
    Fuse fuse;
    HttpClient client;
    auto checking = FuseUpdate::checkUpdate(&fuse, &client, optionsWith(limit));
    // A single pending timer, due exactly 500 ms from now, shows that the other sources are done.
    // Stepping the clock sooner could expire their waits as well.
    ASSERT_TRUE(pumpUntil([&] { return timers.pendingCount() == 1 && timers.nextDue() == clock.sinceBoot() + limit; }))
        << "the stalled body is not the only wait";
    timers.advance(limit);
    const auto info = runSync(std::move(checking));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tag, QStringLiteral("v1.5.2"));
}

TEST(UpdateCheckHelpers, VersionsAndNotes)
{
    using FuseUpdate::Version;
    EXPECT_EQ(FuseUpdate::parseTagVersion(QStringLiteral("v1.5.1-miravet.2")), (Version{1, 5, 1}));
    EXPECT_FALSE(FuseUpdate::parseTagVersion(QStringLiteral("release-7")));
    // The empty entry is passed over, and of 1.6.0 and the shorter 1.6 the full form is returned.
    EXPECT_EQ(FuseUpdate::newestVersion({{}, {1, 5, 9}, {1, 6, 0}, {1, 6}}), (Version{1, 6, 0}));
    EXPECT_FALSE(FuseUpdate::newestVersion({}));
    // A forced release is shown even if its tag was shown before; an optional one is not.
    EXPECT_TRUE(FuseUpdate::shouldPrompt(true, QStringLiteral("v2.0.0"), QStringLiteral("v2.0.0")));
    EXPECT_FALSE(FuseUpdate::shouldPrompt(false, QStringLiteral("v1.5.1"), QStringLiteral("v1.5.1")));
    EXPECT_EQ(FuseUpdate::firstLineOf(QStringLiteral("\n  \n## 标题 \n正文")), QStringLiteral("标题"));
    EXPECT_EQ(FuseUpdate::firstLineOf(std::nullopt), QString());
    // Sixty characters are kept and an ellipsis is added, so 61 is the shortest length that gets
    // cut.
    EXPECT_EQ(FuseUpdate::firstLineOf(QString(61, QLatin1Char('a'))), QString(60, QLatin1Char('a')) + QStringLiteral("…"));

    // Sources that are not https are never asked.
    auto sources = FuseUpdate::updateSources();
    for (const UpdateSource& s : sources)
        EXPECT_EQ(s.query.scheme(), QStringLiteral("https"));
}
