/*
 * Chooses the provider for an account in a fixed order: demo account, installed maker, built-in
 * spiders. The demo test comes first, so an installed maker is never asked about a demo account.
 */
#include "http/spider_factory.h"

#include "http/grs_spider.h"
#include "http/mock_spider.h"
#include "http/ugrs_spider.h"

namespace {

SpiderFactory::Maker& installedMaker()
{
    static SpiderFactory::Maker maker;
    return maker;
}

}  // namespace

std::shared_ptr<Spider> SpiderFactory::create(const QString& username, const QString& password, bool graduate)
{
    if (MockSpider::isDemoAccount(username)) {
        // The demo provider never sees the password the user typed.
        return std::make_shared<MockSpider>(username, QString());
    }
    // An empty std::function tests false and falls through to the built-in choice; a null provider
    // from a maker is returned as it is.
    if (const Maker& maker = installedMaker()) {
        return maker(username, password, graduate);
    }
    if (graduate) {
        return std::make_shared<GrsSpider>(username, password);
    }
    return std::make_shared<UgrsSpider>(username, password);
}

void SpiderFactory::install(Maker maker)
{
    installedMaker() = std::move(maker);
}
