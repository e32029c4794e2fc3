// The AI settings through a real keyring (a throw-away gnome-keyring, see
// tests/secure_store/run_with_keyring.sh): written by one process, read back by the next.

#include "common/test_support.h"
#include "database/keychain_secure_store.h"
#include "mod/ai/ai_config.h"
#include "run_sync.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(AiConfigKeyring, SettingsSurviveARestart)
{
    ScratchDir dir;
    const QString registry = dir.file(QStringLiteral("keys.json"));
    AiConfig& config = AiConfig::instance();
    config.reset();
    config.setSecureStore(std::make_shared<KeychainSecureStore>(QStringLiteral("MiravetAiTest"), registry));
    config.setStoreTimeout(20s);

    runSync(config.load());
    EXPECT_FALSE(config.enabled());
    EXPECT_EQ(config.model(), QStringLiteral("deepseek-flash"));

    runSync(config.setEnabled(true));
    runSync(config.setAutoSubtasks(false));
    runSync(config.setApiKey(QStringLiteral(" sk-keyring-5b1f0c9e7d2a4 ")));
    runSync(config.setBaseUrl(QStringLiteral("https://ai.example.test/v1")));
    runSync(config.setModel(QStringLiteral("deepseek-reasoner")));
    runSync(config.cacheResolvedModel(QStringLiteral("deepseek-flash")));
    runSync(config.cacheModelList({QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro")}));
    const std::optional<DateTime> fetched = config.modelListAt();

    // The next process: a new store on the same keyring.
    config.reset();
    config.setSecureStore(std::make_shared<KeychainSecureStore>(QStringLiteral("MiravetAiTest"), registry));
    config.setStoreTimeout(20s);
    runSync(config.load());
    EXPECT_TRUE(config.enabled());
    EXPECT_FALSE(config.autoSubtasks());
    EXPECT_EQ(config.apiKey(), QStringLiteral("sk-keyring-5b1f0c9e7d2a4"));
    EXPECT_TRUE(config.isReady());
    EXPECT_EQ(config.baseUrl(), QStringLiteral("https://ai.example.test/v1"));
    // The retired choice was moved on to its successor, which the cached list offers.
    EXPECT_EQ(config.chosenModel(), QStringLiteral("deepseek-v4-pro"));
    EXPECT_EQ(config.resolvedModel(), QStringLiteral("deepseek-flash"));
    EXPECT_EQ(config.availableModels(), (QStringList{QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro")}));
    ASSERT_TRUE(fetched);
    // Stored to the millisecond.
    EXPECT_EQ(config.modelListAt()->toIso8601String(), fetched->toIso8601String());

    // Cleared keys stay as empty entries.
    runSync(config.clearApiKey());
    KeychainSecureStore again(QStringLiteral("MiravetAiTest"), registry);
    EXPECT_EQ(runSync(again.read(QStringLiteral("ai_api_key"))), QString());
    EXPECT_EQ(runSync(again.read(QStringLiteral("ai_model"))), QStringLiteral("deepseek-v4-pro"));
    config.reset();
}
