// The automatic model choice: ranking and reasons as a table, resolving against the fake
// service, the model-error test, freshness on the installed clock, and healing a request whose
// model the service no longer knows.

#include "ai_test_support.h"
#include "fake_chat_service.h"

#include "database/memory_secure_store.h"
#include "mod/ai/ai_config.h"
#include "mod/ai/deepseek.h"
#include "mod/ai/model_resolver.h"
#include "run_sync.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace ai_test {

namespace {

// The fake service and the stored settings share this key, so requests pass the 401 check unless a
// test replaces it.
const QString kResolverApiKey = QStringLiteral("sk-fake-3e7a90c1d2b44f6e8a05");

// One request as the AI features make it: a fresh client from the current settings.
QCoro::Task<QString> askOnce()
{
    AiConfig& config = AiConfig::instance();
    // The model is read anew on each call. Healing depends on this: its second call must send the
    // name that resolving has just stored, not the one that failed.
    DeepSeekClient client(config.apiKey(), config.effectiveBaseUrl(), config.model());
    QCoro::Task<QString> asking = client.chat(QStringLiteral("s"), std::nullopt, QStringLiteral("u"), 0.1);
    const QString reply = co_await std::move(asking);
    co_return reply;
}

QCoro::Task<QString> askHealing()
{
    // Healing may have to send the request twice, and a coroutine task runs once, so it gets a
    // function that makes a new task per attempt.
    std::function<QCoro::Task<QString>()> call = [] { return askOnce(); };
    QCoro::Task<QString> healing = ModelResolver::withModelHealing<QString>(std::move(call));
    const QString reply = co_await std::move(healing);
    co_return reply;
}

QString modelOf(const RecordedRequest& request)
{
    const Json body = Json::parse(request.body.toStdString());
    return toQString(body.value("model", std::string()));
}

// Runs the settings, the resolver and the client against a live fake service, with a memory store
// the test can inspect. Tests that ask directly call config().load() after changing the store, so
// the request uses the changed settings.
class ModelResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.start());
        // lastReason and the AiConfig singleton outlive a test, so both are cleared here and again
        // in TearDown; otherwise a pick from one test could satisfy the next.
        ModelResolver::lastReason.clear();
        config().reset();
        store->set(QStringLiteral("ai_enabled"), QStringLiteral("true"));
        store->set(QStringLiteral("ai_api_key"), kResolverApiKey);
        store->set(QStringLiteral("ai_base_url"), fake.baseUrl());
        config().setSecureStore(store);
    }
    void TearDown() override
    {
        config().reset();
        ModelResolver::lastReason.clear();
    }

    static AiConfig& config() { return AiConfig::instance(); }

    // The requests in order, as "chat <model>" and "models".
    QStringList trail() const
    {
        QStringList out;
        for (const RecordedRequest& r : fake.requests()) {
            out << (r.path.endsWith(QStringLiteral("/models")) ? QStringLiteral("models")
                                                                : QStringLiteral("chat ") + modelOf(r));
        }
        return out;
    }

    // Declared first, so the stepped clock is in place before the service is built and goes after
    // it.
    SteppedTime time;
    FakeChatService fake{kResolverApiKey};
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
};

} // namespace

TEST(ModelResolverRules, RankingAndScores)
{
    // Ids are trimmed and deduplicated with case kept, so m-1 and M-1 both stay. Equal scores fall
    // back to character order, where capitals come first: B-1, a-1, b-1. allowExpensive brings
    // back expensive ids but not excluded ones, and an exclusion matches inside longer words, so
    // decoder-2 is dropped.
    const struct {
        const char* name;
        QStringList ids;
        bool allowExpensive;
        QStringList ranked;
    } cases[] = {
        {"expensive dropped", {"deepseek-chat", "deepseek-reasoner"}, false, {"deepseek-chat"}},
        {"alias beats versions", {"deepseek-v4-flash", "deepseek-v4-pro", "deepseek-flash"}, false,
         {"deepseek-flash", "deepseek-v4-flash"}},
        {"expensive allowed", {"deepseek-v4-pro"}, true, {"deepseek-v4-pro"}},
        {"expensive only", {"deepseek-v4-pro"}, false, {}},
        {"excluded either way", {"deepseek-v4-flash-vision-exp", "qwen-vl-max", "text-embedding-3", "whisper-asr"}, true, {}},
        {"trimmed and once", {" m-1 ", "m-1", "", "  ", "M-1"}, false, {"M-1", "m-1"}},
        {"equal scores by text", {"b-1", "a-1", "B-1"}, false, {"B-1", "a-1", "b-1"}},
        {"cheap beats plain of similar length", {"model-x1", "model-mini1"}, false, {"model-mini1", "model-x1"}},
        {"shorter beats longer", {"gpt-4o-2024", "gpt-4o"}, false, {"gpt-4o", "gpt-4o-2024"}},
        {"excluded by containment", {"vlm-7b", "decoder-2", "ocr", "explain-1"}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelResolver::rank(c.ids, c.allowExpensive), c.ranked);
    }
    // Lower scores rank first. The values fit the id's length, less 100 for an alias and less 20
    // for a cheap name: deepseek-flash has 14 characters, 14 - 100 - 20 = -106, while
    // deepseek-v4-pro gets its plain length, 15. Deepseek-CHAT at -107 shows that case does not
    // matter.
    EXPECT_EQ(ModelResolver::_score(QStringLiteral("deepseek-v4-flash")), -3);
    EXPECT_EQ(ModelResolver::_score(QStringLiteral("deepseek-v4-pro")), 15);
    EXPECT_EQ(ModelResolver::_score(QStringLiteral("deepseek-flash")), -106);
    EXPECT_EQ(ModelResolver::_score(QStringLiteral("Deepseek-CHAT")), -107);
    EXPECT_EQ(ModelResolver::explain(QStringLiteral("deepseek-chat")),
              QStringLiteral("这是官方别名，会一直指向最新模型，便宜档"));
    // The two parts of the reason are independent: deepseek is an alias without a cheap word,
    // glm-4-flash the reverse, and glm-4 has neither and gets the list-order text.
    EXPECT_EQ(ModelResolver::explain(QStringLiteral("deepseek")), QStringLiteral("这是官方别名，会一直指向最新模型"));
    EXPECT_EQ(ModelResolver::explain(QStringLiteral("glm-4-flash")), QStringLiteral("便宜档"));
    EXPECT_EQ(ModelResolver::explain(QStringLiteral("glm-4")), QStringLiteral("按可用列表顺序选择"));
}

TEST(ModelResolverRules, ModelErrors)
{
    // Healing depends on this reading of the message text. Neither Not Found nor the word model is
    // enough alone, since a match costs a model listing and possibly a second request.
    const struct {
        QString message;
        bool modelError;
    } cases[] = {
        {QStringLiteral("请求被拒绝（400）：Model Not Exist"), true},
        {QStringLiteral("接口返回 404：The model `x` does not exist"), true},
        {QStringLiteral("请求被拒绝（400）：model_not_found"), true},
        {QStringLiteral("请求被拒绝（400）：该模型已下线"), true},
        {QStringLiteral("请求被拒绝（400）：模型名称无效"), true},
        {QStringLiteral("API key 无效或已失效（401）"), false},
        {QStringLiteral("请求被拒绝（400）：Not Found"), false},
        {QStringLiteral("请求被拒绝（400）：model is overloaded"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelResolver::looksLikeModelError(c.message), c.modelError) << c.message.toStdString();
    }
}

TEST(ModelResolverRules, FreshnessOnTheInstalledClock)
{
    SteppedTime time;
    const DateTime now = Clock::now();
    EXPECT_FALSE(ModelResolver::isFresh(std::nullopt));
    // The limit is seven days, exclusive: 6 * 24 + 23 = 167 hours is fresh, 168 is not. A time in
    // the future counts as fresh; no time at all does not.
    EXPECT_TRUE(ModelResolver::isFresh(now - std::chrono::hours(6 * 24 + 23)));
    EXPECT_FALSE(ModelResolver::isFresh(now - std::chrono::hours(7 * 24)));
    EXPECT_TRUE(ModelResolver::isFresh(now + std::chrono::hours(1)));
    EXPECT_TRUE(ModelResolver::isFresh(now));
}

TEST_F(ModelResolverTest, ResolvingAgainstTheService)
{
    const struct {
        const char* name;
        QStringList models;
        QString picked;
        QString reason;
    } cases[] = {
        {"alias and cheap", {"deepseek-chat", "deepseek-reasoner"}, "deepseek-chat",
         "这是官方别名，会一直指向最新模型，便宜档"},
        {"alias first", {"deepseek-v4-flash", "deepseek-v4-pro", "deepseek-flash"}, "deepseek-flash",
         "这是官方别名，会一直指向最新模型，便宜档"},
        {"only expensive", {"deepseek-v4-pro"}, "deepseek-v4-pro", "便宜档都不可用，暂时用了 deepseek-v4-pro"},
        {"versioned plain", {"glm-4", "glm-4-0520"}, "glm-4", "按可用列表顺序选择"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.setModels(c.models);
        // Cases share one config, so the revision is taken per case and its growth is compared,
        // not its value.
        const int revision = config().revision();
        EXPECT_EQ(runSync(ModelResolver::resolve()), c.picked);
        EXPECT_EQ(ModelResolver::lastReason, c.reason);
        EXPECT_EQ(config().resolvedModel(), c.picked);
        EXPECT_EQ(store->peek(QStringLiteral("ai_resolved_model")), c.picked);
        EXPECT_EQ(config().availableModels(), c.models);
        // Exact equality works because the stepped clock holds still until a test advances it.
        EXPECT_EQ(config().modelListAt(), Clock::now());
        EXPECT_GE(config().revision(), revision + 3);
    }
}

TEST_F(ModelResolverTest, NothingUsableCachesTheListButPicksNothing)
{
    // The one id on offer is excluded from ranking, so there is no pick. The earlier stored pick
    // has to survive that, and the list is still cached.
    fake.setModels({QStringLiteral("deepseek-v4-flash-vision-exp")});
    store->set(QStringLiteral("ai_resolved_model"), QStringLiteral("deepseek-flash"));
    EXPECT_EQ(runSync(ModelResolver::resolve()), QString());
    EXPECT_EQ(config().availableModels(), QStringList{QStringLiteral("deepseek-v4-flash-vision-exp")});
    EXPECT_EQ(config().resolvedModel(), QStringLiteral("deepseek-flash"));
    EXPECT_EQ(ModelResolver::lastReason, QString());

    // An empty list is not cached.
    fake.setModels({});
    EXPECT_EQ(runSync(ModelResolver::resolve()), QString());
    EXPECT_EQ(config().availableModels(), QStringList{QStringLiteral("deepseek-v4-flash-vision-exp")});
}

TEST_F(ModelResolverTest, AModelChosenByHandIsKeptAndTheListRefreshed)
{
    store->set(QStringLiteral("ai_model"), QStringLiteral("deepseek-v4-pro"));
    // The clock goes from 9:00 to 10:00, so the list time checked below must come from this
    // refresh.
    time.timers.advance(1h);
    EXPECT_EQ(runSync(ModelResolver::resolve()), QStringLiteral("deepseek-v4-pro"));
    EXPECT_EQ(config().availableModels(), fake.models());
    EXPECT_EQ(config().modelListAt(), DateTime::local(2026, 3, 2, 10, 0));
    EXPECT_EQ(config().resolvedModel(), QString());
    EXPECT_FALSE(store->contains(QStringLiteral("ai_resolved_model")));
    EXPECT_EQ(ModelResolver::lastReason, QString());
}

TEST_F(ModelResolverTest, ServiceFailuresGiveNoChoice)
{
    // A wrong key: the service answers 401.
    store->set(QStringLiteral("ai_api_key"), QStringLiteral("sk-not-the-right-one"));
    EXPECT_EQ(runSync(ModelResolver::resolve()), QString());
    EXPECT_EQ(config().availableModels(), QStringList());

    fake.enqueueModels(FakeChatService::error(503, QStringLiteral("busy")));
    EXPECT_EQ(runSync(ModelResolver::resolve()), QString());

    runSync(config().clearApiKey());
    // Counted after the earlier calls, so an unchanged number means this last resolve sent
    // nothing.
    const qsizetype sent = fake.requests().size();
    EXPECT_EQ(runSync(ModelResolver::resolve()), QString());
    EXPECT_EQ(fake.requests().size(), sent) << "nothing is asked without a key";
}

TEST_F(ModelResolverTest, HealingResolvesAndRepeatsWithTheNewModel)
{
    // The stored model is not in the list, so the first chat gets Model Not Exist. Resolving drops
    // the expensive deepseek-v4-pro although it comes first, stores deepseek-flash, and the
    // repeated chat gets the default completion.
    store->set(QStringLiteral("ai_resolved_model"), QStringLiteral("deepseek-v3-old"));
    fake.setModels({QStringLiteral("deepseek-v4-pro"), QStringLiteral("deepseek-flash")});
    runSync(config().load());
    EXPECT_EQ(runSync(askHealing()), QStringLiteral("好的"));
    EXPECT_EQ(trail(), (QStringList{"chat deepseek-v3-old", "models", "chat deepseek-flash"}));
    EXPECT_EQ(config().resolvedModel(), QStringLiteral("deepseek-flash"));
}

TEST_F(ModelResolverTest, HealingLeavesOtherFailuresAlone)
{
    store->set(QStringLiteral("ai_api_key"), QStringLiteral("sk-not-the-right-one"));
    runSync(config().load());
    // Stays null when nothing is thrown; otherwise it keeps the exception alive past the catch
    // block. A 401 is no model error, so the trail ends after one request.
    std::exception_ptr failure;
    try {
        runSync(askHealing());
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_EQ(describeFailure(failure), QStringLiteral("AiException: API key 无效或已失效（401）"));
    EXPECT_EQ(trail().size(), 1);
}

TEST_F(ModelResolverTest, ASecondFailurePassesOn)
{
    runSync(config().load());
    // The handler refuses every chat, even for listed models, while the model list still works.
    // Resolving picks deepseek-flash again, the repeat fails too, and that second failure reaches
    // the caller without a third attempt.
    fake.setChatHandler([](const FakeChatService::ChatCall& call) -> std::optional<ScriptedReply> {
        return FakeChatService::error(400, QStringLiteral("Model Not Exist: ") + call.model);
    });
    std::exception_ptr failure;
    try {
        runSync(askHealing());
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_EQ(describeFailure(failure), QStringLiteral("AiException: 请求被拒绝（400）：Model Not Exist: deepseek-flash"));
    EXPECT_EQ(trail(), (QStringList{"chat deepseek-flash", "models", "chat deepseek-flash"}));
}

TEST_F(ModelResolverTest, AModelChosenByHandIsRepeatedOnce)
{
    // Resolving returns a hand-made choice unchanged, so the repeat sends the same unknown name
    // and fails again. The choice itself must not be replaced by a listed model.
    store->set(QStringLiteral("ai_model"), QStringLiteral("my-own-model"));
    runSync(config().load());
    std::exception_ptr failure;
    try {
        runSync(askHealing());
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_EQ(describeFailure(failure), QStringLiteral("AiException: 请求被拒绝（400）：Model Not Exist"));
    EXPECT_EQ(trail(), (QStringList{"chat my-own-model", "models", "chat my-own-model"}));
    EXPECT_EQ(config().chosenModel(), QStringLiteral("my-own-model"));
}

TEST_F(ModelResolverTest, HealingWithNoChoiceLetsTheFirstFailurePass)
{
    // Neither the stored model nor anything in the list is usable: resolving gives an empty name,
    // no second chat is sent, and the first error is passed on.
    store->set(QStringLiteral("ai_resolved_model"), QStringLiteral("gone"));
    fake.setModels({QStringLiteral("deepseek-v4-flash-vision-exp")});
    runSync(config().load());
    std::exception_ptr failure;
    try {
        runSync(askHealing());
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_EQ(describeFailure(failure), QStringLiteral("AiException: 请求被拒绝（400）：Model Not Exist"));
    EXPECT_EQ(trail(), (QStringList{"chat gone", "models"}));
}

}  // namespace ai_test
