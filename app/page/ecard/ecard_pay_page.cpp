#include "ecard_pay_page.h"

#include "database/database_helper.h"
#include "http/http_client.h"
#include "http/kvuServices/ecard.h"
#include "http/mock_spider.h"
#include "model/shared_values.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QRandomGenerator>

const QString ECardPayPage::tokenKey = QStringLiteral("synjonesAuth");
const QString ECardPayPage::accountKey = QStringLiteral("eCardAccount");
const QByteArray ECardPayPage::userAgent = QByteArrayLiteral("E-CampusKVU/2.3.20 (iPhone; iOS 17.5.1; Scale/3.00)");

namespace {

// The client is shared with the requests still running, so it outlives a page that closes
// under them; it is deleted from the event loop, never from inside one of its own replies.
std::shared_ptr<HttpClient> makeClient()
{
    return std::shared_ptr<HttpClient>(new HttpClient(), [](HttpClient* client) { client->deleteLater(); });
}

// A secure-store entry read with the store's bounded wait: the outer none is a failure (no
// store, an error, no answer in time), the inner none an absent entry.
QCoro::Task<std::optional<std::optional<QString>>> readSecret(QString key)
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db) {
        co_return std::nullopt;
    }
    auto value = co_await db->secureReadOrNull(key);
    co_return value;
}

} // namespace

ECardPayPage::ECardPayPage(QObject* parent) : QObject(parent), m_client(makeClient()) {}

ECardPayPage::~ECardPayPage()
{
    close();
}

QString ECardPayPage::demoCode()
{
    QString digits;
    digits.reserve(16);
    for (int i = 0; i < 16; ++i) {
        digits.append(QChar(u'0' + QRandomGenerator::global()->bounded(10)));
    }
    return digits;
}

void ECardPayPage::start()
{
    begin(Kind::firstLoad);
}

void ECardPayPage::refresh()
{
    begin(Kind::refresh);
}

void ECardPayPage::tapCode()
{
    if (m_loading) {
        return;
    }
    begin(Kind::tap);
}

void ECardPayPage::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (m_client) {
        m_client->close();
    }
}

void ECardPayPage::begin(Kind kind)
{
    if (m_closed) {
        return;
    }
    const int number = ++m_latest;
    if (kind != Kind::tap) {
        setLoading(true);
    }
    runDetached([self = QPointer<ECardPayPage>(this), number, kind] { return run(self, number, kind); },
                QStringLiteral("[ecard] payment code"));
}

QCoro::Task<void> ECardPayPage::run(QPointer<ECardPayPage> self, int number, Kind kind)
{
    std::optional<QString> result = co_await self->_requestNewCode();
    if (!self) {
        co_return;
    }
    // Only the first load tries again, and only after a failure (no token is an answer).
    if (!result && kind == Kind::firstLoad && number == self->m_latest && !self->m_closed) {
        std::optional<QString> second = co_await self->_requestNewCode();
        result = second;
        if (!self) {
            co_return;
        }
    }
    self->finish(number, result);
}

void ECardPayPage::finish(int number, const std::optional<QString>& result)
{
    if (m_closed || number != m_latest) {
        return;
    }
    const QString code = result.value_or(QString());
    if (code != m_code) {
        m_code = code;
        emit codeChanged();
    }
    setLoading(false);
}

void ECardPayPage::setLoading(bool loading)
{
    if (loading == m_loading) {
        return;
    }
    m_loading = loading;
    emit loadingChanged();
}

QCoro::Task<std::optional<QString>> ECardPayPage::_requestNewCode()
{
    // Everything this request needs is taken now: the page may close while it waits.
    QPointer<ECardPayPage> self(this);
    std::shared_ptr<HttpClient> client = m_client;
    try {
        const QString tokenName = tokenKey;
        const auto token = co_await readSecret(tokenName);
        if (!token || !self) {
            co_return std::nullopt;
        }
        const QString accountName = accountKey;
        const auto storedAccount = co_await readSecret(accountName);
        if (!storedAccount || !self) {
            co_return std::nullopt;
        }
        const QString bearer = token->value_or(QString());
        if (bearer.isEmpty()) {
            co_return QString();
        }
        if (MockSpider::isDemoAccount(bearer)) {
            co_return demoCode();
        }
        QString account = storedAccount->value_or(QString());
        if (account.isEmpty()) {
            // Looked up for this request only: nothing is written back.
            const QString found = co_await ECard::getAccount(*client, bearer);
            account = found;
        }
        if (!self) {
            co_return std::nullopt;
        }
        client->setUserAgent(userAgent);
        const QString code = co_await ECard::getBarcode(*client, bearer, account);
        co_return code;
    } catch (...) {
        co_return std::nullopt;
    }
}
