/*
 * Checks WebDavConfig, which keeps its settings in static members and writes them to the options
 * box, with the password going to a secure store. The fixture supplies both stores and a clock
 * that can be set; its cases save, load, restart and compare what is in memory with what is
 * stored. Because the members are static, they survive a database restart, so a case that wants to
 * prove a value was stored must reset them before it loads. The last two tests need no database:
 * one covers cleaning up addresses, the other the table of providers.
 */
#include "common/qt_print.h"
#include "database/db_test_env.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_providers.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The settings on a real box store and the in-memory secure store, registered as "db", with the
// clock in March 2026.
class WebDavConfigTest : public ::testing::Test {
public:
    // The clock is set again because an earlier case may have moved it to April. The static
    // settings are reset for the same reason, and the database must be started before its pointer
    // can be registered.
    void SetUp() override
    {
        clock.set(DateTime::local(2026, 3, 15, 12, 0));
        Clock::install(&clock);
        WebDavConfig::resetForTests();
        run = std::make_unique<DbRun>();
        run->start();
        registerDb();
    }
    // The registered pointer does not own the database, so it has to leave the Locator before run
    // is destroyed. The clock is taken out last and must not stay installed, since it is a member
    // of this fixture.
    void TearDown() override
    {
        Locator::remove<DatabaseHelper>(SharedTags::db);
        run.reset();
        WebDavConfig::resetForTests();
        Clock::install(nullptr);
    }
    void registerDb()
    {
        // The empty deleter leaves ownership with run: dropping the last shared_ptr does not
        // delete the database.
        Locator::put(std::shared_ptr<DatabaseHelper>(run->db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    }
    // Takes the entry out for the time of the restart and then registers run->db anew.
    // WebDavConfig keeps its members here; cases that test loading call resetForTests themselves.
    void restart()
    {
        Locator::remove<DatabaseHelper>(SharedTags::db);
        run->restart();
        registerDb();
    }

    BoxPtr options() const { return run->db->optionsBox(); }
    // Writes straight to the box, past WebDavConfig, and waits for the write. This lets a case
    // plant values of a wrong type or from another month.
    void seed(const char* key, quarn::Value value) { runTask(DatabaseHelper::putAndWait(options(), QString::fromLatin1(key), std::move(value))); }
    // The stored value as its readable form, "absent" when there is none.
    std::string stored(const char* key) const
    {
        // The type name comes first, so "int 0" and "String 0" would differ, and an empty text,
        // "String ", differs from "absent".
        const auto v = DatabaseHelper::read(options(), QString::fromLatin1(key));
        return v ? v->typeName() + " " + v->toString() : "absent";
    }

    ManualClock clock{DateTime::local(2026, 3, 15, 12, 0)};
    std::unique_ptr<DbRun> run;
};

TEST_F(WebDavConfigTest, StoreCases)
{
    // Each case gets the fixture as an argument, and its lambda reaches the members through that
    // reference, which is why they are public.
    const struct Case {
        const char* name;
        std::function<void(WebDavConfigTest&)> steps;
    } cases[] = {
        {"quoted address, then a restart",
         [](WebDavConfigTest& t) {
             // Outer spaces go first, then the pair of quotes, and a final slash is added. User
             // name and password lose their outer spaces, while the user name keeps its capital
             // letters.
             runTask(WebDavConfig::save(QStringLiteral("  'https://host/dav'  "), QStringLiteral(" Stu@Mail.cn "),
                                        QStringLiteral(" 应用密码 "), QStringLiteral("坚果云")));
             EXPECT_EQ(WebDavConfig::url(), QStringLiteral("https://host/dav/"));
             EXPECT_EQ(WebDavConfig::username(), QStringLiteral("Stu@Mail.cn"));
             EXPECT_EQ(WebDavConfig::password(), QStringLiteral("应用密码"));
             EXPECT_TRUE(WebDavConfig::isConfigured());
             EXPECT_EQ(t.stored(WebDavConfig::kUrlKey), "String https://host/dav/");
             EXPECT_EQ(t.stored(WebDavConfig::kProviderKey), "String 坚果云");
             // The password is in the secure store only.
             EXPECT_EQ(t.run->secure->peek(QStringLiteral("webdav_password")), QStringLiteral("应用密码"));
             // Searches the raw bytes of the database files for the password in UTF-8; -1 means it
             // was not found.
             for (const QString& file : t.run->files()) {
                 EXPECT_EQ(t.run->bytes(file).indexOf(QStringLiteral("应用密码").toUtf8()), -1) << file.toStdString();
             }

             t.restart();
             // Without this reset the old members would still answer, and the checks after load
             // would prove nothing.
             WebDavConfig::resetForTests();
             runTask(WebDavConfig::load());
             EXPECT_EQ(WebDavConfig::url(), QStringLiteral("https://host/dav/"));
             EXPECT_EQ(WebDavConfig::password(), QStringLiteral("应用密码"));
             EXPECT_EQ(WebDavConfig::provider(), QStringLiteral("坚果云"));
             const auto client = WebDavConfig::buildClient();
             ASSERT_TRUE(client);
             EXPECT_EQ(client->baseUrl(), QStringLiteral("https://host/dav/"));
             EXPECT_EQ(client->username(), QStringLiteral("Stu@Mail.cn"));
         }},
        {"empty provider keeps the stored one; empty password deletes the secure entry",
         [](WebDavConfigTest& t) {
             runTask(WebDavConfig::save(QStringLiteral("host"), QStringLiteral("u"), QStringLiteral("p"),
                                        QString::fromUtf8(WebDavConfig::kSelfHosted)));
             // The password is only spaces and is trimmed to nothing, which deletes the secure
             // entry. Address and user name alone do not make a configured account, so buildClient
             // returns null.
             runTask(WebDavConfig::save(QStringLiteral("host"), QStringLiteral("u"), QStringLiteral("  "), QString()));
             EXPECT_EQ(WebDavConfig::provider(), QStringLiteral("自建"));
             EXPECT_EQ(t.stored(WebDavConfig::kProviderKey), "String 自建");
             EXPECT_FALSE(t.run->secure->contains(QStringLiteral("webdav_password")));
             EXPECT_FALSE(WebDavConfig::isConfigured());
             EXPECT_EQ(WebDavConfig::buildClient(), nullptr);
         }},
        {"load in a later month starts the traffic at zero",
         [](WebDavConfigTest& t) {
             // The clock stands in March 2026 and the stored month is February, so 500 and 700 are
             // dropped. load also writes the new month and both zeros back to the box.
             t.seed(WebDavConfig::kTrafficMonthKey, "2026-02");
             t.seed(WebDavConfig::kTrafficUploadKey, int64_t(500));
             t.seed(WebDavConfig::kTrafficDownloadKey, int64_t(700));
             runTask(WebDavConfig::load());
             EXPECT_EQ(WebDavConfig::trafficMonth(), QStringLiteral("2026-03"));
             EXPECT_EQ(WebDavConfig::monthUpload(), 0);
             EXPECT_EQ(WebDavConfig::monthDownload(), 0);
             EXPECT_EQ(t.stored(WebDavConfig::kTrafficMonthKey), "String 2026-03");
             EXPECT_EQ(t.stored(WebDavConfig::kTrafficUploadKey), "int 0");
             EXPECT_EQ(t.stored(WebDavConfig::kTrafficDownloadKey), "int 0");
         }},
        {"load within the month restores the traffic",
         [](WebDavConfigTest& t) {
             // The same numbers under the current month are kept, so it is the month alone that
             // decides.
             t.seed(WebDavConfig::kTrafficMonthKey, "2026-03");
             t.seed(WebDavConfig::kTrafficUploadKey, int64_t(500));
             t.seed(WebDavConfig::kTrafficDownloadKey, int64_t(700));
             runTask(WebDavConfig::load());
             EXPECT_EQ(WebDavConfig::monthUpload(), 500);
             EXPECT_EQ(WebDavConfig::monthDownload(), 700);
         }},
        {"addTraffic rolls over into a new month",
         [](WebDavConfigTest& t) {
             runTask(WebDavConfig::load());
             // The first argument is the download and the second the upload.
             runTask(WebDavConfig::addTraffic(10, 20));
             EXPECT_EQ(WebDavConfig::monthDownload(), 10);
             EXPECT_EQ(WebDavConfig::monthUpload(), 20);
             t.clock.set(DateTime::local(2026, 4, 1, 0, 1));
             // One minute into April the March totals of 20 and 10 are dropped before adding: the
             // upload becomes 5, not 25. No load is needed for the change of month.
             runTask(WebDavConfig::addTraffic(0, 5));
             EXPECT_EQ(WebDavConfig::trafficMonth(), QStringLiteral("2026-04"));
             EXPECT_EQ(WebDavConfig::monthUpload(), 5);
             EXPECT_EQ(WebDavConfig::monthDownload(), 0);
             EXPECT_EQ(t.stored(WebDavConfig::kTrafficMonthKey), "String 2026-04");
             EXPECT_EQ(t.stored(WebDavConfig::kTrafficUploadKey), "int 5");
             EXPECT_EQ(t.stored(WebDavConfig::kTrafficDownloadKey), "int 0");
         }},
        {"addTraffic(0, 0) writes nothing and leaves the revision",
         [](WebDavConfigTest& t) {
             const int before = WebDavConfig::revision().value();
             // Both arguments default to zero. Nothing was loaded or stored before in this case,
             // so "absent" shows that the call did not even write the month.
             runTask(WebDavConfig::addTraffic());
             EXPECT_EQ(WebDavConfig::revision().value(), before);
             EXPECT_EQ(t.stored(WebDavConfig::kTrafficMonthKey), "absent");
         }},
        {"a text under webdav_enabled ends the guarded part of load",
         [](WebDavConfigTest& t) {
             t.seed(WebDavConfig::kUrlKey, "https://host/dav/");
             t.seed(WebDavConfig::kUsernameKey, "u");
             t.seed(WebDavConfig::kProviderKey, "Koofr");
             // A text where a boolean belongs. Address, user name and provider are read before it
             // and keep their values; the summary and the file switch come after it and stay at
             // their defaults. The password is read outside the guarded part, and load still
             // finishes: loaded is true and the revision rises once.
             t.seed(WebDavConfig::kEnabledKey, "true");
             t.seed(WebDavConfig::kLastSummaryKey, "已是最新");
             t.seed(WebDavConfig::kFileSyncKey, true);
             t.run->secure->set(QStringLiteral("webdav_password"), QStringLiteral("p"));
             runTask(WebDavConfig::load());
             EXPECT_EQ(WebDavConfig::url(), QStringLiteral("https://host/dav/"));
             EXPECT_EQ(WebDavConfig::username(), QStringLiteral("u"));
             EXPECT_EQ(WebDavConfig::provider(), QStringLiteral("Koofr"));
             EXPECT_FALSE(WebDavConfig::enabled());
             EXPECT_EQ(WebDavConfig::lastSummary(), QString());
             EXPECT_FALSE(WebDavConfig::fileSyncEnabled());
             EXPECT_EQ(WebDavConfig::password(), QStringLiteral("p"));
             EXPECT_TRUE(WebDavConfig::loaded());
             EXPECT_EQ(WebDavConfig::revision().value(), 1);
         }},
        {"every member through a restart; a bad sync time is none",
         [](WebDavConfigTest& t) {
             runTask(WebDavConfig::setEnabled(true));
             runTask(WebDavConfig::setFileSyncEnabled(true));
             // The second argument marks the sync as failed, and lastFailed returns it below. The
             // time comes from the installed clock, hence noon on 15 March.
             runTask(WebDavConfig::recordSync(QStringLiteral("已是最新"), true));
             runTask(WebDavConfig::setFileIndexRaw(QStringLiteral(R"({"a":1})")));
             runTask(WebDavConfig::setFileOriginRaw(QStringLiteral(R"({"b":2})")));
             EXPECT_EQ(t.stored(WebDavConfig::kLastSyncAtKey), "String 2026-03-15T12:00:00.000");
             t.restart();
             WebDavConfig::resetForTests();
             runTask(WebDavConfig::load());
             EXPECT_TRUE(WebDavConfig::enabled());
             EXPECT_TRUE(WebDavConfig::fileSyncEnabled());
             EXPECT_TRUE(WebDavConfig::lastFailed());
             EXPECT_EQ(WebDavConfig::lastSummary(), QStringLiteral("已是最新"));
             EXPECT_EQ(WebDavConfig::lastSyncTime(), DateTime::local(2026, 3, 15, 12, 0));
             EXPECT_EQ(WebDavConfig::fileIndexRaw(), QStringLiteral(R"({"a":1})"));
             EXPECT_EQ(WebDavConfig::fileOriginRaw(), QStringLiteral(R"({"b":2})"));

             // A text that is no date gives no time at all, and this replaces the valid time the
             // first load put in memory.
             t.seed(WebDavConfig::kLastSyncAtKey, "gestern");
             runTask(WebDavConfig::load());
             EXPECT_EQ(WebDavConfig::lastSyncTime(), std::nullopt);
             EXPECT_TRUE(WebDavConfig::fileSyncEnabled());
         }},
        {"clear forgets the account and keeps the rest",
         [](WebDavConfigTest& t) {
             runTask(WebDavConfig::save(QStringLiteral("host"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("Koofr")));
             runTask(WebDavConfig::setEnabled(true));
             runTask(WebDavConfig::setFileSyncEnabled(true));
             runTask(WebDavConfig::recordSync(QStringLiteral("已是最新"), false));
             // Address, provider, enabled switch and password go; the file switch and the last
             // summary stay. The address is stored as an empty text rather than removed, and
             // enabled as false.
             runTask(WebDavConfig::clear());
             EXPECT_EQ(WebDavConfig::url(), QString());
             EXPECT_EQ(WebDavConfig::provider(), QString());
             EXPECT_FALSE(WebDavConfig::enabled());
             EXPECT_TRUE(WebDavConfig::fileSyncEnabled());
             EXPECT_EQ(WebDavConfig::lastSummary(), QStringLiteral("已是最新"));
             EXPECT_EQ(t.stored(WebDavConfig::kUrlKey), "String ");
             EXPECT_EQ(t.stored(WebDavConfig::kEnabledKey), "bool false");
             EXPECT_FALSE(t.run->secure->contains(QStringLiteral("webdav_password")));
         }},
        {"a secure store that fails: the account still holds in memory",
         [](WebDavConfigTest& t) {
             t.run->secure->setBehaviour(MemorySecureStore::Behaviour::Fail);
             // save does not pass the failure on. The address reaches the box and the password
             // stays in memory, so the account is complete for now. The load that follows reads
             // the secure store again, gets nothing and leaves the password empty.
             runTask(WebDavConfig::save(QStringLiteral("host"), QStringLiteral("u"), QStringLiteral("p"), QString()));
             EXPECT_TRUE(WebDavConfig::isConfigured());
             EXPECT_EQ(t.stored(WebDavConfig::kUrlKey), "String https://host/");
             runTask(WebDavConfig::load());
             EXPECT_EQ(WebDavConfig::password(), QString());
             t.run->secure->setBehaviour(MemorySecureStore::Behaviour::Normal);
         }},
        {"without a database: members change, the device is \"device\"",
         [](WebDavConfigTest&) {
             // With no database registered, save and setEnabled change only the members, and each
             // raises the revision by one, which gives 2. load has nothing to read and must leave
             // enabled as it is.
             Locator::remove<DatabaseHelper>(SharedTags::db);
             EXPECT_EQ(WebDavConfig::deviceIdOfThisDevice(), QStringLiteral("device"));
             runTask(WebDavConfig::save(QStringLiteral("host"), QStringLiteral("u"), QStringLiteral("p"), QString()));
             runTask(WebDavConfig::setEnabled(true));
             EXPECT_TRUE(WebDavConfig::isConfigured());
             EXPECT_TRUE(WebDavConfig::enabled());
             EXPECT_EQ(WebDavConfig::revision().value(), 2);
             runTask(WebDavConfig::load());
             EXPECT_TRUE(WebDavConfig::loaded());
             EXPECT_TRUE(WebDavConfig::enabled());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest calls SetUp once for the whole test, so each case clears away what came before and
        // starts with a new database. After the last case gtest's own TearDown does the cleaning.
        // An ASSERT inside a case leaves only that lambda, so the cases after it still run.
        TearDown();
        SetUp();
        c.steps(*this);
    }
}

TEST_F(WebDavConfigTest, DeviceIdComesFromTheDatabase)
{
    // "device" is the answer when no database is registered, so it must not appear here.
    const QString id = WebDavConfig::deviceIdOfThisDevice();
    EXPECT_NE(id, QStringLiteral("device"));
    EXPECT_EQ(id, run->db->getDeviceId());
}

TEST_F(WebDavConfigTest, RevisionIsAHolderScreensListenTo)
{
    int changes = 0;
    QObject::connect(&WebDavConfig::revision(), &HolderBase::changed, [&changes] { ++changes; });
    runTask(WebDavConfig::setEnabled(true));
    runTask(WebDavConfig::recordSync(QStringLiteral("已是最新"), false));
    runTask(WebDavConfig::setFileIndexRaw(QStringLiteral("{}")));
    // setEnabled and recordSync each signal once. Storing the file index does not, so listeners
    // are not woken by that bookkeeping.
    EXPECT_EQ(changes, 2);
    // The lambda holds a reference to the local counter, while the revision holder outlives this
    // test. Without the disconnect, a later change would write to a variable that is gone.
    WebDavConfig::revision().disconnect();
}

} // namespace

TEST(WebDavAddressText, NormalizeAndTemplates)
{
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"  'https://host/dav'  ", "https://host/dav/"},
        {"\"\"", ""},
        {"\" http://h/ \"", "http://h/"},
        {"'https://host/dav\"", "https://'https://host/dav\"/"},
        {"Host/DAV", "https://Host/DAV/"},
        {"HTTP://host/", "HTTP://host/"},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebDavConfig::normalizeUrl(QString::fromUtf8(c.typed)), QString::fromUtf8(c.stored)) << c.typed;
    }
    EXPECT_TRUE(WebDavConfig::looksLikeTemplate(QStringLiteral("https://你的域名/remote.php/dav/files/用户名/")));
    EXPECT_TRUE(WebDavConfig::looksLikeTemplate(QStringLiteral("https://客户端专用域名/")));
    EXPECT_TRUE(WebDavConfig::looksLikeTemplate(QStringLiteral("https://dav.example.com/")));
    // An empty address also counts as not filled in yet.
    EXPECT_TRUE(WebDavConfig::looksLikeTemplate(QStringLiteral("   ")));
    EXPECT_FALSE(WebDavConfig::looksLikeTemplate(QStringLiteral("https://nas.lan:5005/")));
    // Ties the check to the provider table: two rows hold an address that can be used as it is,
    // and the other four hold one the user must complete. A new row has to fit this condition too.
    for (const WebDavProvider& row : WebDavProvider::all()) {
        EXPECT_EQ(WebDavConfig::looksLikeTemplate(row.urlTemplate),
                  row.name != QStringLiteral("坚果云") && row.name != QStringLiteral("Koofr"))
            << row.name.toStdString();
    }
}

TEST(WebDavProviderRows, SixRowsAndTheirMatches)
{
    const QList<WebDavProvider>& rows = WebDavProvider::all();
    // The checks below index rows 0 to 5, so a shorter list has to stop the test here.
    ASSERT_EQ(rows.size(), 6);
    QStringList names;
    for (const WebDavProvider& row : rows) {
        names.append(row.name);
    }
    // The order is fixed along with the names, since the later checks pick rows by index.
    EXPECT_EQ(names, (QStringList{"坚果云", "InfiniCloud", "Koofr", "Nextcloud", "群晖 / 威联通 NAS", "Alist / 自建"}));
    EXPECT_TRUE(rows[0].usernameIsEmail && rows[0].lowercaseUsername);
    EXPECT_TRUE(rows[0].helpUrl.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(rows[1].usernameIsEmail && !rows[1].lowercaseUsername);
    EXPECT_TRUE(rows[2].usernameIsEmail);
    EXPECT_FALSE(rows[3].usernameIsEmail || rows[4].usernameIsEmail || rows[5].usernameIsEmail);

    // Matching ignores case and outer spaces and works without a scheme or with a longer path, as
    // the third row shows. A null row means no provider matches: a server in the local network, a
    // general address of a self-run cloud and a blank text all give nullopt.
    const struct {
        QString address;
        const char* row;
    } cases[] = {
        {rows[0].urlTemplate, "坚果云"},
        {rows[0].urlTemplate.toUpper(), "坚果云"},
        {QStringLiteral("  DAV.JianGuoYun.com/dav/我的坚果云/ "), "坚果云"},
        {rows[2].urlTemplate, "Koofr"},
        {QStringLiteral("http://nas:5005/"), nullptr},
        {QStringLiteral("https://cloud.example.org/remote.php/dav/files/u/"), nullptr},
        {QStringLiteral("   "), nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<WebDavProvider> found = WebDavProvider::match(c.address);
        if (c.row) {
            // Must be fatal, because the next line reads through the optional.
            ASSERT_TRUE(found) << c.address.toStdString();
            EXPECT_EQ(found->name, QString::fromUtf8(c.row));
        } else {
            EXPECT_FALSE(found) << c.address.toStdString();
        }
    }
}
