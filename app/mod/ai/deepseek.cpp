/*
 * Talks to a chat service over HTTP: builds the request, sends it and turns the reply into text, a
 * JSON value or a list of model ids. chat and listModels copy the key, run their steps as free
 * coroutines and hand a failure to rethrowMasked, which takes the key out of its message; chatJson
 * builds on chat and reads JSON out of the text. Underneath, askService opens a client for the one
 * request and turns transport failures and statuses other than 200 into exceptions, while exchange
 * follows redirects.
 */
#include "mod/ai/deepseek.h"

// Every awaited call is made in a statement of its own and awaited by name: g++ 12 may destroy a
// by-value argument of the co_await's own full expression twice.

#include "http/http_client.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "http/network_failure_text.h"
#include "http/platform_exceptions.h"
#include "http/url_origin.h"
#include "mod/ai/ai_exception.h"
#include "model/format_exception.h"

#include <QRegularExpression>
#include <QUrl>

#include <exception>

namespace {

QString noKeyText()
{
    return QStringLiteral("还没有填 API key（设置 → AI 智能助手）");
}

struct RawReply {
    int status = 0;
    QByteArray body;
};

using HttpOrigin::effectivePort;
using HttpOrigin::sameOrigin;
using HttpOrigin::isRedirect;

// Sends the request and reads the whole reply, each step within `limit`. A redirect is followed
// only while it stays on the origin the request was first sent to: the request carries the key,
// and another host must never see it. A redirect elsewhere (or one too many) is the reply.
QCoro::Task<RawReply> exchange(HttpClient& client, HttpRequest request, std::chrono::milliseconds limit,
                               QString timeoutText)
{
    // Kept apart because request.url moves with each hop. Targets are compared with this first
    // address, not with the hop before.
    const QUrl origin = request.url;
    // hop counts the redirects already followed: with a limit of n, n are followed and the next
    // one is returned as the reply.
    for (int hop = 0;; ++hop) {
        QCoro::Task<HttpResponse> sending = client.send(request);
        HttpResponse response = co_await std::move(sending);
        const int status = response.statusCode();
        const std::optional<QString> location = response.header("location");
        if (isRedirect(status) && location && hop < DeepSeekClient::kMaxRedirects) {
            // Location may be relative, so it is resolved against the current address:
            // "/v2/models" keeps the scheme, host and port.
            const QUrl target = request.url.resolved(QUrl(*location));
            if (target.isValid() && sameOrigin(origin, target)) {
                response.discard();
                request.url = target;
                // 307 and 308 repeat the request as it was; the others turn a POST into a GET.
                if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
                    request.method = QByteArrayLiteral("GET");
                    request.body.clear();
                    // The content type described a body that is gone. The authorization header
                    // stays, as the target has the same origin.
                    request.headers.removeIf(
                        [](const auto& h) { return h.first.compare("content-type", Qt::CaseInsensitive) == 0; });
                }
                continue;
            }
        }
        // A redirect that isn't followed ends up here as well; askService then reports its status
        // like any other that isn't 200.
        RawReply reply;
        reply.status = status;
        QCoro::Task<QByteArray> reading = response.readBytes(limit, timeoutText);
        reply.body = co_await std::move(reading);
        co_return reply;
    }
}

// Sends through a client of its own and gives back a 200 reply; every other reply is an
// `AiException` with the service's own sentence. Transport failures are put in the user's words;
// a failed TLS handshake only where `handshakeInWords` (the model list lets it pass unchanged).
QCoro::Task<RawReply> askService(HttpRequest request, std::chrono::milliseconds limit, QString timeoutText,
                                 bool handshakeInWords)
{
    HttpClient client;
    client.setConnectTimeout(limit);
    client.setLogModule(QStringLiteral("AI"));
    RawReply reply;
    // Failures are held here and rethrown after close(), so the client is closed after a failed
    // exchange as well as a good one.
    std::exception_ptr failure;
    try {
        QCoro::Task<RawReply> running = exchange(client, request, limit, timeoutText);
        reply = co_await std::move(running);
    } catch (const SocketException&) {
        failure = std::make_exception_ptr(
            AiException(QStringLiteral("连不上模型服务：") + NetworkFailureText::report(QStringLiteral("AI"), std::current_exception())));
    } catch (const TimeoutException&) {
        failure = std::make_exception_ptr(AiException(timeoutText));
    } catch (const HandshakeException&) {
        failure = handshakeInWords
                      ? std::make_exception_ptr(AiException(QStringLiteral("HTTPS 握手失败，检查网络环境")))
                      : std::current_exception();
    } catch (...) {
        // Passed on unchanged (a line dropped before the reply); the screens word it, the log
        // keeps what the transport said.
        failure = std::current_exception();
        if (NetworkFailureText::kindOf(failure)) {
            NetworkFailureText::report(QStringLiteral("AI"), failure);
        }
    }
    client.close();
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Other success codes count as failures too: a 204 with an empty body gives "接口返回 204".
    if (reply.status != 200) {
        // Leniently: an error page in another encoding still gives its status sentence.
        throw AiException(DeepSeekClient::_describeHttpError(reply.status, QString::fromUtf8(reply.body)));
    }
    co_return reply;
}

// The result includes the surrounding quotes, so it can be put straight after a colon in a body
// written by hand.
QByteArray jsonText(const QString& text)
{
    return QByteArray::fromStdString(Json(toStdString(text)).dump());
}

// Declared here because the methods below call them before their definitions. They are free
// functions taking copies, so a suspended call holds no pointer to the client.
QCoro::Task<QString> chatSteps(QString key, QString base, QString model, QString systemPrompt,
                               std::optional<std::chrono::milliseconds> timeout, QString userText, double temperature,
                               QList<AiImagePart> images, bool jsonMode);
QCoro::Task<QStringList> listModelSteps(QString key, QString base);

} // namespace

DeepSeekClient::DeepSeekClient(QString apiKey, QString baseUrl, QString model)
    : m_apiKey(std::move(apiKey)), m_baseUrl(std::move(baseUrl)), m_model(std::move(model))
{
}

// Writes the JSON by hand, so the large base64 texts are appended directly and don't pass through
// a Json value and its encoder. Without pictures the user's content is a plain string; with them
// it is an array, the text part first and then the pictures in their given order.
QByteArray DeepSeekClient::chatBody(const QString& model, const QString& systemPrompt, const QString& userText,
                                    double temperature, const QList<AiImagePart>& images, bool jsonMode)
{
    static const QByteArray imageHead = QByteArrayLiteral(R"({"type":"image_url","image_url":{"url":")");
    static const QByteArray imageTail = QByteArrayLiteral(R"(","detail":"high"}})");

    const QByteArray modelText = jsonText(model);
    const QByteArray systemText = jsonText(systemPrompt);
    const QByteArray userJson = jsonText(userText);
    // An estimate for reserve: the 256 is room for the fixed pieces and the temperature. If it
    // were too small, the array would grow and the body would still be right.
    qsizetype size = modelText.size() + systemText.size() + userJson.size() + 256;
    for (const AiImagePart& image : images) {
        // 13 is "data:" (5) plus ";base64," (8); the last 1 is the comma before the part.
        size += imageHead.size() + image.mimeType.size() + 13 + image.base64.size() + imageTail.size() + 1;
    }

    QByteArray body;
    body.reserve(size);
    body += R"({"model":)";
    body += modelText;
    body += R"(,"messages":[{"role":"system","content":)";
    body += systemText;
    body += R"(},{"role":"user","content":)";
    if (images.isEmpty()) {
        body += userJson;
    } else {
        body += R"([{"type":"text","text":)";
        body += userJson;
        body += '}';
        for (const AiImagePart& image : images) {
            // The address's head goes through the encoder like every text; base64 text has
            // nothing to escape and goes in as it is.
            const QByteArray head = jsonText(QStringLiteral("data:") + image.mimeType + QStringLiteral(";base64,"));
            body += ',';
            body += imageHead;
            // Drops the encoder's quotes at both ends: imageHead has already opened the string,
            // and imageTail closes it after the base64 text.
            body += QByteArrayView(head).sliced(1, head.size() - 2);
            body += image.base64;
            body += imageTail;
        }
        body += ']';
    }
    body += R"(}],"temperature":)";
    // The encoder writes a dot as the decimal sign whatever the locale, so 0.1 stays 0.1.
    body += QByteArray::fromStdString(Json(temperature).dump());
    if (jsonMode) {
        body += R"(,"response_format":{"type":"json_object"})";
    }
    body += R"(,"stream":false})";
    return body;
}

QCoro::Task<QString> DeepSeekClient::chat(QString systemPrompt, std::optional<std::chrono::milliseconds> timeout,
                                          QString userText, double temperature, QList<AiImagePart> images,
                                          bool jsonMode)
{
    // Copied first: the client may be a temporary that is gone when the call resumes.
    const QString key = m_apiKey;
    QString content;
    std::exception_ptr failure;
    try {
        // The address and model are copied into the parameters at this call; no member is read
        // after the await.
        QCoro::Task<QString> asking =
            chatSteps(key, m_baseUrl, m_model, systemPrompt, timeout, userText, temperature, images, jsonMode);
        content = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // rethrowMasked leaves by an exception on each of its paths, so the return below is reached
    // only with a real answer.
    if (failure) {
        rethrowMasked(failure, key);
    }
    co_return content;
}

namespace {

QCoro::Task<QString> chatSteps(QString key, QString base, QString model, QString systemPrompt,
                               std::optional<std::chrono::milliseconds> timeout, QString userText, double temperature,
                               QList<AiImagePart> images, bool jsonMode)
{
    // Thrown inside the coroutine, so a missing key reaches the caller by the same path as a
    // failed request.
    if (key.isEmpty()) {
        throw AiException(noKeyText());
    }
    const std::chrono::milliseconds limit = timeout.value_or(DeepSeekClient::kChatTimeout);
    const QString timeoutText = QStringLiteral("请求超时，检查网络后重试");

    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    // The path is appended to the base as it stands, so the base is expected to end without a
    // slash.
    request.url = QUrl(base + QStringLiteral("/chat/completions"));
    request.headers = {{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")},
                       {QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + key.toUtf8()}};
    request.body = DeepSeekClient::chatBody(model, systemPrompt, userText, temperature, images, jsonMode);
    // The same limit also goes to the connection and to the reading of the body. It bounds single
    // stages, so a whole call can take longer than one limit.
    request.setTimeouts(limit, timeoutText);

    QCoro::Task<RawReply> asking = askService(request, limit, timeoutText, true);
    const RawReply reply = co_await std::move(asking);
    const QString text = decodeUtf8Strict(reply.body);
    Json document;
    try {
        document = Json::parse(toStdString(text));
    } catch (const Json::parse_error& e) {
        // Rewrapped because rethrowMasked has a branch that keeps a FormatException one, even when
        // the text is masked; a bare parse error would fall into its last branch.
        throw FormatException(QString::fromUtf8(e.what()));
    }
    if (!document.is_object()) {
        throw AiException(QStringLiteral("接口返回了意外内容"));
    }
    // An answer without choices gets its own message. When there are several, only the first is
    // read.
    const auto choices = document.find("choices");
    if (choices == document.end() || !choices->is_array() || choices->empty()) {
        throw AiException(QStringLiteral("接口没有返回结果"));
    }
    // Stays unset when the message is missing, or its content is missing, null or not a text.
    // These cases share one error with a blank text, so callers never get an empty answer.
    std::optional<QString> content;
    const Json& first = choices->front();
    if (first.is_object()) {
        const auto message = first.find("message");
        if (message != first.end() && message->is_object()) {
            const auto value = message->find("content");
            if (value != message->end() && value->is_string()) {
                content = toQString(value->get_ref<const std::string&>());
            }
        }
    }
    if (!content || content->trimmed().isEmpty()) {
        throw AiException(QStringLiteral("模型返回了空内容"));
    }
    // Returned with its outer blanks; the trimming above serves the test alone.
    co_return *content;
}

QCoro::Task<QStringList> listModelSteps(QString key, QString base)
{
    if (key.isEmpty()) {
        throw AiException(noKeyText());
    }
    const QString timeoutText = QStringLiteral("拉取模型列表超时，检查网络后重试");

    HttpRequest request;
    // The method is left at HttpRequest's default, and there is no body and so no content type.
    request.url = QUrl(base + QStringLiteral("/models"));
    request.headers = {{QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + key.toUtf8()}};
    request.setTimeouts(DeepSeekClient::kModelListTimeout, timeoutText);

    QCoro::Task<RawReply> asking = askService(request, DeepSeekClient::kModelListTimeout, timeoutText, false);
    const RawReply reply = co_await std::move(asking);
    // A decoded body that isn't the expected JSON gives an empty list here, not an error.
    co_return DeepSeekClient::parseModelIds(decodeUtf8Strict(reply.body));
}

} // namespace

// Asks for JSON mode and the default timeout. The answer is still handled as plain text that may
// hold no object, since the mode is a request to the service and proves nothing about the reply.
QCoro::Task<Json> DeepSeekClient::chatJson(QString systemPrompt, QString userText, double temperature,
                                           QList<AiImagePart> images)
{
    // Needed after the await for this method's own error text, when the client may be gone.
    const QString key = m_apiKey;
    QCoro::Task<QString> asking = chat(systemPrompt, std::nullopt, userText, temperature, images, true);
    const QString reply = co_await std::move(asking);
    std::optional<Json> object = _extractJson(reply);
    if (!object) {
        throw AiException(maskSecrets(QStringLiteral("模型返回的不是合法 JSON：") + _snippet(reply), key));
    }
    co_return *object;
}

QCoro::Task<QStringList> DeepSeekClient::listModels()
{
    // Copied for the same reason as in chat: the handler below needs it after the call resumes.
    const QString key = m_apiKey;
    QStringList ids;
    std::exception_ptr failure;
    try {
        QCoro::Task<QStringList> asking = listModelSteps(key, m_baseUrl);
        ids = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMasked(failure, key);
    }
    co_return ids;
}

// Works in two passes: first the given key wherever it stands, then whatever follows the word
// "bearer" in any letter case, up to a blank, quote, comma or semicolon. "bearer abc, x" becomes
// "bearer <已隐藏>, x". Masking a masked text again changes nothing.
QString DeepSeekClient::maskSecrets(const QString& text, const QString& apiKey)
{
    static const QRegularExpression bearer(QStringLiteral("(bearer)\\s+[^\\s\"',;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    const QString key = apiKey.trimmed();
    // Replacing an empty string would insert the mark between all characters, so an empty key
    // skips this pass.
    if (!key.isEmpty()) {
        out.replace(key, QStringLiteral("<已隐藏>"));
    }
    out.replace(bearer, QStringLiteral("\\1 <已隐藏>"));
    return out;
}

void DeepSeekClient::rethrowMasked(const std::exception_ptr& failure, const QString& apiKey)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AiException& e) {
        const QString masked = maskSecrets(e.message(), apiKey);
        // With nothing to mask, the original exception goes on, keeping its exact type and data.
        // Otherwise a new one is built from the masked text, and anything a derived type carried
        // is lost.
        if (masked == e.message()) {
            throw;
        }
        throw AiException(masked);
    } catch (const FormatException& e) {
        const QString masked = maskSecrets(e.message(), apiKey);
        if (masked == e.message()) {
            throw;
        }
        throw FormatException(masked);
    } catch (...) {
        // For other types, too, the text alone decides: unchanged, the exception keeps its type;
        // masked, it becomes an AiException, so handlers for the original type no longer see it.
        const QString text = errorTextForm(std::current_exception());
        const QString masked = maskSecrets(text, apiKey);
        if (masked == text) {
            throw;
        }
        throw AiException(masked);
    }
}

// Accepts three shapes under "data": objects with an "id", bare texts, or one object whose keys
// are the ids. [{"id":"a"},"b"] gives a and b; {"a":{}} gives a. Array order and duplicates are
// kept.
QStringList DeepSeekClient::parseModelIds(const QString& body)
{
    QStringList ids;
    // Values that aren't texts, and blank ones, are skipped one by one, so one odd entry doesn't
    // cost the rest of the list.
    const auto add = [&ids](const Json& value) {
        if (value.is_string()) {
            const QString id = toQString(value.get_ref<const std::string&>()).trimmed();
            if (!id.isEmpty()) {
                ids.append(id);
            }
        }
    };
    try {
        const Json document = Json::parse(toStdString(body));
        if (!document.is_object()) {
            return {};
        }
        const auto data = document.find("data");
        if (data == document.end()) {
            return {};
        }
        if (data->is_array()) {
            for (const Json& element : *data) {
                if (element.is_object()) {
                    const auto id = element.find("id");
                    if (id != element.end()) {
                        add(*id);
                    }
                } else {
                    add(element);
                }
            }
        } else if (data->is_object()) {
            for (const auto& item : data->items()) {
                // Wrapped as a Json text so that keys go through the same trimming and empty test.
                add(Json(item.key()));
            }
        }
    } catch (const std::exception&) {
        // Ids collected before the failure are dropped too. The caller can't tell an unreadable
        // body from a service that lists no models.
        return {};
    }
    return ids;
}

QString DeepSeekClient::_snippet(const QString& text)
{
    // With Unicode properties \s also matches blanks outside ASCII, such as the full-width space,
    // so a reply of many lines becomes a single line.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString flat = text;
    flat.replace(whitespace, QStringLiteral(" "));
    flat = flat.trimmed();
    // Measured after flattening, so runs of blanks don't use up the length. The ellipsis comes on
    // top of the limit.
    if (flat.size() <= kSnippetLength) {
        return flat;
    }
    return flat.left(kSnippetLength) + QStringLiteral("…");
}

// The fixed sentences for 401, 429, 500, 502 and 503 leave out the service's own text; the others
// append it when there is one. A 404 with {"error":{"message":"no such model"}} gives "接口返回 404：no
// such model".
QString DeepSeekClient::_describeHttpError(int status, const QString& body)
{
    const QString code = QString::number(status);
    switch (status) {
    case 400:
        return QStringLiteral("请求被拒绝（400）") + _readError(body);
    case 401:
        return QStringLiteral("API key 无效或已失效（401）");
    case 402:
        return QStringLiteral("账户余额不足（402）") + _readError(body);
    case 429:
        return QStringLiteral("请求太频繁或超出限额（429），等一会儿再试");
    case 500:
    case 502:
    case 503:
        return QStringLiteral("模型服务暂时不可用（") + code + QStringLiteral("），稍后再试");
    default:
        return QStringLiteral("接口返回 ") + code + _readError(body);
    }
}

// Takes the text from error.message, or from error itself when that is a string. The colon is part
// of the result, so callers can append it without a test: nothing found adds nothing.
QString DeepSeekClient::_readError(const QString& body)
{
    try {
        const Json document = Json::parse(toStdString(body));
        if (!document.is_object()) {
            return {};
        }
        const auto error = document.find("error");
        if (error == document.end()) {
            return {};
        }
        if (error->is_object()) {
            const auto message = error->find("message");
            if (message != error->end() && message->is_string()) {
                return QStringLiteral("：") + toQString(message->get_ref<const std::string&>());
            }
        } else if (error->is_string()) {
            return QStringLiteral("：") + toQString(error->get_ref<const std::string&>());
        }
    } catch (const std::exception&) {
    }
    // Reached for an HTML page or an empty body too, as the parse error is swallowed above and the
    // status sentence stands alone.
    return {};
}
