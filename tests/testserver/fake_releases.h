#pragma once

#include "scripted_reply.h"

#include <QString>
#include <QStringList>

#include <optional>

class TestServer;

// The update check's four release sources on the test server: their host names, the release
// hosts pointed at them for a test's life, and their scripted answers.
namespace FakeReleases {

inline const QString kApi = QStringLiteral("api.releases.test");
inline const QString kWeb = QStringLiteral("web.releases.test");
inline const QString kMirror = QStringLiteral("mirror.releases.test");
inline const QString kProxy = QStringLiteral("proxy.releases.test");
inline const QString kApiMirror = QStringLiteral("api-mirror.releases.test");
inline const QString kRepo = QStringLiteral("mira/app");
inline const QString kApiPath = QStringLiteral("/repos/mira/app/releases/latest");
inline const QString kMirrorPath = QStringLiteral("/api/v5/repos/mira/app/releases/latest");
inline const QString kProxyPath = QStringLiteral("/https://api.releases.test/repos/mira/app/releases/latest");

// The hosts a TestServer for the release sources serves.
inline QStringList hosts()
{
    return {kApi, kWeb, kMirror, kProxy, kApiMirror};
}

// Points the release hosts and the repository path at the names above; the destructor puts the
// previous ones back.
class HostsOverride {
public:
    HostsOverride();
    ~HostsOverride();
    HostsOverride(const HostsOverride&) = delete;
    HostsOverride& operator=(const HostsOverride&) = delete;

private:
    QStringList m_saved;
};

// The replies of sources 1 to 4; a missing one answers 404.
void script(TestServer& server, std::optional<ScriptedReply> s1, std::optional<ScriptedReply> s2 = {},
            std::optional<ScriptedReply> s3 = {}, std::optional<ScriptedReply> s4 = {});

}  // namespace FakeReleases
