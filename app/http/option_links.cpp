/*
 * Keeps four overridable web addresses in one process-wide record. A setter fills its optional
 * field, and the matching getter returns that value or else a default built afresh on each read.
 * Three defaults go through onReleaseHost(), so they follow the release web host.
 */
#include "http/option_links.h"

#include "http/kvu_hosts.h"

#include <optional>

namespace {

// An empty optional means the default applies. An empty string that was set still counts as set
// and is returned as it is.
struct Links {
    std::optional<QString> releasePage;
    std::optional<QString> gplText;
    std::optional<QString> upstreamRepository;
    std::optional<QString> editionRepository;
};

Links& links()
{
    static Links l;
    return l;
}

// The slash is added here, so `path` comes without a leading one.
QString onReleaseHost(const QString& path)
{
    return QStringLiteral("https://") + KvuHosts::releaseWebHost() + QLatin1Char('/') + path;
}

}  // namespace

QString OptionLinks::releasePage()
{
    return links().releasePage.value_or(onReleaseHost(KvuHosts::releaseRepositoryPath() + QStringLiteral("/releases/latest")));
}

void OptionLinks::setReleasePage(const QString& url)
{
    links().releasePage = url;
}

QString OptionLinks::gplText()
{
    return links().gplText.value_or(QStringLiteral("https://www.gnu.org/licenses/gpl-3.0.html"));
}

void OptionLinks::setGplText(const QString& url)
{
    links().gplText = url;
}

QString OptionLinks::upstreamRepository()
{
    return links().upstreamRepository.value_or(onReleaseHost(QStringLiteral("velkaro/velkaro")));
}

void OptionLinks::setUpstreamRepository(const QString& url)
{
    links().upstreamRepository = url;
}

QString OptionLinks::editionRepository()
{
    return links().editionRepository.value_or(onReleaseHost(KvuHosts::releaseRepositoryPath()));
}

void OptionLinks::setEditionRepository(const QString& url)
{
    links().editionRepository = url;
}
