#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>

#include <optional>

// The state of the once-a-day update check. Only lastUpdateTime and lastPromptedTag are stored;
// everything else starts at its default in every run. The check itself and its prompt build on
// this record.
class Fuse {
public:
    // This program's version and build number, as the check compares them.
    static const QList<int>& localVersion();
    static constexpr int kLocalBuild = 11;
    // The version as the user sees it.
    static QString displayVersion();

    // {"lastUpdateTime": local ISO-8601 text, "lastPromptedTag": text or null}.
    Json toJson() const;
    // A fresh record with lastUpdateTime read from its text and lastPromptedTag from a text or
    // null. Throws FormatException when "lastUpdateTime" is not a text holding a date-time or
    // "lastPromptedTag" is neither a text nor null.
    static Fuse fromJson(const Json& map);

    DateTime lastUpdateTime = DateTime::local(2001, 1, 1);
    std::optional<QList<int>> remoteVersion;
    std::optional<int> remoteBuild;
    bool hasNewVersion = false;
    std::optional<QString> lastPromptedTag;
};
