/*
 * Plays the chat service by passing requests from the test server's fallback through one gate: the
 * path is checked first, then the key, then the HTTP method. A request that passes goes to the
 * chat or the model answer, each of which uses up a queued reply before it turns to its default.
 * Replies are built as JSON by static helpers that tests can also use to fill those queues.
 * start() comes before any traffic, because it opens the server and maps the host name.
 */
#include "fake_chat_service.h"

FakeChatService::FakeChatService(QString apiKey, QString prefix)
    : m_apiKey(std::move(apiKey)), m_prefix(std::move(prefix)), m_server({QString::fromLatin1(kHost)})
{
    // The lambda holds this, so the object must stay at one address. m_server is the last member
    // and is destroyed first, while the queues and the handler that answer() reads still exist.
    m_server.setFallback([this](const RecordedRequest& request) { return answer(request); });
}

bool FakeChatService::start()
{
    if (!m_server.start()) {
        return false;
    }
    // Mapping follows a successful start; a failed one returns before the clients are touched.
    m_server.mapHostsIntoClients();
    return true;
}

QString FakeChatService::baseUrl(bool https) const
{
    // There is no port here: the made-up host reaches the server through the mapping set in
    // start().
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + QString::fromLatin1(kHost) + m_prefix;
}

QString FakeChatService::directBaseUrl(bool https) const
{
    const quint16 port = https ? m_server.httpsPort() : m_server.httpPort();
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + QStringLiteral("127.0.0.1:") +
           QString::number(port) + m_prefix;
}

ScriptedReply FakeChatService::completion(const QString& content, const QString& model)
{
    Json body = {{"id", "chatcmpl-fake-1"},
                 {"object", "chat.completion"},
                 {"created", 1765700000},
                 {"model", toStdString(model)},
                 {"choices",
                  Json::array({{{"index", 0},
                                {"message", {{"role", "assistant"}, {"content", toStdString(content)}}},
                                {"finish_reason", "stop"}}})},
                 {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}}}};
    return completionJson(body);
}

ScriptedReply FakeChatService::completionJson(const Json& body)
{
    return ScriptedReply::json(QByteArray::fromStdString(body.dump()));
}

ScriptedReply FakeChatService::modelList(const QStringList& ids)
{
    // Starting from an explicit array makes an empty id list serialize as [] and not as null.
    Json data = Json::array();
    for (const QString& id : ids) {
        data.push_back({{"id", toStdString(id)}, {"object", "model"}, {"owned_by", "deepseek"}});
    }
    return ScriptedReply::json(QByteArray::fromStdString(Json{{"object", "list"}, {"data", data}}.dump()));
}

ScriptedReply FakeChatService::error(int status, const QString& message, const QString& type)
{
    const Json body = {{"error", {{"message", toStdString(message)}, {"type", toStdString(type)}, {"param", nullptr}, {"code", "invalid_request_error"}}}};
    return ScriptedReply::json(QByteArray::fromStdString(body.dump()), status);
}

QList<RecordedRequest> FakeChatService::chatRequests() const
{
    // Selection is by path alone, so requests refused with 401, 405 or 400 are counted too.
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : m_server.requests()) {
        if (r.path == m_prefix + QStringLiteral("/chat/completions")) {
            out.append(r);
        }
    }
    return out;
}

QList<RecordedRequest> FakeChatService::modelRequests() const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : m_server.requests()) {
        if (r.path == m_prefix + QStringLiteral("/models")) {
            out.append(r);
        }
    }
    return out;
}

std::optional<ScriptedReply> FakeChatService::answer(const RecordedRequest& request)
{
    const bool chat = request.path == m_prefix + QStringLiteral("/chat/completions");
    const bool models = request.path == m_prefix + QStringLiteral("/models");
    if (!chat && !models) {
        return error(404, QStringLiteral("Not Found"), QStringLiteral("not_found"));
    }
    // The key is checked before the method, so a GET on the chat path with a wrong key yields 401,
    // not 405.
    if (request.header("authorization") != QByteArray("Bearer " + m_apiKey.toUtf8())) {
        return error(401, QStringLiteral("Authentication Fails, Your api key is invalid"),
                     QStringLiteral("authentication_error"));
    }
    if (chat && request.method != "POST") {
        return error(405, QStringLiteral("Method Not Allowed"));
    }
    if (models && request.method != "GET") {
        return error(405, QStringLiteral("Method Not Allowed"));
    }
    return chat ? answerChat(request) : answerModels(request);
}

ScriptedReply FakeChatService::answerChat(const RecordedRequest& request)
{
    ChatCall call;
    call.request = request;
    try {
        call.body = Json::parse(request.body.toStdString());
    } catch (const std::exception&) {
        return error(400, QStringLiteral("Failed to deserialize the JSON body into the target type"));
    }
    // Text such as [1] parses but has no named fields, and value() below would throw on it.
    if (!call.body.is_object()) {
        return error(400, QStringLiteral("Failed to deserialize the JSON body into the target type"));
    }
    if (call.body.value("stream", false)) {
        return error(400, QStringLiteral("This service does not stream replies"));
    }
    if (call.body.contains("model") && call.body["model"].is_string()) {
        call.model = toQString(call.body["model"].get<std::string>());
    }
    // The queue is reached after the body checks, so a malformed request does not use up a
    // scripted reply. The front is copied before the pop destroys it.
    if (!m_chatScript.empty()) {
        ScriptedReply reply = m_chatScript.front();
        m_chatScript.pop_front();
        return reply;
    }
    if (m_handler) {
        if (auto reply = m_handler(call)) {
            return *reply;
        }
    }
    // A missing or non-string model is an empty name here and is refused unless the list holds an
    // empty id.
    if (!m_models.contains(call.model)) {
        return error(400, QStringLiteral("Model Not Exist"));
    }
    return completion(QStringLiteral("好的"), call.model);
}

ScriptedReply FakeChatService::answerModels(const RecordedRequest&)
{
    if (!m_modelScript.empty()) {
        ScriptedReply reply = m_modelScript.front();
        m_modelScript.pop_front();
        return reply;
    }
    return modelList(m_models);
}
