#pragma once

#include "mod/ai/ai_image.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

// The AI helper's one way onto the network: a client of an OpenAI-compatible chat-completions
// service. Callers build a fresh one for every attempt from the AI settings; it holds nothing
// between calls, and every call opens and closes its own HTTP client.
//
// Expected failures are thrown as AiException with a sentence for the user. Everything else
// passes on as it comes: a 200 reply that is not UTF-8 or not JSON as FormatException, a
// connection dropped before the reply as HttpException, a failed handshake while listing
// models as HandshakeException.
//
// The key travels only in the authorization header, and only to the configured origin: a
// redirect is followed when it stays on the same scheme, host and port, and any other is
// reported like an unexpected status. It is never logged or put into a failure's text.
class DeepSeekClient {
public:
    static constexpr std::chrono::milliseconds kChatTimeout{60000};
    static constexpr std::chrono::milliseconds kModelListTimeout{20000};
    static constexpr int kSnippetLength = 120;
    // Same-origin redirects followed in a row before the last one counts as the reply.
    static constexpr int kMaxRedirects = 5;

    DeepSeekClient(QString apiKey, QString baseUrl, QString model);

    const QString& apiKey() const { return m_apiKey; }
    const QString& baseUrl() const { return m_baseUrl; }
    const QString& model() const { return m_model; }

    // One chat completion; the reply's content as received (not trimmed). Without a time-out
    // the call may take 60 s per step (connecting and sending, the reply's header, its body).
    QCoro::Task<QString> chat(QString systemPrompt, std::optional<std::chrono::milliseconds> timeout, QString userText,
                              double temperature, QList<AiImagePart> images = {}, bool jsonMode = false);
    // A chat completion in JSON mode whose reply is dug out as a JSON object.
    QCoro::Task<Json> chatJson(QString systemPrompt, QString userText, double temperature,
                               QList<AiImagePart> images = {});
    // The service's model ids, in its order.
    QCoro::Task<QStringList> listModels();

    // The ids of a model-list reply; never fails (an unreadable reply gives none).
    static QStringList parseModelIds(const QString& body);

    // The request body of a chat call: compact JSON in UTF-8, members in the service's order.
    // The pictures' base64 text goes in as it is (it needs no escaping), so a body of several
    // large pictures is assembled rather than encoded.
    static QByteArray chatBody(const QString& model, const QString& systemPrompt, const QString& userText,
                               double temperature, const QList<AiImagePart>& images, bool jsonMode);

    // The object in a model's reply: the whole text, else the first fenced block, else the
    // text from the first "{" to the last "}".
    static std::optional<Json> _extractJson(const QString& reply);
    // Whitespace runs made one space, trimmed, at most 120 characters and then "…".
    static QString _snippet(const QString& text);
    // The sentence for a reply with a status other than 200.
    static QString _describeHttpError(int status, const QString& body);
    // "：" and the service's own error text from a reply body, or nothing.
    static QString _readError(const QString& body);
    // The text with the key and every bearer token replaced by "<已隐藏>": a service that echoes
    // the request's Authorization header in its error must not get the key onto the screen or
    // into the log.
    static QString maskSecrets(const QString& text, const QString& apiKey);
    // Throws the failure again with its text masked; a failure whose text holds a secret comes
    // back as an AiException with the masked text.
    [[noreturn]] static void rethrowMasked(const std::exception_ptr& failure, const QString& apiKey);

private:
    QString m_apiKey;
    QString m_baseUrl;
    QString m_model;
};
