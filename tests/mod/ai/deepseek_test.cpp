// The chat-completions client against a fake OpenAI-compatible service: every failure sentence,
// the request as it goes over the wire, redirects, time-outs on stepped time, and the key never
// leaving the authorization header. The reply parsers as tables.

#include "ai_test_support.h"
#include "common/refused_port.h"
#include "common/test_support.h"
#include "fake_chat_service.h"

#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "mod/ai/ai_image.h"
#include "mod/ai/deepseek.h"
#include "resident_memory.h"
#include "run_sync.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <iostream>

using namespace std::chrono_literals;

namespace ai_test {

namespace {

// The leak test looks for this key and for its last 12 characters, so the tail has to be
// distinctive enough not to turn up in ordinary log text.
const QString kClientApiKey = QStringLiteral("sk-fake-9d2c41e7b03a4f58a6c1");
// The fake service is built with the other key, so a row that puts this one in `Env::key` is
// answered with 401 without queuing a reply.
const QString kWrongKey = QStringLiteral("sk-wrong-5e8f1a2b3c4d5e6f7a8b");

// Picks the wrapper coroutine that `runRow` starts. Each wrapper turns its result into text, so
// one table can hold rows for all three calls.
enum class Call { Chat, ChatJson, Models };

// The state one row works on. Both tests that walk the table build a new one for each row, so
// queued replies, recorded requests and a changed key cannot reach the next row.
struct Env {
    FakeChatService fake{kClientApiKey};
    QString key = kClientApiKey;
    QString base;
    // A second server, for redirects that leave the service.
    std::unique_ptr<TestServer> other;
    // A port where connections are refused.
    RefusedPort refused;
    // Initialised from `refused`, so it must stay declared after it: members are initialised in
    // the order of their declaration.
    quint16 closedPort = refused.port();
};

// One case of the table, filled by position, so the order of the fields matters. A row that leaves
// out `step` gets zero, and then `runRow` does not move the clock.
struct Row {
    const char* name;
    Call call;
    // Runs after `Env::base` has the fake's address and before the client is built, so a row can
    // queue replies or replace the key or the base address and the client will see it.
    std::function<void(Env&)> arrange;
    // "= value" for a result, else the failure as describeFailure gives it; a final "*" asks
    // only for the beginning. "{port}" stands for the closed port.
    QString expected;
    // Stepped time after the request reached the service; the call must still be running one
    // millisecond before.
    std::chrono::milliseconds step{0};
};

// Gives a reply whose body stops after `after` bytes, so that the time-out hits the wait for the
// body and not the wait for the head. The default of 10 is shorter than the JSON bodies the rows
// pass in.
ScriptedReply stalledBody(ScriptedReply reply, qsizetype after = 10)
{
    reply.stallAfterBodyBytes = after;
    return reply;
}

ScriptedReply delayed(ScriptedReply reply)
{
    // An hour outlasts both limits in the table, 60 s for a chat and 20 s for the model list, so
    // the time-out comes first.
    reply.delay = 1h;
    return reply;
}

QByteArray gbk(const QString& text)
{
    // GB18030 contains GBK, so its bytes also fit the replies labelled `charset=gbk`. It is not
    // one of Qt's built-in encodings, so the encoder depends on a Qt that has ICU.
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// The cases shared by the outcome test and the key-leak test, so a row added here is checked by
// both. The lambdas capture nothing and work only on the `Env` they are given.
const QList<Row>& rows()
{
    // Static because a reference to it is returned. A row that queues nothing, or whose queue is
    // used up, gets the fake's standing answer: "好的" for a chat, and the two model names for the
    // list. That is why a redirect row queues just the redirect.
    static const QList<Row> table{
        {"no key: chat", Call::Chat, [](Env& e) { e.key.clear(); },
         QStringLiteral("AiException: 还没有填 API key（设置 → AI 智能助手）")},
        {"no key: model list", Call::Models, [](Env& e) { e.key.clear(); },
         QStringLiteral("AiException: 还没有填 API key（设置 → AI 智能助手）")},
        {"reply returned untrimmed", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(FakeChatService::completion(QStringLiteral("  好的，记下了。\n"))); },
         QStringLiteral("=   好的，记下了。\n")},
        {"no choices", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(ScriptedReply::json(R"({"choices": []})")); },
         QStringLiteral("AiException: 接口没有返回结果")},
        {"choices not a list", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(ScriptedReply::json(R"({"choices": {"0": {}}})")); },
         QStringLiteral("AiException: 接口没有返回结果")},
        {"blank content", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(FakeChatService::completion(QStringLiteral(" \n\t "))); },
         QStringLiteral("AiException: 模型返回了空内容")},
        {"content not a text", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(ScriptedReply::json(R"({"choices": [{"message": {"content": 42}}]})")); },
         QStringLiteral("AiException: 模型返回了空内容")},
        {"a JSON list", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(ScriptedReply::json(R"([{"choices": []}])")); },
         QStringLiteral("AiException: 接口返回了意外内容")},
        {"400 with error.message", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(FakeChatService::error(400, QStringLiteral("Model Not Exist"))); },
         QStringLiteral("AiException: 请求被拒绝（400）：Model Not Exist")},
        {"400 without a body", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(ScriptedReply::text("", "text/plain", 400)); },
         QStringLiteral("AiException: 请求被拒绝（400）")},
        {"402 with error.message", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(FakeChatService::error(402, QStringLiteral("Insufficient Balance"))); },
         QStringLiteral("AiException: 账户余额不足（402）：Insufficient Balance")},
        {"401 with a body is bare", Call::Chat, [](Env& e) { e.key = kWrongKey; },
         QStringLiteral("AiException: API key 无效或已失效（401）")},
        {"401 on the model list", Call::Models, [](Env& e) { e.key = kWrongKey; },
         QStringLiteral("AiException: API key 无效或已失效（401）")},
        {"429", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(FakeChatService::error(429, QStringLiteral("Rate Limit Reached"))); },
         QStringLiteral("AiException: 请求太频繁或超出限额（429），等一会儿再试")},
        {"500", Call::Chat, [](Env& e) { e.fake.enqueueChat(FakeChatService::error(500, QStringLiteral("boom"))); },
         QStringLiteral("AiException: 模型服务暂时不可用（500），稍后再试")},
        {"502", Call::Models, [](Env& e) { e.fake.enqueueModels(FakeChatService::error(502, QStringLiteral("boom"))); },
         QStringLiteral("AiException: 模型服务暂时不可用（502），稍后再试")},
        {"503", Call::Chat, [](Env& e) { e.fake.enqueueChat(FakeChatService::error(503, QStringLiteral("busy"))); },
         QStringLiteral("AiException: 模型服务暂时不可用（503），稍后再试")},
        {"501 is not one of them", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(FakeChatService::error(501, QStringLiteral("Not Implemented"))); },
         QStringLiteral("AiException: 接口返回 501：Not Implemented")},
        {"error as text", Call::Models,
         [](Env& e) { e.fake.enqueueModels(ScriptedReply::json(R"({"error": "no such route"})", 404)); },
         QStringLiteral("AiException: 接口返回 404：no such route")},
        {"502 with a GBK page", Call::Chat,
         [](Env& e) {
             // The sentence for 502 takes nothing from the body, so a page that is not UTF-8 must
             // not change the outcome.
             e.fake.enqueueChat(ScriptedReply::text(gbk(QStringLiteral("<html><body>网关错误：上游服务无响应</body></html>")),
                                                    "text/html; charset=gbk", 502));
         },
         QStringLiteral("AiException: 模型服务暂时不可用（502），稍后再试")},
        {"418 with a GBK error object", Call::Chat,
         [](Env& e) {
             // An error body is decoded leniently: the two characters are four GBK bytes, and the
             // expected sentence has one U+FFFD for each. A 200 body with the same kind of bytes
             // fails as a FormatException instead, as a later row shows.
             e.fake.enqueueChat(ScriptedReply::json(gbk(QStringLiteral(R"({"error": {"message": "茶壶"}})")), 418));
         },
         QStringLiteral("AiException: 接口返回 418：\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"refused port: chat", Call::Chat,
         [](Env& e) { e.base = QStringLiteral("http://127.0.0.1:") + QString::number(e.closedPort) + QStringLiteral("/v1"); },
         QStringLiteral("AiException: 连不上模型服务：对方拒绝了连接，服务可能没开或端口不对")},
        {"refused port: model list", Call::Models,
         [](Env& e) { e.base = QStringLiteral("http://127.0.0.1:") + QString::number(e.closedPort) + QStringLiteral("/v1"); },
         QStringLiteral("AiException: 连不上模型服务：对方拒绝了连接，服务可能没开或端口不对")},
        {"chat time-out", Call::Chat, [](Env& e) { e.fake.enqueueChat(delayed(FakeChatService::completion("好"))); },
         QStringLiteral("AiException: 请求超时，检查网络后重试"), 60s},
        {"model-list time-out", Call::Models,
         [](Env& e) { e.fake.enqueueModels(delayed(FakeChatService::modelList({QStringLiteral("a")}))); },
         QStringLiteral("AiException: 拉取模型列表超时，检查网络后重试"), 20s},
        {"stalled body: chat", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(stalledBody(FakeChatService::completion(QStringLiteral("好的")))); },
         QStringLiteral("AiException: 请求超时，检查网络后重试"), 60s},
        {"stalled body: model list", Call::Models,
         [](Env& e) { e.fake.enqueueModels(stalledBody(FakeChatService::modelList({QStringLiteral("a")}))); },
         QStringLiteral("AiException: 拉取模型列表超时，检查网络后重试"), 20s},
        {"untrusted certificate: chat", Call::Chat,
         [](Env&) { HttpClient::setDefaultSslConfiguration(std::nullopt); },
         QStringLiteral("AiException: HTTPS 握手失败，检查网络环境")},
        {"untrusted certificate: model list passes on", Call::Models,
         [](Env&) { HttpClient::setDefaultSslConfiguration(std::nullopt); },
         QStringLiteral("HandshakeException: Handshake error in client (*")},
        {"dropped connection passes on", Call::Chat,
         [](Env& e) {
             // The network layer sends a request once more when the connection closed unanswered.
             ScriptedReply drop;
             drop.closeWithoutReply = true;
             e.fake.enqueueChat(drop);
             // Queued twice to cover the repeat. With a single drop the second attempt would get
             // the fake's standing answer and the row would end in a result.
             e.fake.enqueueChat(drop);
         },
         QStringLiteral("HttpException: Connection closed before full header was received*")},
        {"200 body not JSON", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(ScriptedReply::text("<html>维护中</html>", "text/html; charset=utf-8")); },
         QStringLiteral("FormatException: [json.exception.parse_error.101] parse error at line 1, column 1: "
                        "syntax error while parsing value - invalid literal; last read: '<'")},
        {"200 body not UTF-8", Call::Chat,
         [](Env& e) {
             // The JSON around the text is plain ASCII and would parse; the GBK bytes inside the
             // string are what must make the whole reply fail.
             e.fake.enqueueChat(ScriptedReply::json(gbk(QStringLiteral(R"({"choices": [{"message": {"content": "好的"}}]})"))));
         },
         QStringLiteral("FormatException: Invalid UTF-8 byte in response body")},
        {"model list not UTF-8", Call::Models,
         [](Env& e) { e.fake.enqueueModels(ScriptedReply::json(gbk(QStringLiteral(R"({"data": ["模型"]})")))); },
         QStringLiteral("FormatException: Invalid UTF-8 byte in response body")},
        {"model list", Call::Models, [](Env&) {}, QStringLiteral("= deepseek-flash,deepseek-v4-pro")},
        {"JSON mode: fenced reply", Call::ChatJson,
         [](Env& e) {
             // The object sits in a fence after some prose and has a space after its colon. The
             // expected text has no space because `chatJsonText` writes the parsed object out
             // again in compact form.
             e.fake.enqueueChat(FakeChatService::completion(QStringLiteral("好的：\n```json\n{\"title\": \"交作业\"}\n```")));
         },
         QStringLiteral(R"(= {"title":"交作业"})")},
        {"JSON mode: a list only", Call::ChatJson,
         [](Env& e) { e.fake.enqueueChat(FakeChatService::completion(QStringLiteral("[1,\n 2]"))); },
         QStringLiteral("AiException: 模型返回的不是合法 JSON：[1, 2]")},
        {"same-origin 307 is followed", Call::Chat,
         [](Env& e) { e.fake.enqueueChat(ScriptedReply::redirect("/v1/chat/completions?region=2", 307)); },
         QStringLiteral("= 好的")},
        {"same-origin 308 on the model list is followed", Call::Models,
         [](Env& e) { e.fake.enqueueModels(ScriptedReply::redirect("https://ai.fake.test/v1/models?page=2", 308)); },
         QStringLiteral("= deepseek-flash,deepseek-v4-pro")},
        {"302 to another server", Call::Chat,
         [](Env& e) {
             // Kept in the `Env` so that it is still there after the call, when the outcome test
             // checks that it received no request.
             e.other = std::make_unique<TestServer>(QStringList{});
             ASSERT_TRUE(e.other->start());
             // Built after `start()`, because the address needs the second server's port. It
             // differs from the service in scheme, host and port, so the client must report the
             // 302 and not follow it.
             e.fake.enqueueChat(ScriptedReply::redirect(
                 "http://127.0.0.1:" + QByteArray::number(e.other->httpPort()) + "/v1/chat/completions", 302));
         },
         QStringLiteral("AiException: 接口返回 302")},
        {"301 to plain http on the same host", Call::Models,
         [](Env& e) { e.fake.enqueueModels(ScriptedReply::redirect("http://ai.fake.test/v1/models", 301)); },
         QStringLiteral("AiException: 接口返回 301")},
        {"a service echoing the key in its error", Call::Chat,
         [](Env& e) {
             // Echoes the key the client was given, after the word Bearer. The expected sentence
             // keeps that word and masks only the key.
             e.fake.enqueueChat(FakeChatService::error(400, QStringLiteral("bad header Authorization: Bearer ") + e.key));
         },
         QStringLiteral("AiException: 请求被拒绝（400）：bad header Authorization: Bearer <已隐藏>")},
        {"the key alone and another bearer token in an error", Call::Models,
         [](Env& e) {
             // Two forms of masking in one message: the client's own key with no Bearer before it,
             // and a token the client has never seen, recognised by the lower-case "bearer" in
             // front. The second token holds a dot, which must not end the masking early.
             e.fake.enqueueModels(FakeChatService::error(
                 404, QStringLiteral("no route for ") + e.key + QStringLiteral(", upstream said bearer tok-77aa.bb")));
         },
         QStringLiteral("AiException: 接口返回 404：no route for <已隐藏>, upstream said bearer <已隐藏>")},
        {"a reply that streams without end: chat", Call::Chat,
         [](Env& e) {
             // The JSON string is opened and never closed, so the reply cannot end as a valid
             // document; the size limit ends the call. 4194304 bytes are 4 * 1024 * 1024.
             e.fake.enqueueChat(ScriptedReply::endless("application/json", R"({"choices":[{"message":{"content":")"));
         },
         QStringLiteral("FormatException: Response body exceeds 4194304 bytes, uri = https://ai.fake.test/v1/chat/completions")},
        {"a reply that streams without end: model list", Call::Models,
         [](Env& e) { e.fake.enqueueModels(ScriptedReply::endless("application/json", R"({"data":[")")); },
         QStringLiteral("FormatException: Response body exceeds 4194304 bytes, uri = https://ai.fake.test/v1/models")},
        {"redirects without end", Call::Models,
         [](Env& e) {
             // Each reply points back to the same path. If the client followed all ten, the next
             // request would get the normal model list and the row would fail, so this shows that
             // it gives up by the tenth at the latest.
             for (int i = 0; i < 10; ++i)
                 e.fake.enqueueModels(ScriptedReply::redirect("/v1/models", 307));
         },
         QStringLiteral("AiException: 接口返回 307")},
    };
    return table;
}

// Takes the client by value: the coroutine's frame then owns a copy, and a call still running when
// `runRow` returns does not refer to that function's local client.
QCoro::Task<QString> chatText(DeepSeekClient client)
{
    // The second argument is the optional time limit. With none given the client's own applies,
    // which the time-out rows expect to be 60 s.
    QCoro::Task<QString> asking =
        client.chat(QStringLiteral("你是测试助手。"), std::nullopt, QStringLiteral("你好"), 0.2);
    const QString reply = co_await std::move(asking);
    co_return reply;
}

QCoro::Task<QString> chatJsonText(DeepSeekClient client)
{
    QCoro::Task<Json> asking = client.chatJson(QStringLiteral("你是测试助手。"), QStringLiteral("你好"), 0.1);
    const Json reply = co_await std::move(asking);
    // `dump()` without arguments gives the compact form, so the rows compare text without
    // depending on the spacing of the reply.
    co_return toQString(reply.dump());
}

// Joins the ids with commas and no spaces, in the order the client returns them; an empty list
// would show as "= " with nothing after it.
QCoro::Task<QString> modelsText(DeepSeekClient client)
{
    QCoro::Task<QStringList> listing = client.listModels();
    const QStringList ids = co_await std::move(listing);
    co_return ids.join(QLatin1Char(','));
}

// Runs one row on stepped time and gives its outcome in the row's terms.
QString runRow(const Row& row, Env& env)
{
    // Declared first, so that the manual clock and timers are installed before the client exists
    // and are removed only after the other locals are gone.
    SteppedTime time;
    // Set before `arrange`, because the refused-port rows overwrite it with an address of their
    // own.
    env.base = env.fake.baseUrl();
    row.arrange(env);
    // Built after `arrange`, since rows change the key and the base address that are passed in
    // here.
    const DeepSeekClient client(env.key, env.base, QStringLiteral("deepseek-flash"));
    std::shared_ptr<Outcome<QString>> out;
    // The task runs at once up to its first real wait, so a call that fails early, such as one
    // without a key, may already be done when `start` returns.
    switch (row.call) {
    case Call::Chat: out = start(chatText(client)); break;
    case Call::ChatJson: out = start(chatJsonText(client)); break;
    case Call::Models: out = start(modelsText(client)); break;
    }
    // Rows without a step leave the manual clock standing still, so a limit kept on it cannot run
    // out while they wait for real network traffic.
    if (row.step > 0ms) {
        // Stepping earlier could expire the wait for the connection and not the one the row is
        // about. This is an EXPECT because ASSERT needs a function that returns void.
        EXPECT_TRUE(spinUntil([&] { return !env.fake.requests().isEmpty(); }));
        // Each wait of the exchange (its opening, the reply's head, its body) has the step as its
        // own limit, from when it begins; what the service sent at once (a head, the first bytes)
        // may arrive only after the clock was stepped, and begin a wait then. So every wait is
        // stepped to its own end: the call ends exactly there, and not a millisecond before.
        const auto waiting = [&] {
            // A timer counts only when it lies ahead of the clock. One that is already due leaves
            // no time to step, and the advance of `left - 1ms` below would then go backwards.
            const std::optional<std::chrono::microseconds> due = time.timers.nextDue();
            return due && *due > time.clock.sinceBoot();
        };
        bool first = true;
        // Each turn handles one wait. The loop ends when the call is done, or when `spinUntil`
        // gives up because neither an end nor a new timer appeared; the check after the loop
        // reports that case.
        while (spinUntil([&] { return out->done || waiting(); }) && !out->done) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*time.timers.nextDue() -
                                                                                   time.clock.sinceBoot());
            // Only the first wait must have the full step left, as the clock has not moved since
            // it began. A later one may have less: if the head arrives at 59.999 s, the body's
            // limit is 119.999 s, and after the last millisecond of the first wait 59.999 s
            // remain.
            if (first) {
                EXPECT_EQ(left, row.step) << "the first wait's limit";
                first = false;
            }
            EXPECT_LE(left, row.step);
            // Stops one millisecond short of the limit: with 60 s left the clock moves by 59.999
            // s, and the call must still be running.
            time.timers.advance(left - 1ms);
            // Moving the clock does not by itself deliver events. These 20 ms of real time give a
            // call that ended too early the chance to show it before the next check.
            spinFor(20ms);
            EXPECT_FALSE(out->done) << "ended before its time-out";
            // Reaches the limit exactly. The failure then travels through the event loop, and the
            // `spinUntil` in the loop's condition picks it up.
            time.timers.advance(1ms);
        }
    }
    // A reply without end streams its 4 MiB over TLS before it fails: on a loaded machine, or in
    // the sanitizer tree, that takes far longer than any other row.
    EXPECT_TRUE(spinUntil([&] { return out->done; }));
    // Neither value nor error is set yet, so the line below must not be reached. The text returned
    // matches no row, so the row fails with a readable reason.
    if (!out->done) {
        return QStringLiteral("(still running)");
    }
    // `collectInto` sets either the error or the value before it sets `done`, so without an error
    // the value can be read. The "= " keeps a reply that looks like a failure text apart from a
    // real failure.
    return out->error ? describeFailure(out->error) : QStringLiteral("= ") + *out->value;
}

// Compares an outcome with the row's expectation, in full or, with a final "*", by its beginning.
// The handshake row, for example, is compared up to and including the opening bracket, because the
// details after it are left open.
void expectOutcome(const Row& row, const Env& env, const QString& outcome)
{
    // Works on a copy, since the table is shared by both tests and must not change.
    QString expected = row.expected;
    expected.replace(QStringLiteral("{port}"), QString::number(env.closedPort));
    if (expected.endsWith(QLatin1Char('*'))) {
        EXPECT_TRUE(outcome.startsWith(expected.chopped(1))) << outcome.toStdString();
    } else {
        EXPECT_EQ(outcome, expected);
    }
}

} // namespace

TEST(DeepSeekClient, EveryOutcomeAgainstTheService)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        Env env;
        // The server must be up before `runRow`, which asks it for its base address. A failure
        // here ends the whole test, not just this row.
        ASSERT_TRUE(env.fake.start());
        const QString outcome = runRow(row, env);
        expectOutcome(row, env, outcome);
        // The rows without a key are recognised by their expected sentence, so rewording it in the
        // table means changing it here too, or this check silently stops applying.
        if (row.expected.contains(QStringLiteral("还没有填 API key"))) {
            EXPECT_TRUE(env.fake.requests().isEmpty()) << "nothing is sent without a key";
        }
        // Every attempt the client made went to the service with its key; nothing else did.
        for (const RecordedRequest& r : env.fake.requests()) {
            // Compares with the row's own key, which may be the wrong one. Requests repeated after
            // a redirect are in the list as well, so they are checked for the header too.
            EXPECT_EQ(r.header("authorization"), "Bearer " + env.key.toUtf8());
        }
        if (env.other) {
            EXPECT_TRUE(env.other->requests().isEmpty()) << "the second server was reached";
        }
    }
}

// Runs the whole table once more and gathers three kinds of text: what the diagnostic recorder
// received, what went to standard error, and the outcomes themselves. Only then does it search
// them for the keys, so a leak in any row is found.
TEST(DeepSeekClient, TheKeyNeverReachesALogStandardErrorOrAFailure)
{
    QStringList recorded;
    // The callback holds a reference to `recorded`, so it has to be uninstalled before that list
    // goes out of scope.
    DiagnosticRecorder::install([&recorded](const DiagnosticLogEvent& e) {
        // The text fields of the event go into the list, and missing optional ones become empty
        // strings. A field added to the event needs adding here to be searched.
        recorded << e.module << e.operation << (e.requestUri ? e.requestUri->toString() : QString())
                 << e.location.value_or(QString()) << e.message.value_or(QString())
                 << (e.error ? e.error->type + e.error->text : QString()) << e.stackTrace.value_or(QString());
    });
    QStringList outcomes;
    // From here until the capture is read back there must be no early return, or standard error
    // would stay captured and the recorder installed.
    testing::internal::CaptureStderr();
    for (const Row& row : rows()) {
        Env env;
        // Leaves the loop instead of asserting, so the clean-up below still runs; the count of
        // outcomes then reports the missing rows.
        if (!env.fake.start()) {
            break;
        }
        outcomes << runRow(row, env);
    }
    // Qt's own warnings go to standard error too.
    qWarning("AI client rows done: %d", int(outcomes.size()));
    const QString stderrText = QString::fromStdString(testing::internal::GetCapturedStderr());
    DiagnosticRecorder::install({});

    EXPECT_EQ(outcomes.size(), rows().size());
    EXPECT_TRUE(stderrText.contains(QStringLiteral("AI client rows done"))) << "standard error was not captured";
    // The same kind of check for the recorder: the redirect rows must have left an entry, so an
    // empty recording cannot pass.
    EXPECT_TRUE(recorded.join(QLatin1Char(' ')).contains(QStringLiteral("redirect"))) << "no redirect was recorded";
    // The last 12 characters are searched on their own too, so a key that was cut short or masked
    // only at its start still counts as a leak.
    for (const QString& secret : {kClientApiKey, kWrongKey, kClientApiKey.right(12), kWrongKey.right(12)}) {
        EXPECT_FALSE(stderrText.contains(secret)) << stderrText.toStdString();
        EXPECT_FALSE(recorded.join(QLatin1Char('\n')).contains(secret));
        EXPECT_FALSE(outcomes.join(QLatin1Char('\n')).contains(secret));
    }
}

// Measures how far resident memory grows while an endless reply is read, so that a body kept in
// several copies or read far past its limit shows up as a number.
TEST(DeepSeekClient, AReplyWithoutEndFailsWithinTheLimitOfItsMemory)
{
    FakeChatService fake{kClientApiKey};
    ASSERT_TRUE(fake.start());
    const DeepSeekClient client(kClientApiKey, fake.baseUrl(), QStringLiteral("deepseek-flash"));
    // A first chat brings in what any connection needs (the TLS library and its authorities).
    const std::shared_ptr<Outcome<QString>> first = start(chatText(client));
    // Must finish before the baseline is taken, or the one-time cost of the first connection would
    // count against the reply.
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
    fake.enqueueChat(ScriptedReply::endless("application/json", R"({"choices":[{"message":{"content":")"));
    // Tells whether the recorded peak could be set back. If not, the old peak may predate this
    // test, so the reading after the call uses the current size instead.
    const bool peakKept = ResidentMemory::resetPeak();
    // Taken after the warm-up and just before the call, so the difference covers only what happens
    // from here on.
    const qint64 before = ResidentMemory::statusKiB("VmRSS");
    const std::shared_ptr<Outcome<QString>> out = start(chatText(client));
    ASSERT_TRUE(spinUntil([&] { return out->done; }));
    const qint64 peak = ResidentMemory::statusKiB(peakKept ? "VmHWM" : "VmRSS");
    EXPECT_EQ(describeFailure(out->error),
              QStringLiteral("FormatException: Response body exceeds 4194304 bytes, uri = https://ai.fake.test/v1/chat/completions"));
    std::cout << "[ chat reply without end ] resident " << ResidentMemory::mib(before) << " MiB before, peak "
              << ResidentMemory::mib(peak) << " MiB" << std::endl;
    // The body held up to its limit of 4 MiB, and little besides.
    EXPECT_LT(peak - before, 10 * 1024);
}

// ---- the request on the wire -------------------------------------------------------------------

class DeepSeekRequestTest : public ::testing::Test {
protected:
    // A fatal failure in `SetUp` makes GoogleTest skip the test body, so the tests below can rely
    // on a running service.
    void SetUp() override { ASSERT_TRUE(fake.start()); }

    // GoogleTest builds a new fixture for each test, so the request list starts empty and the
    // checks for exactly one request hold.
    FakeChatService fake{kClientApiKey};
    ScratchDir files;
};

TEST_F(DeepSeekRequestTest, TextChatGoesOutExactly)
{
    const DeepSeekClient client(kClientApiKey, fake.baseUrl(), QStringLiteral("deepseek-flash"));
    // The call goes through a copy, which shows that a copied client carries the key, the address
    // and the model with it.
    DeepSeekClient copy = client;
    // The texts hold a real line break, quotation marks, a tab and Chinese characters, to pin down
    // how the body escapes them.
    const QString reply = runSync(copy.chat(QStringLiteral("你是助手。\n只回\"好\"。"), std::nullopt,
                                            QStringLiteral("明天 8 点交\t报告"), 0.1));
    EXPECT_EQ(reply, QStringLiteral("好的"));

    ASSERT_EQ(fake.requests().size(), 1) << fake.server().logText().toStdString();
    const RecordedRequest& r = fake.requests().first();
    EXPECT_EQ(r.scheme, QStringLiteral("https"));
    EXPECT_EQ(r.host, QStringLiteral("ai.fake.test"));
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/v1/chat/completions"));
    EXPECT_EQ(r.query, QString());
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("authorization"), "Bearer " + kClientApiKey.toUtf8());
    const QByteArray expected = QStringLiteral(
        R"({"model":"deepseek-flash","messages":[{"role":"system","content":"你是助手。\n只回\"好\"。"},)"
        R"({"role":"user","content":"明天 8 点交\t报告"}],"temperature":0.1,"stream":false})").toUtf8();
    EXPECT_EQ(r.body, expected);

    // The same bytes as the JSON library's compact form of the document.
    const Json document = {
        {"model", "deepseek-flash"},
        {"messages", Json::array({{{"role", "system"}, {"content", "你是助手。\n只回\"好\"。"}},
                                  {{"role", "user"}, {"content", "明天 8 点交\t报告"}}})},
        {"temperature", 0.1},
        {"stream", false}};
    // This also depends on `Json` keeping keys in the order they were inserted; a sorted object
    // would start with "messages" and not "model".
    EXPECT_EQ(r.body.toStdString(), document.dump());
}

TEST_F(DeepSeekRequestTest, JsonModeWithTwoPicturesGoesOutExactly)
{
    const QString png = files.file(QStringLiteral("shot.png"));
    const QString jpeg = files.file(QStringLiteral("photo.jpg"));
    // The lengths are given explicitly: an 8-byte PNG signature and 3 filler bytes make 11, and
    // the JPEG has 4 and 3, which make 7. The files hold no real picture.
    writeFile(png, QByteArray("\x89PNG\r\n\x1a\nabc", 11));
    writeFile(jpeg, QByteArray("\xff\xd8\xff\xe0xyz", 7));
    // The order of this list is the order of the pictures in the request.
    const QList<AiImagePart> images{runSync(AiImage::fromFile(png)), runSync(AiImage::fromFile(jpeg))};
    fake.enqueueChat(FakeChatService::completion(QStringLiteral(R"({"title":"交报告"})")));

    // This address leads to the service over plain http, as the check of the scheme below
    // confirms; the model-list test passes true and arrives over https.
    DeepSeekClient client(kClientApiKey, fake.directBaseUrl(false), QStringLiteral("deepseek-v4-pro"));
    const Json reply = runSync(client.chatJson(QStringLiteral("系统"), QStringLiteral("看图"), 0.3, images));
    EXPECT_EQ(reply.dump(), R"({"title":"交报告"})");

    ASSERT_EQ(fake.requests().size(), 1);
    const RecordedRequest& r = fake.requests().first();
    EXPECT_EQ(r.scheme, QStringLiteral("http"));
    EXPECT_EQ(r.path, QStringLiteral("/v1/chat/completions"));
    // With pictures, the user's content becomes a list, with the text first. JSON mode adds
    // `response_format` between the temperature and the stream flag. The 11 PNG bytes give 16
    // base64 characters with one "=", and the 7 JPEG bytes give 12 with two.
    const QByteArray expected = QStringLiteral(
        R"({"model":"deepseek-v4-pro","messages":[{"role":"system","content":"系统"},{"role":"user","content":[)"
        R"({"type":"text","text":"看图"},)"
        R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgphYmM=","detail":"high"}},)"
        R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,/9j/4Hh5eg==","detail":"high"}}]}],)"
        R"("temperature":0.3,"response_format":{"type":"json_object"},"stream":false})").toUtf8();
    EXPECT_EQ(r.body, expected);
}

TEST_F(DeepSeekRequestTest, ModelListAsksWithTheKeyOnly)
{
    fake.setModels({QStringLiteral("deepseek-flash")});
    // The model name is empty, as listing the models does not need one.
    DeepSeekClient client(kClientApiKey, fake.directBaseUrl(true), QString());
    EXPECT_EQ(runSync(client.listModels()), QStringList{QStringLiteral("deepseek-flash")});

    ASSERT_EQ(fake.requests().size(), 1);
    const RecordedRequest& r = fake.requests().first();
    EXPECT_EQ(r.scheme, QStringLiteral("https"));
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, QStringLiteral("/v1/models"));
    EXPECT_EQ(r.header("authorization"), "Bearer " + kClientApiKey.toUtf8());
    // A GET without a body must not claim a content type; the check needs the header to be absent.
    EXPECT_FALSE(r.header("content-type"));
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(DeepSeekRequestTest, SameOriginRedirectRepeatsTheRequestAsItWas)
{
    // A 307 requires the method and the body to be kept, so the second request must be the same
    // POST with the new query.
    fake.enqueueChat(ScriptedReply::redirect("/v1/chat/completions?region=2", 307));
    DeepSeekClient client(kClientApiKey, fake.baseUrl(), QStringLiteral("deepseek-flash"));
    // No stepped time is installed in this fixture, so the 5 s run on the real clock. The
    // temperature is a whole number on purpose: the body checked below shows it as 0.0.
    EXPECT_EQ(runSync(client.chat(QStringLiteral("s"), 5s, QStringLiteral("u"), 0)), QStringLiteral("好的"));

    const QList<RecordedRequest> chats = fake.chatRequests();
    // The first entry is the original request, answered by the redirect, and the second is the one
    // that followed it and got the standing reply.
    ASSERT_EQ(chats.size(), 2);
    const RecordedRequest& first = chats[0];
    const RecordedRequest& second = chats[1];
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.query, QStringLiteral("region=2"));
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(second.body, R"({"model":"deepseek-flash","messages":[{"role":"system","content":"s"},)"
                           R"({"role":"user","content":"u"}],"temperature":0.0,"stream":false})");
    EXPECT_EQ(second.header("authorization"), first.header("authorization"));
}

TEST_F(DeepSeekRequestTest, TheFakeRefusesAStreamingRequest)
{
    // The client never streams; the service would answer a streaming request in pieces.
    DeepSeekClient client(kClientApiKey, fake.baseUrl(), QStringLiteral("deepseek-flash"));
    // Starts from a body the client itself builds and then changes one word, so the stream flag is
    // the only thing the service can object to.
    QByteArray body = DeepSeekClient::chatBody(QStringLiteral("deepseek-flash"), QStringLiteral("s"),
                                               QStringLiteral("u"), 0.5, {}, false);
    // Also guards the replacement below: if the text were not there, `replace` would change
    // nothing and the request would not ask for streaming.
    EXPECT_TRUE(body.endsWith(R"(,"stream":false})"));
    HttpClient http;
    HttpRequest request = HttpRequest::post(QUrl(fake.baseUrl() + QStringLiteral("/chat/completions")),
                                            body.replace("\"stream\":false", "\"stream\":true"), "application/json");
    // The plain HTTP client knows nothing of the key, so the header is set by hand. Without it the
    // refusal could be a 401 and would say nothing about streaming.
    request.setHeader("Authorization", "Bearer " + kClientApiKey.toUtf8());
    HttpResponse response = runSync(http.send(request));
    EXPECT_EQ(response.statusCode(), 400);
}

// ---- reply parsers -----------------------------------------------------------------------------

TEST(DeepSeekClientParsing, ExtractJson)
{
    const QString prose150 = QString(150, QLatin1Char('x'));
    // An empty `object` means that no JSON object may be found. A parser that stops at the first
    // fence would fail the fenced-list case: it must pass over [1] and go on to the braces after
    // it, giving {"c":3}. With the closing brace first there is no span to try.
    const struct {
        const char* name;
        QString reply;
        std::optional<std::string> object;
    } cases[] = {
        {"whole", QStringLiteral(" \n{\"a\": 1}\n"), R"({"a":1})"},
        {"json fence", QStringLiteral("好的：\n```json\n{\"a\": [1, 2]}\n```\n以上。"), R"({"a":[1,2]})"},
        {"bare fence", QStringLiteral("```\n{\"b\": true}```"), R"({"b":true})"},
        {"prose around", QStringLiteral("结果如下 {\"t\": \"交\"} 希望有用"), R"({"t":"交"})"},
        {"fence holds a list, braces after it", QStringLiteral("```json\n[1]\n```\n{\"c\": 3}"), R"({"c":3})"},
        {"list only", QStringLiteral("[1, 2]"), std::nullopt},
        {"closing before opening", QStringLiteral("} 然后 {"), std::nullopt},
        {"broken object", QStringLiteral("{\"a\": }"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"150 characters of prose", prose150, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> got = DeepSeekClient::_extractJson(c.reply);
        // Compares the compact text, so spacing in the reply does not matter, and an absent result
        // stays distinct from an empty object.
        EXPECT_EQ(got ? std::optional<std::string>(got->dump()) : std::nullopt, c.object);
    }
}

TEST(DeepSeekClientParsing, Snippet)
{
    // Each run of spaces, tabs and line breaks becomes one space, and those at the ends disappear,
    // so the snippet fits on one line.
    EXPECT_EQ(DeepSeekClient::_snippet(QStringLiteral("  a \n\t b\r\nc  ")), QStringLiteral("a b c"));
    // Exactly at the limit: 120 characters stay whole and get no ellipsis.
    EXPECT_EQ(DeepSeekClient::_snippet(QString(120, QLatin1Char('y'))), QString(120, QLatin1Char('y')));
    // 150 characters, cut after the 120th: 100 letters and 20 Chinese characters remain, then the
    // ellipsis. The limit counts characters, as those 20 alone would be 60 bytes in UTF-8.
    const QString longText = QString(100, QLatin1Char('x')) + QString(50, QChar(0x4E2D));
    EXPECT_EQ(DeepSeekClient::_snippet(longText), QString(100, QLatin1Char('x')) + QString(20, QChar(0x4E2D)) + QStringLiteral("…"));
}

TEST(DeepSeekClientParsing, ModelIds)
{
    // In the first case " c " is trimmed to "c", while empty or blank ids, objects without an id,
    // numbers and null are dropped. When `data` is an object its keys are the ids, in document
    // order, so "y" comes before "x".
    const struct {
        const char* name;
        QString body;
        QStringList ids;
    } cases[] = {
        {"objects and texts", QStringLiteral(R"({"data": [{"id": "a"}, "b", {"id": " c "}, {"id": ""}, {"name": "x"}, 3, null, " "]})"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"duplicates kept", QStringLiteral(R"({"data": [{"id": "a"}, {"id": "a"}]})"), {QStringLiteral("a"), QStringLiteral("a")}},
        {"data as an object", QStringLiteral(R"({"data": {"y": {}, "x": 1}})"), {QStringLiteral("y"), QStringLiteral("x")}},
        {"data as text", QStringLiteral(R"({"data": "a"})"), {}},
        {"no data", QStringLiteral(R"({"models": ["a"]})"), {}},
        {"a list", QStringLiteral(R"(["a"])"), {}},
        {"unreadable", QStringLiteral("<html>"), {}},
        {"empty", QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unreadable or unexpected input gives an empty list here and not an exception.
        EXPECT_EQ(DeepSeekClient::parseModelIds(c.body), c.ids);
    }
}

TEST(DeepSeekClientParsing, StatusSentences)
{
    // The same body goes with every status below, so any difference between the sentences comes
    // from the status alone.
    const QString error = QStringLiteral(R"({"error": {"message": "细节"}})");
    EXPECT_EQ(DeepSeekClient::_describeHttpError(400, error), QStringLiteral("请求被拒绝（400）：细节"));
    // For 401 and 429 the service's own message is left out, although the body has one.
    EXPECT_EQ(DeepSeekClient::_describeHttpError(401, error), QStringLiteral("API key 无效或已失效（401）"));
    // A status without a sentence of its own gets the general one, with the number and the
    // service's message.
    EXPECT_EQ(DeepSeekClient::_describeHttpError(403, error), QStringLiteral("接口返回 403：细节"));
    EXPECT_EQ(DeepSeekClient::_describeHttpError(429, error), QStringLiteral("请求太频繁或超出限额（429），等一会儿再试"));
    // `_readError` returns the message with its leading colon, ready to be appended to a sentence,
    // or an empty text when there is no message to show. A number does not count as one.
    EXPECT_EQ(DeepSeekClient::_readError(QStringLiteral(R"({"error": {"message": 5}})")), QString());
    // An empty message is still a text, so the colon comes back alone.
    EXPECT_EQ(DeepSeekClient::_readError(QStringLiteral(R"({"error": {"message": ""}})")), QStringLiteral("："));
    // A message counts only inside `error`; one at the top level is not picked up.
    EXPECT_EQ(DeepSeekClient::_readError(QStringLiteral(R"({"message": "x"})")), QString());
}

}  // namespace ai_test
