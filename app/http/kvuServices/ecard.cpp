/*
 * Asks the campus-card host for a card account and for a payment barcode. The caller runs
 * getAccount first and hands its result to getBarcode, with the same token for both. Both requests
 * go through cardUrl, and both answers are unpacked by dataList, so a missing list and an empty
 * one end in the same exception. No state is kept between calls.
 */
#include "http/kvuServices/ecard.h"

#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/response_utils.h"
#include "http/kvu_hosts.h"
#include "model/json_fields.h"
#include "utils/json_utils.h"

#include <algorithm>
#include <vector>

namespace {

// The list `key` of the object "data" of the answer; empty when a part is missing.
Json dataList(const Json& answer, const char* key)
{
    // A rejected "data" and a missing list both become an empty array, which lets callers loop or
    // test for empty without separate checks.
    const std::optional<Json> data = asStringMap(jsonfields::member(answer, "data"));
    if (!data)
        return Json::array();
    return asDynamicList(jsonfields::member(*data, key)).value_or(Json::array());
}

// The argument must begin with "/" and be percent-encoded already: strict mode yields an invalid
// address instead of repairing bad characters.
QUrl cardUrl(const QString& pathAndQuery)
{
    return QUrl(QStringLiteral("https://") + KvuHosts::cardHost() + pathAndQuery, QUrl::StrictMode);
}

} // namespace

QCoro::Task<QString> ECard::getAccount(HttpClient& client, QString token)
{
    // The label opens the error messages, so a failure names the interface it came from.
    const QString label = QStringLiteral("校园卡账户接口");
    HttpRequest request = HttpRequest::get(cardUrl(QStringLiteral("/berserker-app/ykt/tsm/getCampusCards")));
    request.setHeader("Synjones-Auth", QByteArrayLiteral("Bearer ") + token.toUtf8());
    request.setTimeouts(std::chrono::seconds(8), QStringLiteral("请求超时"));
    HttpResponse response = co_await client.send(request);
    const QString body = co_await readResponseText(response, label);
    const Json answer = decodeJsonMap(body, label + QStringLiteral("；HTTP ") + QString::number(response.statusCode()));

    struct Card {
        QString account;
        double balance = 0;
    };
    std::vector<Card> cards;
    for (const Json& element : dataList(answer, "card")) {
        const std::optional<Json> card = asStringMap(element);
        if (!card)
            continue;
        // A card without an account is skipped, since the account is what the caller needs for the
        // barcode request.
        const QString account = asString(jsonfields::member(*card, "account")).value_or(QString());
        if (account.isEmpty())
            continue;
        // A missing balance counts as 0, so such a card still qualifies but ranks below one with
        // money on it. With balances 5, 20 and 20, the first 20 is chosen.
        cards.push_back(Card{account, asDouble(jsonfields::member(*card, "db_balance")).value_or(0)});
    }
    if (cards.empty())
        throw ExceptionWithMessage(label + QStringLiteral("：未返回有效卡片；响应摘要：") + responseSummary(body));
    // Equal balances keep the order of the answer.
    std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) { return a.balance > b.balance; });
    co_return cards.front().account;
}

QCoro::Task<QString> ECard::getBarcode(HttpClient& client, QString token, QString account)
{
    const QString label = QStringLiteral("校园卡付款码接口");
    HttpRequest request = HttpRequest::get(barcodeUri(account));
    request.setHeader("synjones-auth", QByteArrayLiteral("bearer ") + token.toUtf8());
    request.openTimeoutMessage = QStringLiteral("请求超时1");
    request.responseTimeoutMessage = QStringLiteral("请求超时");
    HttpResponse response = co_await client.send(request);
    const QString body = co_await readResponseText(response, label);
    const Json answer = decodeJsonMap(body, label + QStringLiteral("；HTTP ") + QString::number(response.statusCode()));

    const Json codes = dataList(answer, "barcode");
    // Only the first code is used; an empty list is tested beforehand because front() needs an
    // element.
    const QString barcode = codes.empty() ? QString() : asString(codes.front()).value_or(QString());
    if (barcode.isEmpty())
        throw ExceptionWithMessage(label + QStringLiteral("：未返回有效付款码；响应摘要：") + responseSummary(body));
    co_return barcode;
}

QUrl ECard::barcodeUri(const QString& account)
{
    // The account "12&3" is sent as "12%263". The fixed "%23" parts are encoded "#" characters;
    // written raw, the first would start the fragment and cut off the rest of the query.
    return cardUrl(QStringLiteral("/berserker-app/ykt/tsm/batchGetBarCodeGet?account=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(account)) +
                   QStringLiteral("&payacc=%23%23%23&paytype=1&synAccessSource=app"));
}
