#include "mod/ai/deepseek.h"

// The digging of the object out of a model's reply, apart from the requests: it is plain code
// that the fuzz targets compile without the HTTP and coroutine machinery.

#include <QRegularExpression>

#include <exception>

namespace {

std::optional<Json> tryParseObject(const QString& text)
{
    try {
        Json value = Json::parse(toStdString(text));
        if (value.is_object()) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

std::optional<Json> DeepSeekClient::_extractJson(const QString& reply)
{
    const QString text = reply.trimmed();
    if (auto whole = tryParseObject(text)) {
        return whole;
    }
    static const QRegularExpression fence(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = fence.match(text);
    if (match.hasMatch()) {
        if (auto fenced = tryParseObject(match.captured(1).trimmed())) {
            return fenced;
        }
    }
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    if (open >= 0 && close > open) {
        if (auto braced = tryParseObject(text.mid(open, close - open + 1))) {
            return braced;
        }
    }
    return std::nullopt;
}
