#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

// The calendar configurations shipped inside the program, as resources
// ":/assets/calendar/<semester key>.json". Each semester's asset is read once per process: the
// answer, a missing asset included, is remembered.
class BundledCalendarConfig {
public:
    // The asset's text, or none when the program has no asset for the semester or it cannot be
    // read. Never fails.
    static QCoro::Task<std::optional<QString>> load(QString semesterKey);

    // The folder the assets are read from (default ":/assets/calendar/"); tests point it at a
    // folder of their own. Forgets every remembered answer.
    static void setAssetFolder(const QString& folder);
    static QString assetFolder();
};
