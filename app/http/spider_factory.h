#pragma once

#include <QString>

#include <functional>
#include <memory>

class Spider;

// Picks the data provider a sign-in uses. The demo account always gets the demo provider (the
// one place that tells the demo account apart); every other account gets what the installed
// maker returns. The undergraduate and graduate providers plug in through install(); until one
// is installed no provider serves a real account, and the sign-in fails with
// unsupportedAccountText().
class SpiderFactory {
public:
    using Maker =
        std::function<std::shared_ptr<Spider>(const QString& username, const QString& password, bool graduate)>;

    // The provider for the account, or null when no provider serves it.
    static std::shared_ptr<Spider> create(const QString& username, const QString& password, bool graduate);

    // The maker of the providers of real accounts (tests install scripted ones). An empty maker
    // serves no real account.
    static void install(Maker maker);

    // The login failure of an account that no provider serves.
    static QString unsupportedAccountText();
};
