#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class HttpClient;

// The state of the campus-card payment page (ECardPayScreen.qml, which owns one): its HTTP
// client, the payment code and whether the page waits for one. The code comes from the card
// service with the bearer token and the account number the secure store holds; the demo
// account's token gives sixteen random digits without a request.
//
// Requests are numbered as they start. Only the latest started may show its code and end
// the loading state: a payment code that comes back after a newer one was asked for is
// dropped, so an older code never replaces a newer one at the till. A request that ends
// after the page has closed changes nothing; closing the page closes the client.
class ECardPayPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A QR code is drawn for codes of 1 to 29 characters; longer ones are shown as text.
    Q_PROPERTY(bool showsQrCode READ showsQrCode NOTIFY codeChanged)

public:
    static constexpr int qrCodeLimit = 30;
    static const QString tokenKey;    // "synjonesAuth"
    static const QString accountKey;  // "eCardAccount"
    static const QByteArray userAgent;

    explicit ECardPayPage(QObject* parent = nullptr);
    ~ECardPayPage() override;

    QString code() const { return m_code; }
    bool loading() const { return m_loading; }
    bool showsQrCode() const { return !m_code.isEmpty() && m_code.size() < qrCodeLimit; }

    // The first load: one retry when the first request fails.
    Q_INVOKABLE void start();
    // The refresh button: shows the loading state until the new code is there.
    Q_INVOKABLE void refresh();
    // A tap on the code: asks for a new one and keeps the old code on screen meanwhile. Does
    // nothing while loading.
    Q_INVOKABLE void tapCode();
    // The page is going: pending requests are aborted and their results dropped.
    Q_INVOKABLE void close();

    // One request for a payment code: the empty text when no token is stored, none when the
    // request failed (the store failed or did not answer, the card service failed or sent no
    // code). Never throws.
    QCoro::Task<std::optional<QString>> _requestNewCode();

    // Sixteen random decimal digits, the demo account's code.
    static QString demoCode();

signals:
    void codeChanged();
    void loadingChanged();

private:
    enum class Kind { firstLoad, refresh, tap };
    static QCoro::Task<void> run(QPointer<ECardPayPage> self, int number, Kind kind);
    void begin(Kind kind);
    // Shows the result of request `number` when it is still the latest one.
    void finish(int number, const std::optional<QString>& result);
    void setLoading(bool loading);

    std::shared_ptr<HttpClient> m_client;
    QString m_code;
    bool m_loading = true;
    bool m_closed = false;
    int m_latest = 0;
};
