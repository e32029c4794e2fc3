#pragma once

#include "test_server.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

// An OpenAI-compatible chat service on the scripted test server (HTTP and HTTPS, 127.0.0.1),
// answering "<prefix>/chat/completions" and "<prefix>/models" as such a service does: a
// completion, the model list, error objects. Every request must carry "Bearer" + the service's
// key, else it gets a 401 with an error body; a chat body that is not JSON gets a 400, and so does
// "stream": true (the client never streams, so a regression shows at once).
//
// A chat request that passes those checks is answered, first match wins, by the next scripted
// chat reply, by the handler (which sees the requested model), or by the default: a completion
// "好的" when the model is in the model list, else a 400 "Model Not Exist". Scripted replies are
// the server's own, with their delays, stalls and dropped connections.
class FakeChatService {
public:
    static constexpr const char* kHost = "ai.fake.test";

    struct ChatCall {
        RecordedRequest request;
        Json body;
        QString model;
    };
    using ChatHandler = std::function<std::optional<ScriptedReply>(const ChatCall&)>;

    explicit FakeChatService(QString apiKey, QString prefix = QStringLiteral("/v1"));

    // Listens and makes the HTTP clients trust the server (undone when the service goes).
    bool start();

    // "https://ai.fake.test/v1", or the http form; the 127.0.0.1 forms name the ports directly.
    QString baseUrl(bool https = true) const;
    QString directBaseUrl(bool https = false) const;
    const QString& apiKey() const { return m_apiKey; }

    void setModels(QStringList ids) { m_models = std::move(ids); }
    const QStringList& models() const { return m_models; }
    void enqueueChat(ScriptedReply reply) { m_chatScript.push_back(std::move(reply)); }
    void enqueueModels(ScriptedReply reply) { m_modelScript.push_back(std::move(reply)); }
    void setChatHandler(ChatHandler handler) { m_handler = std::move(handler); }

    // Replies in the service's own shapes.
    static ScriptedReply completion(const QString& content, const QString& model = QStringLiteral("deepseek-flash"));
    static ScriptedReply completionJson(const Json& body);
    static ScriptedReply modelList(const QStringList& ids);
    static ScriptedReply error(int status, const QString& message, const QString& type = QStringLiteral("invalid_request_error"));

    TestServer& server() { return m_server; }
    const QList<RecordedRequest>& requests() const { return m_server.requests(); }
    QList<RecordedRequest> chatRequests() const;
    QList<RecordedRequest> modelRequests() const;

private:
    std::optional<ScriptedReply> answer(const RecordedRequest& request);
    ScriptedReply answerChat(const RecordedRequest& request);
    ScriptedReply answerModels(const RecordedRequest& request);

    QString m_apiKey;
    QString m_prefix;
    QStringList m_models{QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro")};
    std::deque<ScriptedReply> m_chatScript;
    std::deque<ScriptedReply> m_modelScript;
    ChatHandler m_handler;
    TestServer m_server;
};
