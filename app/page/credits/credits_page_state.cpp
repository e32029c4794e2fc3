/*
 * Backs the credits page with one detached fetch of the contributor names. Whether the service
 * answers or throws, the names are stored, the loading flag drops and a single changed() publishes
 * both, so QML never sees one without the other. close(), which the destructor also runs, sets a
 * flag that is not cleared again: it blocks a later start() and makes a fetch still running throw
 * its names away.
 */
#include "credits_page_state.h"

#include "credits_names.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "http/http_client.h"
#include "http/option_links.h"
#include "page/option/option_hooks.h"
#include "utils/run_detached.h"

// The deleter is deleteLater because a running fetch may hold the last reference; the client then
// goes in the event loop and not in the middle of that coroutine.
CreditsPageState::CreditsPageState(QObject* parent)
    : QObject(parent),
      m_client(new HttpClient(), [](HttpClient* client) { client->deleteLater(); })
{
}

CreditsPageState::~CreditsPageState()
{
    close();
}

QStringList CreditsPageState::designers() const
{
    return CreditsNames::designers();
}

QString CreditsPageState::editionMaintainer() const
{
    return CreditsNames::editionMaintainer();
}

QString CreditsPageState::sourceAddress() const
{
    return OptionLinks::editionRepository();
}

void CreditsPageState::start()
{
    if (m_started || m_closed) {
        return;
    }
    m_started = true;
    // The guarded pointer covers a page that goes before the detached work begins; load() then
    // does nothing.
    runDetached([self = QPointer<CreditsPageState>(this)] { return load(self); },
                QStringLiteral("[credits] contributors"));
}

QCoro::Task<void> CreditsPageState::load(QPointer<CreditsPageState> self)
{
    if (self) {
        co_await self->_loadContributors();
    }
}

void CreditsPageState::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (m_client) {
        m_client->close();
    }
}

QCoro::Task<void> CreditsPageState::_loadContributors()
{
    QPointer<CreditsPageState> self(this);
    // The service and the client outlive a page that closes while the fetch runs.
    auto service = std::make_shared<GitHubService>(m_service);
    std::shared_ptr<HttpClient> client = m_client;
    QStringList names;
    try {
        const Tuple<std::exception_ptr, QStringList> result = co_await service->getContributors(*client);
        names = result.item2;
    } catch (...) {
        names = GitHubService::builtInContributors();
    }
    // The pointer is tested first, as m_closed can only be read from a living page.
    if (!self || self->m_closed) {
        co_return;
    }
    self->m_contributors = names;
    self->m_loading = false;
    emit self->changed();
}

QVariantList CreditsPageState::_buildContributorRows(const QStringList& names)
{
    QVariantList rows;
    // Five names give rows of two, two and one.
    for (qsizetype i = 0; i < names.size(); i += 2) {
        QStringList row{names.at(i)};
        if (i + 1 < names.size()) {
            row << names.at(i + 1);
        }
        rows << QVariant(row);
    }
    return rows;
}

void CreditsPageState::installHook()
{
    OptionHooks::instance()->creditsPage = [](const QString& displayVersion) {
        Navigator::instance()->push(appPageRoute(QmlModule::url(QStringLiteral("page/credits/CreditsPage.qml")),
                                                 {{QStringLiteral("version"), displayVersion}}));
    };
}
