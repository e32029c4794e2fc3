#pragma once

#include "model/fuse.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class HttpClient;

// One place the newest release can be asked for.
struct UpdateSource {
    QString label;
    QUrl query;
    QUrl page;
    // The project's own sources. Only they may make a release forced, and only their pages
    // are opened for downloading.
    bool own = false;
};

struct UpdateInfo {
    QString tag;
    QString firstLine;
    bool forced = false;
    QUrl page;

    QString message() const;
};

// The once-a-day update check on a Fuse record.
namespace FuseUpdate {

using Version = QList<int>;

// The four sources in the order they are preferred, built from the deployment's hosts.
QList<UpdateSource> updateSources();

std::optional<Version> parseTagVersion(const QString& tag);
std::optional<Version> newestVersion(const QList<Version>& versions);
bool isMajorBump(const std::optional<Version>& remote, const Version& local);
bool shouldPrompt(bool forced, const std::optional<QString>& lastPromptedTag, const QString& tag);
bool isMajorUpdate(const Fuse& fuse);
bool compareVersion(const Fuse& fuse);
bool sameVersion(const Version& a, const Version& b);
// The first non-empty line of release notes, without heading and list marks, at most 60
// characters (longer ones end in "…"). Notes that are no text give the empty text.
QString firstLineOf(const std::optional<QString>& body);

struct CheckOptions {
    QList<UpdateSource> sources;
    // Stores the record (the gateway's setFuse in the program).
    std::function<QCoro::Task<void>(Fuse)> store;
    // Bounds of one release body: a source that is slower or sends more gives no answer.
    std::chrono::milliseconds bodyTimeout{10000};
    qsizetype maxBodyBytes = 1024 * 1024;
};

// The release to offer, or none. Never fails. `fuse` and `client` must outlive the check.
QCoro::Task<std::optional<UpdateInfo>> checkUpdate(Fuse* fuse, HttpClient* client, CheckOptions options);

} // namespace FuseUpdate
