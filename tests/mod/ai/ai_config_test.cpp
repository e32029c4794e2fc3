// The AI settings on the in-memory secure store: what a stored set of entries loads as, the
// stored forms the setters write, refused and hanging stores, and the revision screens follow.

#include "ai_test_support.h"

#include "database/memory_secure_store.h"
#include "mod/ai/ai_config.h"
#include "run_sync.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace ai_test {

namespace {

// The summary prints the word "official" when the base address equals this value, so the expected
// lines in the tables do not depend on the address itself. The setter table also uses it as the
// text stored for a blank address.
const QString kOfficial = QString::fromLatin1(AiConfig::kOfficialBaseUrl);

// The settings as one line, so that a table row reads as what the screens would see.
QString summary(const AiConfig& c)
{
    // Each arg call fills the lowest-numbered markers still left, so the calls must stay in marker
    // order: on and sub, then five texts at once for %3 to %7, then ready, then the last two.
    // Swapping two calls would swap the printed values without any error. A missing list time
    // prints as "-", an empty list as nothing.
    return QStringLiteral("on=%1 sub=%2 key=%3 base=%4 chosen=%5 resolved=%6 model=%7 ready=%8 list=%9 at=%10")
        .arg(int(c.enabled()))
        .arg(int(c.autoSubtasks()))
        .arg(c.apiKey(), c.baseUrl() == kOfficial ? QStringLiteral("official") : c.baseUrl(), c.chosenModel(),
             c.resolvedModel(), c.model())
        .arg(int(c.isReady()))
        .arg(c.availableModels().join(QLatin1Char(',')),
             c.modelListAt() ? c.modelListAt()->toIso8601String() : QStringLiteral("-"));
}

// A store that fails on one key and answers every other from memory.
class FailingOnKeyStore final : public SecureStore {
public:
    // A key that the load does not ask for gives a store on which no read fails.
    // LoadReadsOnceInTheStoresOrder passes a null string for that purpose and uses the class just
    // to record the reads.
    explicit FailingOnKeyStore(QString failing) : m_failing(std::move(failing)) {}
    QMap<QString, QString> entries;
    QStringList readOrder;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Recorded before the failure check, so that the refused key is itself the last entry in
        // readOrder. AFailedReadKeepsWhatCameBefore relies on this to see where the load stopped.
        readOrder << key;
        if (key == m_failing) {
            // The function is a coroutine because of the co_return below, so the exception is kept
            // in the task and reaches the caller when it awaits the result, not at the call
            // itself.
            throw SecureStoreError("keyring locked");
        }
        // An absent key must read as nullopt and not as an empty text: a cleared API key, for
        // instance, is stored as an entry with an empty value.
        co_return entries.contains(key) ? std::optional<QString>(entries.value(key)) : std::nullopt;
    }
    // Writing works for the failing key too; just its reading is refused. Writes leave readOrder
    // alone, so a value written back during a load does not disturb the expected order.
    QCoro::Task<> write(QString key, QString value) override
    {
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        entries.remove(key);
        co_return;
    }
    // Stays empty even when entries is filled. A load that went through this call would find no
    // settings and leave readOrder empty, and the tests on the order of reading would fail.
    QCoro::Task<Entries> readAll() override { co_return Entries{}; }

private:
    QString m_failing;
};

// AiConfig is one object for the whole process, while gtest builds a new fixture for each test.
// The fixture therefore resets the shared object on both sides of a test and hands it a fresh
// store. Tests then fill the store, run load() to its end, and look at the settings and the store
// separately.
class AiConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come before the store is handed over. WithoutAStoreNothingFails calls
        // reset() by itself to get a configuration that has no store, so the reverse order would
        // leave the tests without theirs.
        config().reset();
        config().setSecureStore(store);
    }
    // Runs after a failed assertion as well, so values, revision and store of a broken test do not
    // reach the next one.
    void TearDown() override { config().reset(); }

    static AiConfig& config() { return AiConfig::instance(); }

    // Shared ownership lets the configuration hold the store while the test still changes and
    // inspects it. It also lets one store outlive a reset, as when the cached model list is read
    // back.
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
};

} // namespace

// Each row runs one complete load. The model printed last is the chosen one, else the resolved
// one, else deepseek-flash. Retired names are replaced before the choice is checked against the
// list: deepseek-reasoner becomes deepseek-v4-pro, and because the list holds just deepseek-flash
// the choice is then emptied. An empty list rejects nothing, so my-model survives "[]".
TEST_F(AiConfigTest, WhatStoredEntriesLoadAs)
{
    const struct {
        const char* name;
        QList<std::pair<QString, QString>> stored;
        // In the row with the unreadable list, the reading stops at that entry. The stored time
        // stays unread, and deepseek-chat is neither replaced nor written back in another form,
        // which shows that the model is adjusted after the entries have been read.
        QString loaded;
        // An absent entry and an empty one are different results here. A choice that the list
        // lacks leaves "ai_model" present with an empty text, while a store that had no choice
        // must not gain an entry.
        std::optional<QString> modelWrittenBack;  // "ai_model" afterwards; none: absent
    } cases[] = {
        {"fresh installation", {},
         "on=0 sub=1 key= base=official chosen= resolved= model=deepseek-flash ready=0 list= at=-", std::nullopt},
        {"on with a key", {{"ai_enabled", "true"}, {"ai_api_key", "sk-1234567890"}},
         "on=1 sub=1 key=sk-1234567890 base=official chosen= resolved= model=deepseek-flash ready=1 list= at=-", std::nullopt},
        {"only \"true\" is on", {{"ai_enabled", "TRUE"}, {"ai_api_key", "k"}},
         "on=0 sub=1 key=k base=official chosen= resolved= model=deepseek-flash ready=0 list= at=-", std::nullopt},
        {"sub-steps off", {{"ai_auto_subtasks", "false"}},
         "on=0 sub=0 key= base=official chosen= resolved= model=deepseek-flash ready=0 list= at=-", std::nullopt},
        {"FALSE is not false", {{"ai_auto_subtasks", "FALSE"}},
         "on=0 sub=1 key= base=official chosen= resolved= model=deepseek-flash ready=0 list= at=-", std::nullopt},
        {"on with an empty key", {{"ai_enabled", "true"}, {"ai_api_key", ""}},
         "on=1 sub=1 key= base=official chosen= resolved= model=deepseek-flash ready=0 list= at=-", std::nullopt},
        {"own address", {{"ai_base_url", "http://127.0.0.1:8000/v1"}},
         "on=0 sub=1 key= base=http://127.0.0.1:8000/v1 chosen= resolved= model=deepseek-flash ready=0 list= at=-", std::nullopt},
        {"retired choice, no list", {{"ai_model", "deepseek-reasoner"}},
         "on=0 sub=1 key= base=official chosen=deepseek-v4-pro resolved= model=deepseek-v4-pro ready=0 list= at=-",
         QStringLiteral("deepseek-v4-pro")},
        {"retired choice the list lacks",
         {{"ai_model", "deepseek-reasoner"}, {"ai_model_list", R"(["deepseek-flash"])"}},
         "on=0 sub=1 key= base=official chosen= resolved= model=deepseek-flash ready=0 list=deepseek-flash at=-",
         QString()},
        {"retired chat model", {{"ai_model", "deepseek-chat"}},
         "on=0 sub=1 key= base=official chosen=deepseek-flash resolved= model=deepseek-flash ready=0 list= at=-",
         QStringLiteral("deepseek-flash")},
        {"choice the list lacks", {{"ai_model", "my-model"}, {"ai_model_list", R"(["a"])"}, {"ai_resolved_model", "a"}},
         "on=0 sub=1 key= base=official chosen= resolved=a model=a ready=0 list=a at=-", QString()},
        {"choice with an empty list", {{"ai_model", "my-model"}, {"ai_model_list", "[]"}},
         "on=0 sub=1 key= base=official chosen=my-model resolved= model=my-model ready=0 list= at=-",
         QStringLiteral("my-model")},
        {"choice the list has", {{"ai_model", "b"}, {"ai_model_list", R"(["a","b"])"}},
         "on=0 sub=1 key= base=official chosen=b resolved= model=b ready=0 list=a,b at=-", QStringLiteral("b")},
        {"resolved only", {{"ai_resolved_model", "deepseek-x"}},
         "on=0 sub=1 key= base=official chosen= resolved=deepseek-x model=deepseek-x ready=0 list= at=-", std::nullopt},
        {"list keeps only texts", {{"ai_model_list", R"([1, "a", null, "b", {"c": 1}, ["d"]])"}},
         "on=0 sub=1 key= base=official chosen= resolved= model=deepseek-flash ready=0 list=a,b at=-", std::nullopt},
        {"list not a list", {{"ai_model_list", R"({"a": 1})"}, {"ai_model_list_at", "2026-03-01T08:30:00.000"}},
         "on=0 sub=1 key= base=official chosen= resolved= model=deepseek-flash ready=0 list= at=2026-03-01T08:30:00.000",
         std::nullopt},
        {"unreadable time", {{"ai_model_list", R"(["a"])"}, {"ai_model_list_at", "gestern"}},
         "on=0 sub=1 key= base=official chosen= resolved= model=deepseek-flash ready=0 list=a at=-", std::nullopt},
        {"unreadable list ends the reading",
         {{"ai_model", "deepseek-chat"}, {"ai_model_list", "[\"a\","}, {"ai_model_list_at", "2026-03-01T08:30:00.000"}},
         "on=0 sub=1 key= base=official chosen=deepseek-chat resolved= model=deepseek-chat ready=0 list= at=-",
         QStringLiteral("deepseek-chat")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A load that has already run is not repeated, so without the reset each later row would
        // see the values of the first.
        config().reset();
        // A new store for each row keeps entries of earlier rows out; a row states its complete
        // stored set.
        auto s = std::make_shared<MemorySecureStore>();
        for (const auto& [key, value] : c.stored) {
            s->set(key, value);
        }
        config().setSecureStore(s);
        runSync(config().load());
        EXPECT_EQ(summary(config()), c.loaded);
        EXPECT_EQ(s->peek(QStringLiteral("ai_model")), c.modelWrittenBack);
        EXPECT_TRUE(config().isLoaded());
        // One load raises the revision by one, whatever it found: also when it wrote the model
        // back, and when an unreadable list ended it early.
        EXPECT_EQ(config().revision(), 1);
    }
}

TEST_F(AiConfigTest, LoadReadsOnceInTheStoresOrder)
{
    auto s = std::make_shared<FailingOnKeyStore>(QString());
    config().setSecureStore(s);
    int signalled = 0;
    // The lambda holds a reference to a local variable and has no context object that would end
    // the connection by itself, which is why the test disconnects at its end.
    QObject::connect(&config(), &AiConfig::revisionChanged, [&signalled](int) { ++signalled; });
    runSync(config().load());
    // The second call must find the settings loaded and leave the store alone. If it read again,
    // readOrder would hold sixteen keys instead of eight.
    runSync(config().load());
    // The order is part of the behaviour: a failing read keeps what came before it, so moving a
    // key changes which settings survive.
    EXPECT_EQ(s->readOrder, (QStringList{"ai_enabled", "ai_auto_subtasks", "ai_api_key", "ai_base_url", "ai_model",
                                         "ai_resolved_model", "ai_model_list", "ai_model_list_at"}));
    EXPECT_EQ(config().revision(), 1);
    EXPECT_EQ(signalled, 1);
    // The configuration lives on after this test. A signal sent later would otherwise count up a
    // variable that no longer exists.
    config().disconnect();
}

TEST_F(AiConfigTest, AFailedReadKeepsWhatCameBefore)
{
    // The address is the fourth key read. The switch, the sub-steps setting and the API key come
    // before it and must survive; the model comes after it and must not be seen.
    auto s = std::make_shared<FailingOnKeyStore>(QStringLiteral("ai_base_url"));
    // There is no entry for the sub-steps setting, so its 1 in the summary is the default and not
    // a loaded value.
    s->entries = {{"ai_enabled", "true"}, {"ai_api_key", "sk-abcdef123456"}, {"ai_base_url", "http://x/v1"},
                  {"ai_model", "deepseek-reasoner"}};
    config().setSecureStore(s);
    runSync(config().load());
    EXPECT_EQ(summary(config()),
              "on=1 sub=1 key=sk-abcdef123456 base=official chosen= resolved= model=deepseek-flash ready=1 list= at=-");
    EXPECT_EQ(s->readOrder.last(), QStringLiteral("ai_base_url"));
    EXPECT_TRUE(config().isLoaded());
    EXPECT_EQ(config().revision(), 1);

    // A failed load is not repeated.
    runSync(config().load());
    // Four reads, the fourth being the refused one; a repeated load would have added to them.
    EXPECT_EQ(s->readOrder.size(), 4);
}

TEST_F(AiConfigTest, AHangingStoreEndsTheLoadWithDefaults)
{
    // Has to exist before the load starts, so that the load's time limit runs on the stepped
    // timers and not in real time.
    SteppedTime time;
    // Stored as on, so that the on=0 expected below can come just from giving up on the store, not
    // from a store without the entry.
    store->set(QStringLiteral("ai_enabled"), QStringLiteral("true"));
    store->setBehaviour(MemorySecureStore::Behaviour::Hang);
    config().setStoreTimeout(3s);
    auto loading = start(config().load());
    // The load waits for the store, at most its three seconds.
    ASSERT_TRUE(spinUntil([&] { return time.timers.nextDue() == time.clock.sinceBoot() + 3s; }));
    // One millisecond short of the limit: 2999 ms leave the load waiting, and the further 1 ms
    // makes the full 3000 ms that end it.
    time.timers.advance(2999ms);
    EXPECT_FALSE(loading->done);
    time.timers.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return loading->done; }));
    // Running out of time ends the load normally. Callers get the defaults, not an exception.
    EXPECT_FALSE(loading->error);
    EXPECT_EQ(summary(config()), "on=0 sub=1 key= base=official chosen= resolved= model=deepseek-flash ready=0 list= at=-");
    // The first read that runs out of time ends the reading. Waiting three seconds for each of the
    // eight keys would hold the load for 24 seconds.
    EXPECT_EQ(store->reads(), 1);
    EXPECT_TRUE(config().isLoaded());
    EXPECT_EQ(config().revision(), 1);

    // A setter does not wait for the silent store longer than the bound either.
    auto setting = start(config().setEnabled(true));
    time.timers.advance(3s);
    ASSERT_TRUE(spinUntil([&] { return setting->done; }));
    EXPECT_TRUE(config().enabled());
    // One step for the load that ended with defaults and one for the setter, which counts although
    // the store has not answered.
    EXPECT_EQ(config().revision(), 2);
    // Lets go of the calls still hanging in the store before the test's locals and the fixture are
    // destroyed.
    store->release();
}

TEST_F(AiConfigTest, SettersWriteTheStoredForms)
{
    runSync(config().load());
    const int before = config().revision();
    const struct {
        const char* name;
        // Kept as a function so that the setter runs when its row is reached. A task made in the
        // table would have been started while the table was built.
        std::function<QCoro::Task<>()> set;
        const char* key;
        // An absent entry does not equal an empty text, so the two rows that expect "" also check
        // that clearing keeps the entry in place.
        QString stored;
    } cases[] = {
        {"key trimmed", [] { return config().setApiKey(QStringLiteral("  sk-new-0123456789 \n")); }, "ai_api_key", "sk-new-0123456789"},
        {"key cleared, entry kept", [] { return config().clearApiKey(); }, "ai_api_key", ""},
        {"address trimmed", [] { return config().setBaseUrl(QStringLiteral(" http://127.0.0.1:9/v1 ")); }, "ai_base_url", "http://127.0.0.1:9/v1"},
        {"blank address is the official one", [] { return config().setBaseUrl(QStringLiteral("   ")); }, "ai_base_url", kOfficial},
        {"model trimmed", [] { return config().setModel(QStringLiteral(" deepseek-v4-pro ")); }, "ai_model", "deepseek-v4-pro"},
        {"automatic model", [] { return config().setAutoModel(); }, "ai_model", ""},
        {"sub-steps off", [] { return config().setAutoSubtasks(false); }, "ai_auto_subtasks", "false"},
        {"on", [] { return config().setEnabled(true); }, "ai_enabled", "true"},
        {"resolved model", [] { return config().cacheResolvedModel(QStringLiteral("deepseek-flash")); }, "ai_resolved_model", "deepseek-flash"},
    };
    int step = 0;
    // The rows work on one configuration one after another, so their order decides the final
    // summary: the key is set and then cleared, the address set and then blanked, the model chosen
    // and then made automatic.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runSync(c.set());
        EXPECT_EQ(store->peek(QString::fromLatin1(c.key)), c.stored);
        // Each setter counts exactly once, so after nine rows the revision stands nine above where
        // the load left it.
        EXPECT_EQ(config().revision(), before + ++step);
    }
    EXPECT_EQ(summary(config()),
              "on=1 sub=0 key= base=official chosen= resolved=deepseek-flash model=deepseek-flash ready=0 list= at=-");
}

TEST_F(AiConfigTest, CachingTheModelListWritesItAndItsTime)
{
    // Fixes the current time, which is stored beside the list and compared below to the
    // millisecond.
    SteppedTime time;
    runSync(config().load());
    const int before = config().revision();
    runSync(config().cacheModelList({QStringLiteral("deepseek-flash"), QStringLiteral("模型-2")}));
    // Caching the list counts two steps, unlike the setters above, which count one each.
    EXPECT_EQ(config().revision(), before + 2);
    EXPECT_EQ(store->peek(QStringLiteral("ai_model_list")), QStringLiteral(R"(["deepseek-flash","模型-2"])"));
    EXPECT_EQ(store->peek(QStringLiteral("ai_model_list_at")), QStringLiteral("2026-03-02T09:00:00.000"));
    EXPECT_EQ(config().modelListAt(), DateTime::local(2026, 3, 2, 9, 0));

    // Read back by a later process.
    config().reset();
    config().setSecureStore(store);
    runSync(config().load());
    EXPECT_EQ(config().availableModels(), (QStringList{QStringLiteral("deepseek-flash"), QStringLiteral("模型-2")}));
    EXPECT_EQ(config().modelListAt(), DateTime::local(2026, 3, 2, 9, 0));
}

TEST_F(AiConfigTest, RefusedWritesKeepTheNewValuesInMemory)
{
    store->set(QStringLiteral("ai_api_key"), QStringLiteral("sk-old-0123456789"));
    runSync(config().load());
    // Set after the load, and for writes alone; the old key has been read normally before the
    // store starts to refuse.
    store->setWriteBehaviour(MemorySecureStore::Behaviour::Fail);
    runSync(config().setApiKey(QStringLiteral("sk-new-0123456789")));
    runSync(config().setEnabled(true));
    runSync(config().cacheModelList({QStringLiteral("a")}));
    EXPECT_EQ(config().apiKey(), QStringLiteral("sk-new-0123456789"));
    EXPECT_TRUE(config().isReady());
    EXPECT_EQ(config().availableModels(), QStringList{QStringLiteral("a")});
    // One for the load, one for the key, one for the switch and two for the model list make 5. A
    // refused write counts like a successful one.
    EXPECT_EQ(config().revision(), 5);
    // The store still has the old key while the memory has the new one, so a later load would
    // bring the old key back.
    EXPECT_EQ(store->peek(QStringLiteral("ai_api_key")), QStringLiteral("sk-old-0123456789"));
    EXPECT_FALSE(store->contains(QStringLiteral("ai_enabled")));
}

TEST_F(AiConfigTest, WithoutAStoreNothingFails)
{
    // Takes away the store that SetUp handed over.
    config().reset();
    runSync(config().load());
    EXPECT_TRUE(config().isLoaded());
    runSync(config().setApiKey(QStringLiteral(" sk-mem ")));
    EXPECT_EQ(config().apiKey(), QStringLiteral("sk-mem"));
    // Load and setter count one step each, although nothing was read or written.
    EXPECT_EQ(config().revision(), 2);

    // A store handed over later is read by the next load.
    store->set(QStringLiteral("ai_enabled"), QStringLiteral("true"));
    config().setSecureStore(store);
    // Handing over a store also clears the loaded mark. If it stayed set, the next load would
    // return at once and the stored entry would not be seen.
    EXPECT_FALSE(config().isLoaded());
    runSync(config().load());
    EXPECT_TRUE(config().enabled());
}

TEST_F(AiConfigTest, MaskedKey)
{
    // Up to ten characters nothing of the key is shown. From eleven on, the first six and the last
    // four remain: "sk-abcd1234" has eleven and becomes "sk-abc…1234". An empty key stays empty,
    // so it does not look like a stored one.
    const struct {
        QString key;
        QString masked;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("k"), QStringLiteral("••••")},
        {QStringLiteral("0123456789"), QStringLiteral("••••")},
        {QStringLiteral("sk-abcd1234"), QStringLiteral("sk-abc…1234")},
        {QStringLiteral("sk-9d2c41e7b03a4f58a6c1"), QStringLiteral("sk-9d2…a6c1")},
    };
    for (const auto& c : cases) {
        runSync(config().setApiKey(c.key));
        EXPECT_EQ(config().maskedKey(), c.masked) << c.key.toStdString();
    }
}

}  // namespace ai_test
