/*
 * Runs a calendar configuration service against a scripted test server, a page store and a
 * hand-moved clock, and checks which addresses it asks, what it stores, what it logs and what it
 * hands back. The fixture installs the clock, maps host names to the server and gives the service
 * its store before each test. A test then scripts replies or plants pages, calls get, and compares
 * the result with the recorded requests, pages and log lines. Time stands still unless a test
 * moves it, so stamps can be compared as exact strings.
 */
#include "common/qt_print.h"
#include "diagnostic_capture.h"

#include "calendar_config_replies.h"
#include "database/db_test_env.h"
#include "http/http_client.h"
#include "http/kvuServices/bundled_calendar_config.h"
#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/time_config_service.h"
#include "http/kvu_hosts.h"
#include "model/format_exception.h"
#include "run_sync.h"
#include "common/test_time_scale.h"
#include "test_server.h"
#include "utils/clock.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace R = CalendarConfigReplies;

namespace {

// Builds the prefix that the service's failure texts carry, so a key of "x" gives "校历接口（学年学期
// x，请求类型 配置）". Expected texts are compared literally, so a change of wording in the service has to
// be made here as well.
QString labelFor(const QString& key)
{
    return QStringLiteral("校历接口（学年学期 ") + key + QStringLiteral("，请求类型 配置）");
}

class TimeConfigServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is installed by address and is a member of this fixture, so TearDown has to
        // take it out again before the fixture is destroyed.
        Clock::install(&clock);
        BundledCalendarConfig::setAssetFolder(QStringLiteral(":/assets/calendar/"));
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        // The service keeps a bare pointer to the store that run started, so run has to stay alive
        // as long as the service is used. One test sets this pointer to null to run without a
        // store.
        service.db = &run.start();
        // A stalled mirror never answers in time; every other reply comes at once, but a first
        // HTTPS exchange on a loaded machine (or in the sanitizer tree) can take a good part of a
        // second, and must not run out of time.
        service.setRequestTimeout(2s * testTimeScale());
    }
    // Both settings are global and outlive the fixture. The asset folder is put back because the
    // fallback test points it at a scratch folder that is gone by the time this runs.
    void TearDown() override
    {
        Clock::install(nullptr);
        BundledCalendarConfig::setAssetFolder(QStringLiteral(":/assets/calendar/"));
    }

    // Runs one full round and waits for it, so the local client outlives the work that uses it. In
    // the result, item1 is the failure if there was one, item2 the configuration text and item3
    // where that text came from. A failed round still carries a usable text in item2.
    CalendarConfigResult get(const QString& key)
    {
        HttpClient client;
        return runSync(service.getConfig(client, key));
    }
    // Reads the store directly, past the service. An absent page gives an empty optional, which is
    // how the tests check that nothing was written.
    std::optional<QString> page(const QString& key) const { return run.db->getCachedWebPage(key); }
    void setPage(const QString& key, const QString& text) { runTask(run.db->setCachedWebPage(key, text)); }
    // Lists requests in the order the server recorded them. The scheme is kept in each entry so
    // that a request sent over plain HTTP would not compare equal to the expected HTTPS one.
    QStringList requestedHosts() const
    {
        QStringList out;
        for (const auto& r : server.requests())
            out << r.scheme + QStringLiteral("://") + r.host + r.path;
        return out;
    }
    // Gives the form in which the service stores its times: UTC, as ISO 8601 text. Local times
    // such as 9:00 have to pass through this before being compared with a page.
    QString stampOf(const DateTime& t) const { return t.toUtc().toIso8601String(); }

    // An academic year whose semesters the program ships no asset for.
    ManualClock clock{DateTime::local(2030, 10, 1, 9, 0)};
    DbRun run;
    TestServer server{R::hosts()};
    TimeConfigService service;
    // Collects the log records. A round is filed under its semester key, while the steps of the
    // fallback are filed under names such as readExactCache, and withOperation selects by that
    // name.
    DiagnosticCapture log;
};

} // namespace

TEST_F(TimeConfigServiceTest, NotFoundThenTimeOutThenNotFoundEndsWithTheFallback)
{
    const QString key = QStringLiteral("2030-2031-1");
    // Taken before the round, because the handler below moves the clock with every request.
    const DateTime start = clock.current();
    // Every request notes the attempt stamp it finds and moves the clock on a minute, so each
    // stamp can be told from the one before it.
    QStringList stampsSeen;
    server.setFallback([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        // The placeholder makes a stamp that was not yet written show up as a mismatch in the list
        // instead of being dropped.
        stampsSeen << page(TimeConfigService::_attemptKey(key)).value_or(QStringLiteral("<none>"));
        clock.advance(1min);
        if (request.host == KvuHosts::calendarConfigHost())
            return R::noSuchKey();
        // The stall lasts far longer than the request timeout set in SetUp, so the client gives up
        // first. That wait is in real time and does not move the manual clock.
        if (request.host == KvuHosts::calendarMirrorHost())
            return R::stall(1h);
        return R::notFound();
    });

    const CalendarConfigResult result = get(key);

    EXPECT_EQ(requestedHosts(),
              (QStringList{QStringLiteral("https://") + KvuHosts::calendarConfigHost() + R::configPath(key),
                           QStringLiteral("https://") + KvuHosts::calendarMirrorHost() + R::mirrorPath(key),
                           QStringLiteral("https://") + KvuHosts::calendarRawHost() + R::rawPath(key)}))
        << server.logText().toStdString();
    // Each stamp was written before its own request went out.
    EXPECT_EQ(stampsSeen, (QStringList{stampOf(start), stampOf(start + 1min), stampOf(start + 2min)}));
    // The clock now stands at start plus three minutes, yet the stamp is still that of the third
    // request: a failed round does not write it again when it ends.
    EXPECT_EQ(page(TimeConfigService::_attemptKey(key)), stampOf(start + 2min));

    ASSERT_TRUE(result.item1);
    // The middle address timed out, but the failure handed back is that the configuration is not
    // published yet.
    EXPECT_EQ(shortErrorText(result.item1), labelFor(key) + QStringLiteral("：当前学期校历配置暂未发布"));
    EXPECT_EQ(result.item2, buildSafeDefaultCalendarConfig(key));
    EXPECT_EQ(result.item3, DataSourceStatus::fallback);
    // Nothing was cached by a failed round.
    EXPECT_FALSE(page(QStringLiteral("timeConfig_") + key));
    EXPECT_FALSE(page(QStringLiteral("timeConfig_lastValid")));

    const auto lines = log.withOperation(key);
    // Three requests give three lines: one for each of the two moves to the next address, and a
    // closing one for the whole round. The last address gets no moving-on line of its own.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].level, VelkaroLogLevel::warning);
    EXPECT_EQ(lines[0].requestUri, QUrl(calendarConfigUriCandidates(key)[0]));
    EXPECT_TRUE(lines[0].message->startsWith(QStringLiteral("这个地址拿不到，换下一个候选：当前学期校历配置暂未发布")))
        << lines[0].message->toStdString();
    EXPECT_EQ(lines[1].requestUri, QUrl(calendarConfigUriCandidates(key)[1]));
    EXPECT_EQ(*lines[1].message, QStringLiteral("这个地址拿不到，换下一个候选：TimeoutException: 请求超时"));
    EXPECT_EQ(*lines[2].message, QStringLiteral("实时请求失败，使用默认配置（来源：本地推算）；缓存时间=<无>"));
    // The flag is set for a locally computed default too, not just for a stored copy.
    EXPECT_TRUE(lines[2].cacheUsed);
    ASSERT_TRUE(lines[2].error);
    EXPECT_EQ(lines[2].error->type, QStringLiteral("CalendarConfigUnavailableException"));

    // The failed round holds off the next one.
    server.setFallback({});
    // The last stamp is one minute old here, so the service goes straight to the fallback. The
    // total staying at 3 shows that no request went out, and a skipped round reports no failure
    // although the text is the same.
    const CalendarConfigResult again = get(key);
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(again.item1);
    EXPECT_EQ(again.item2, result.item2);
}

TEST_F(TimeConfigServiceTest, OnlyAMissingObjectOrATransportFailureMovesOn)
{
    struct Case {
        const char* name;
        ScriptedReply first;
        // Also selects the checks below: 2 means the round went on to the mirror and succeeded
        // there, 1 means it stopped at the first address. The failure text is read only for 1, so
        // it may be null for 2.
        int requests;
        // The failure's short text when the round stops, "{L}" standing for the label. The
        // service's failure is converted once more at its own boundary, so a failure that
        // already carried the label carries it twice.
        const char* failure;
    };
    const QString key = QStringLiteral("2030-2031-1");
    const QString label = labelFor(key);
    const Case cases[] = {
        {"404", R::notFound(), 2, nullptr},
        {"NoSuchKey XML at 200", R::noSuchKey(200), 2, nullptr},
        {"stall", R::stall(1h), 2, nullptr},
        {"HTML", R::htmlPage(), 1, "{L}：{L}：接口返回了 HTML，无法解析业务数据"},
        {"invalid configuration", R::invalidConfig(), 1, "{L}：返回数据格式异常"},
        {"server error", ScriptedReply::json("{}", 500), 1, "{L}：{L}：请求失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the attempt stamp and cached copy left by the previous case. The clock does not
        // move in this loop, so a remaining stamp would make the service skip the next round.
        runTask(run.db->removeAllCachedWebPage());
        // The server's record grows over all cases, so each case counts from where it started.
        const qsizetype before = server.requests().size();
        R::onConfigHost(server, key, c.first);
        // Only a round that should move on finds the mirror answering; any other would see it
        // answer 404, and the request count would show it went there.
        if (c.requests == 2)
            R::onMirror(server, key, R::config());

        const CalendarConfigResult result = get(key);

        EXPECT_EQ(server.requests().size() - before, c.requests) << server.logText().toStdString();
        if (c.requests == 2) {
            EXPECT_FALSE(result.item1);
            EXPECT_EQ(result.item2, QString::fromUtf8(R::configBody()));
            EXPECT_EQ(result.item3, DataSourceStatus::live);
        } else {
            ASSERT_TRUE(result.item1);
            // Replaces every "{L}", so the HTML and server error cases expect the label twice and
            // the invalid configuration case once.
            EXPECT_EQ(shortErrorText(result.item1), QString::fromUtf8(c.failure).replace(QStringLiteral("{L}"), label));
            EXPECT_EQ(result.item3, DataSourceStatus::fallback);
        }
    }
}

TEST_F(TimeConfigServiceTest, AnUntrustedCertificateMovesOnToTheNextHttpsAddressOnly)
{
    // The configuration host is answered by a server whose certificate the clients' authority
    // did not sign, as an intercepting middlebox would.
    TestServer rogue{{KvuHosts::calendarConfigHost()}};
    ASSERT_TRUE(rogue.start());
    // Has to follow rogue.start(), which the ports depend on, and replaces the mapping made in
    // SetUp for this host. Both ports lead to the rogue server, so a retry over plain HTTP would
    // be recorded there and break the check for no requests.
    HttpClient::mapHost(KvuHosts::calendarConfigHost(), {QStringLiteral("127.0.0.1"), rogue.httpPort(), rogue.httpsPort()});
    const QString key = QStringLiteral("2030-2031-1");
    rogue.setFallback([](const RecordedRequest&) { return R::config(R::configBody("20300902")); });
    R::onMirror(server, key, R::config());

    const CalendarConfigResult result = get(key);

    EXPECT_TRUE(rogue.requests().isEmpty()) << rogue.logText().toStdString();
    EXPECT_EQ(requestedHosts(),
              QStringList{QStringLiteral("https://") + KvuHosts::calendarMirrorHost() + R::mirrorPath(key)});
    EXPECT_FALSE(result.item1);
    EXPECT_EQ(result.item2, QString::fromUtf8(R::configBody()));
    EXPECT_EQ(result.item3, DataSourceStatus::live);

    const auto lines = log.withOperation(key);
    ASSERT_GE(lines.size(), 1);
    EXPECT_TRUE(lines[0].message->startsWith(QStringLiteral("这个地址拿不到，换下一个候选：HandshakeException: ")))
        << lines[0].message->toStdString();
    // Checks the classification directly, apart from the round: a handshake failure counts as a
    // transport failure, which is what lets the round move on.
    EXPECT_TRUE(TimeConfigService::_isTransportFailure(
        std::make_exception_ptr(HandshakeException(QStringLiteral("CERTIFICATE_VERIFY_FAILED")))));
}

TEST_F(TimeConfigServiceTest, AWeekBetweenRemoteRounds)
{
    const QString key = QStringLiteral("2030-2031-1");
    // The stamp is 167 hours old, one hour short of the 168 that make a week.
    setPage(TimeConfigService::_attemptKey(key), stampOf(clock.current() - (6 * 24h + 23h)));

    const CalendarConfigResult skipped = get(key);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(skipped.item1);
    EXPECT_EQ(skipped.item2, buildSafeDefaultCalendarConfig(key));
    EXPECT_EQ(skipped.item3, DataSourceStatus::fallback);
    const auto lines = log.withOperation(key);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(*lines[0].message, QStringLiteral("距上次尝试不足 7 天，跳过远程；使用默认配置（来源：本地推算）"));
    EXPECT_TRUE(lines[0].cacheUsed);

    // Brings the age to exactly 168 hours, which is enough for a new round. This also shows that
    // the skipped round left the stamp alone, since a renewed one would be just an hour old.
    clock.advance(1h);
    R::onConfigHost(server, key, R::config());
    const CalendarConfigResult fetched = get(key);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(fetched.item3, DataSourceStatus::live);
}

TEST_F(TimeConfigServiceTest, PastAcademicYearsAreNeverFetched)
{
    // On 20 August 2025 the year 2024-2025 is still the current one and 2023-2024 is past. One
    // second into 1 September the current year has become 2025-2026, and the same key for
    // 2024-2025 is refused.
    clock.set(DateTime::local(2025, 8, 20, 10));
    EXPECT_TRUE(service.shouldAttemptRemote(QStringLiteral("2024-2025-2")));
    EXPECT_FALSE(service.shouldAttemptRemote(QStringLiteral("2023-2024-2")));
    clock.set(DateTime::local(2025, 9, 1, 0, 0, 1));
    EXPECT_FALSE(service.shouldAttemptRemote(QStringLiteral("2024-2025-2")));
    EXPECT_TRUE(service.shouldAttemptRemote(QStringLiteral("2025-2026-1")));

    // A past semester is served locally, from the program's own asset here.
    const CalendarConfigResult past = get(QStringLiteral("2024-2025-2"));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(past.item1);
    EXPECT_EQ(past.item2, *runSync(BundledCalendarConfig::load(QStringLiteral("2024-2025-2"))));
    // Text from the program's own asset is reported as cache, and fallback is kept for computed
    // defaults.
    EXPECT_EQ(past.item3, DataSourceStatus::cache);
}

// A semester number of 3 is rejected by an exception that reaches the caller, not through item1
// with a default text. It happens before any request is sent or an attempt stamp is written.
TEST_F(TimeConfigServiceTest, AMalformedKeyFailsAtOnce)
{
    HttpClient client;
    try {
        runSync(service.getConfig(client, QStringLiteral("2024-2025-3")));
        ADD_FAILURE() << "no failure";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("无效的学年学期：2024-2025-3"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(page(TimeConfigService::_attemptKey(QStringLiteral("2024-2025-3"))));
}

// Calls the fallback directly and spoils one source after another. Each spoiled source stays in
// place, so every later call has to pass over it to reach the next one, and the order of these
// steps matters.
TEST_F(TimeConfigServiceTest, FallbackPrefersTheCacheThenTheAssetThenTheComputedDefault)
{
    // The label is only passed through to the log texts, so it need not match the semester asked
    // for.
    const QString label = labelFor(QStringLiteral("x"));
    const QString fifteenRows = QString::fromUtf8(R::configBody("20250901", 15));

    // A valid cached copy wins, with its fetch time.
    setPage(QStringLiteral("timeConfig_2024-2025-1"), fifteenRows);
    setPage(QStringLiteral("timeConfig_timestamp_2024-2025-1"), QStringLiteral("2024-09-01T01:02:03.000Z"));
    CalendarFallback f = runSync(service.fallbackConfig(QStringLiteral("2024-2025-1"), label));
    EXPECT_EQ(f.text, fifteenRows);
    EXPECT_EQ(f.status, DataSourceStatus::cache);
    EXPECT_EQ(f.cachedAt, QStringLiteral("2024-09-01T01:02:03.000Z"));
    EXPECT_EQ(f.source, QStringLiteral("本地缓存"));

    // An invalid cached copy is logged and skipped for the program's asset.
    setPage(QStringLiteral("timeConfig_2024-2025-1"), QStringLiteral("{\"startEnd\":[]}"));
    f = runSync(service.fallbackConfig(QStringLiteral("2024-2025-1"), label));
    EXPECT_EQ(f.source, QStringLiteral("随包内置"));
    EXPECT_EQ(f.status, DataSourceStatus::cache);
    EXPECT_FALSE(f.cachedAt);
    EXPECT_EQ(f.text, *runSync(BundledCalendarConfig::load(QStringLiteral("2024-2025-1"))));
    ASSERT_EQ(log.withOperation(QStringLiteral("readExactCache")).size(), 1);
    const auto exact = log.withOperation(QStringLiteral("readExactCache")).first();
    EXPECT_EQ(exact.level, VelkaroLogLevel::warning);
    EXPECT_FALSE(exact.cacheUsed);
    ASSERT_TRUE(exact.error);
    EXPECT_TRUE(exact.error->text.contains(label + QStringLiteral(" 本地缓存：startEnd 应包含四个日期")))
        << exact.error->text.toStdString();

    // An invalid asset is skipped too; the default takes its period times from the template.
    ScratchDir assets;
    BundledCalendarConfig::setAssetFolder(assets.path());
    {
        // The inner block closes the file at its end, so the bad content is written out before the
        // service loads it.
        QFile bad(assets.file(QStringLiteral("2024-2025-1.json")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not json");
    }
    // The last valid copy of any semester serves as the template, here one with 15 period rows.
    // The expected text is built from the same rows, so ignoring the template would show as a
    // difference.
    setPage(QStringLiteral("timeConfig_lastValid"), fifteenRows);
    f = runSync(service.fallbackConfig(QStringLiteral("2024-2025-1"), label));
    EXPECT_EQ(f.source, QStringLiteral("本地推算"));
    EXPECT_EQ(f.status, DataSourceStatus::fallback);
    EXPECT_EQ(f.text, buildSafeDefaultCalendarConfig(QStringLiteral("2024-2025-1"), Json::parse(toStdString(fifteenRows))));
    // Records add up over the whole test, so a count of one also shows that the earlier load of
    // the good asset logged no problem.
    EXPECT_EQ(log.withOperation(QStringLiteral("readBundled")).size(), 1);
    EXPECT_TRUE(log.withOperation(QStringLiteral("readTemplateCache")).isEmpty());

    // An invalid template is logged and the program's own period table used.
    setPage(QStringLiteral("timeConfig_lastValid"), QString::fromUtf8(R::configBody("20250901", 14)));
    f = runSync(service.fallbackConfig(QStringLiteral("2024-2025-1"), label));
    EXPECT_EQ(f.text, buildSafeDefaultCalendarConfig(QStringLiteral("2024-2025-1")));
    ASSERT_EQ(log.withOperation(QStringLiteral("readTemplateCache")).size(), 1);
    EXPECT_TRUE(log.withOperation(QStringLiteral("readTemplateCache")).first().error->text.contains(
        label + QStringLiteral(" 上一份有效缓存：sessionTime 缺失或节次数不足")));
}

TEST_F(TimeConfigServiceTest, ASuccessIsCachedAndComparedWithTheLastCopy)
{
    const QString key = QStringLiteral("2030-2031-1");
    const QByteArray first = R::configBody("20300902");
    const QByteArray second = R::configBody("20300909");
    struct Step {
        QByteArray body;
        const char* outcome;
    };
    const Step steps[] = {
        {first, "实时成功（首次获取）"},
        {second, "实时成功（与上一份不同，已按新的覆盖）"},
        {"\n  " + second + "\n", "实时成功（与本地一致，未变化）"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.outcome);
        // Leaves just this step's records, so that a single line is expected each time.
        log.records.clear();
        R::onConfigHost(server, key, R::config(step.body));
        const CalendarConfigResult result = get(key);
        EXPECT_FALSE(result.item1);
        EXPECT_EQ(result.item2, QString::fromUtf8(step.body));
        EXPECT_EQ(result.item3, DataSourceStatus::live);

        EXPECT_EQ(page(QStringLiteral("timeConfig_") + key), QString::fromUtf8(step.body));
        EXPECT_EQ(page(QStringLiteral("timeConfig_lastValid")), QString::fromUtf8(step.body));
        EXPECT_EQ(page(QStringLiteral("timeConfig_timestamp_") + key), stampOf(clock.current()));
        EXPECT_EQ(page(TimeConfigService::_attemptKey(key)), stampOf(clock.current()));

        const auto lines = log.withOperation(key);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(*lines[0].message, QString::fromUtf8(step.outcome));
        EXPECT_EQ(lines[0].statusCode, 200);
        EXPECT_EQ(lines[0].contentType, QStringLiteral("application/json;charset=UTF-8"));
        EXPECT_EQ(lines[0].requestUri, QUrl(calendarConfigUriForSemester(key)));
        // A full week has to pass between steps, or the service would skip the next request
        // because of the stamp just written.
        clock.advance(7 * 24h);
    }

    // With no cached copy yet, the program's asset is the copy compared with.
    QFile assetFile(QStringLiteral(":/assets/calendar/2026-2027-1.json"));
    ASSERT_TRUE(assetFile.open(QIODevice::ReadOnly));
    // The steps above leave the clock in October 2030, when 2026-2027 is a past year and would not
    // be fetched. Moving it back to October 2026 makes that year current.
    clock.set(DateTime::local(2026, 10, 1, 9));
    log.records.clear();
    // The server returns the asset's own bytes, so the outcome is "unchanged" although this
    // semester has no page in the store. Without the asset it would be logged as a first fetch.
    R::onConfigHost(server, QStringLiteral("2026-2027-1"), R::config(assetFile.readAll()));
    EXPECT_EQ(get(QStringLiteral("2026-2027-1")).item3, DataSourceStatus::live);
    ASSERT_EQ(log.withOperation(QStringLiteral("2026-2027-1")).size(), 1);
    EXPECT_EQ(*log.withOperation(QStringLiteral("2026-2027-1")).first().message,
              QStringLiteral("实时成功（与本地一致，未变化）"));
}

TEST_F(TimeConfigServiceTest, WithoutAStoreTheServiceStillAnswers)
{
    // With no store there is nowhere to keep stamps or copies, but the round still goes through
    // its addresses: the first has no such object, the mirror answers, and that makes two
    // requests.
    service.db = nullptr;
    const QString key = QStringLiteral("2030-2031-2");
    R::onConfigHost(server, key, R::noSuchKey());
    R::onMirror(server, key, R::config());
    const CalendarConfigResult result = get(key);
    EXPECT_EQ(result.item3, DataSourceStatus::live);
    EXPECT_EQ(server.requests().size(), 2);
}
