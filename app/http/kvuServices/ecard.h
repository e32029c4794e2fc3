#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

class HttpClient;

// The campus-card service, for the payment page: the account of the student's card and a
// payment barcode for it. Both authenticate with the card service's bearer token, which the
// payment page keeps; this client neither obtains nor stores it. Nothing is caught here:
// time-outs, a rejected token (LoginExpiredException), bad JSON and missing data all reach
// the page, which decides what to show.
class ECard {
public:
    // The account of the card with the largest balance.
    static QCoro::Task<QString> getAccount(HttpClient& client, QString token);
    // A non-empty payment barcode for the account.
    static QCoro::Task<QString> getBarcode(HttpClient& client, QString token, QString account);

    // The barcode address for an account. The account is sent as one query value: characters
    // that would end it ("&", "#", …) are percent-encoded, a card number of digits is unchanged.
    static QUrl barcodeUri(const QString& account);
};
