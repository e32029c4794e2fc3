#pragma once

#include "http/http_response.h"
#include "utils/json.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <cstdint>
#include <optional>

// How every university client reads and judges an HTTP response: the body within a time
// limit, status, content type and body checked before any parsing, JSON decoded with failures
// that say what came back, and a silently dropped login recognised. A response that is not
// usable throws a member of the ExceptionWithMessage family.

// The whole body as strict UTF-8, within 8 s ("<label>：读取响应内容超时" on time-out).
QCoro::Task<QString> readResponseBody(HttpResponse response, QString label);
// Reads the body, times the read and validates it; returns the body when it passes.
QCoro::Task<QString> readResponseText(HttpResponse response, QString label,
                                      std::optional<QUrl> requestUri = std::nullopt,
                                      bool relogged = false, bool retried = false);
// Logs the response ("httpResponse") and accepts only a 2xx whose body looks like JSON.
void validateResponse(const QString& body, const QString& label, const std::optional<QUrl>& requestUri,
                      const HttpResponse& response, std::optional<std::int64_t> durationMs = std::nullopt,
                      bool relogged = false, bool retried = false);

Json decodeJsonValue(const QString& body, const QString& label);
// The decoded object; throws "；JSON 顶层应为对象" when the top is not an object.
Json decodeJsonMap(const QString& body, const QString& label);
// The decoded array; throws "；JSON 顶层应为数组" when the top is not an array.
Json decodeJsonList(const QString& body, const QString& label);

// One line that describes a body without copying any of its content.
QString responseSummary(const QString& body);

bool bodyIndicatesAuthenticationFailure(const QString& text);
bool jsonIndicatesAuthenticationFailure(const Json& map);
bool locationIndicatesAuthenticationFailure(const std::optional<QString>& location);

namespace response_utils_detail {
bool looksLikeHtml(const QString& text);
}
