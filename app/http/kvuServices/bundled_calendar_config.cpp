/*
 * Serves a semester's calendar text from a folder of assets and keeps each answer, found or not,
 * in one process-wide cache. load asks the cache first and builds a path only on a miss;
 * setAssetFolder changes the folder and empties the cache, because remembered answers belong to
 * the old folder.
 */
#include "http/kvuServices/bundled_calendar_config.h"

#include "http/http_response.h"
#include "http/kvuServices/calendar_config.h"

#include <QFile>
#include <QHash>

namespace {

struct Assets {
    QString folder = QStringLiteral(":/assets/calendar/");
    QHash<QString, std::optional<QString>> cache;
};

Assets& assets()
{
    static Assets instance;
    return instance;
}

std::optional<QString> readAsset(const QString& path)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return decodeUtf8Strict(file.readAll());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<std::optional<QString>> BundledCalendarConfig::load(QString semesterKey)
{
    Assets& a = assets();
    const auto known = a.cache.constFind(semesterKey);
    if (known != a.cache.constEnd())
        co_return *known;
    // Only a well-formed key names a file: nothing else may steer the path.
    std::optional<QString> text;
    // A malformed key makes calendarObjectKeyForSemester throw; the catch leaves text empty, and
    // that "none" is cached like a missing file's.
    try {
        text = readAsset(a.folder + calendarObjectKeyForSemester(semesterKey));
    } catch (...) {
    }
    a.cache.insert(semesterKey, text);
    co_return text;
}

void BundledCalendarConfig::setAssetFolder(const QString& folder)
{
    assets().folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    assets().cache.clear();
}

QString BundledCalendarConfig::assetFolder()
{
    return assets().folder;
}
