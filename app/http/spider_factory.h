#pragma once

#include <QString>

#include <functional>
#include <memory>

class Spider;

// Picks the data provider a sign-in uses. The demo account always gets the demo provider (the
// one place that tells the demo account apart). Tests may install a maker that serves every other
// account; without one, graduate accounts get GrsSpider and undergraduate ones UgrsSpider.
class SpiderFactory {
public:
    using Maker =
        std::function<std::shared_ptr<Spider>(const QString& username, const QString& password, bool graduate)>;

    // The provider for the account (null only when an installed maker gives none).
    static std::shared_ptr<Spider> create(const QString& username, const QString& password, bool graduate);

    // The maker of the providers of real accounts (tests install scripted ones). An empty maker
    // restores the built-in choice.
    static void install(Maker maker);
};
