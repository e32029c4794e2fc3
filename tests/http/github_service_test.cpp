/*
 * Checks how GitHubService turns the contributors reply into a list of handles, using a local
 * server in place of the API host. Each test passes a scripted reply to ask(), which queues it for
 * one GET and returns an error beside the list. The host is a global setting, so SetUp saves it
 * and TearDown puts it back.
 */
#include "common/qt_print.h"

#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/github_service.h"
#include "http/kvu_hosts.h"
#include "run_sync.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace {

const QString kApi = QStringLiteral("api.github.test");
const QString kPath = QStringLiteral("/repos/Velkaro/Velkaro/contributors");

class GitHubServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        saved = KvuHosts::codeHostApiHost();
        KvuHosts::setCodeHostApiHost(kApi);
    }
    void TearDown() override { KvuHosts::setCodeHostApiHost(saved); }

    // The reply must be queued before the service asks. Each call gets a fresh client, made after
    // SetUp has mapped the hosts.
    Tuple<std::exception_ptr, QStringList> ask(ScriptedReply reply)
    {
        server.enqueue(kApi, "GET", kPath, std::move(reply));
        HttpClient client;
        return runSync(service.getContributors(client));
    }

    TestServer server{{kApi}};
    GitHubService service;
    QString saved;
};

} // namespace

TEST_F(GitHubServiceTest, HandlesInTheAnswersOrder)
{
    // Entries without a textual login are skipped one by one: an object lacking it, a bare string
    // and a null login leave the two good handles in order.
    const auto result = ask(ScriptedReply::json(
        R"([{"login":"mei-lan","id":1},{"id":2},{"login":"zhou-qi"},"odd",{"login":null}])"));
    EXPECT_FALSE(result.item1);
    EXPECT_EQ(result.item2, (QStringList{QStringLiteral("mei-lan"), QStringLiteral("zhou-qi")}));

    const RecordedRequest& sent = server.requests().last();
    EXPECT_EQ(sent.header("Accept"), QByteArray("application/vnd.github+json"));
    EXPECT_EQ(sent.header("X-GitHub-Api-Version"), QByteArray("2022-11-28"));
    EXPECT_FALSE(sent.header("Authorization"));
}

TEST_F(GitHubServiceTest, NothingUsableGivesTheBuiltInList)
{
    const QStringList builtIn = GitHubService::builtInContributors();
    ASSERT_EQ(builtIn.size(), 8);

    // An empty list is not an error, yet it still yields the built-in names.
    const auto empty = ask(ScriptedReply::json("[]"));
    EXPECT_FALSE(empty.item1);
    EXPECT_EQ(empty.item2, builtIn);

    struct Row {
        const char* name;
        ScriptedReply reply;
    };
    // These replies give both at once, an error for the caller to show and the built-in list to
    // use.
    const Row failing[] = {
        {"rate limit", ScriptedReply::json(R"({"message":"API rate limit exceeded"})", 403)},
        {"not a list", ScriptedReply::json(R"({"message":"Moved"})")},
        {"not JSON", ScriptedReply::text("oops")},
        {"redirect", ScriptedReply::redirect("https://api.github.test/repositories/1/contributors", 301)},
    };
    for (const Row& row : failing) {
        SCOPED_TRACE(row.name);
        const auto result = ask(row.reply);
        ASSERT_TRUE(result.item1);
        EXPECT_TRUE(shortErrorText(result.item1).startsWith(QStringLiteral("GitHub contributors 接口："))) << shortErrorText(result.item1).toStdString();
        EXPECT_EQ(result.item2, builtIn);
    }
}
