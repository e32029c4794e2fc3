/*
 * Redirects the application's release hosts to test names for the life of a HostsOverride, and
 * queues scripted answers for up to four sources on a TestServer. The settings are shared by the
 * whole process, so nested overrides must end in reverse order.
 */
#include "fake_releases.h"

#include "http/kvu_hosts.h"
#include "test_server.h"

namespace FakeReleases {

// The initialiser reads the old values before the body overwrites them. Their order here is the
// index order the destructor relies on, so change both together.
HostsOverride::HostsOverride()
    : m_saved{KvuHosts::releaseApiHost(),   KvuHosts::releaseWebHost(),       KvuHosts::releaseMirrorHost(),
              KvuHosts::releaseProxyHost(), KvuHosts::releaseApiMirrorHost(), KvuHosts::releaseRepositoryPath()}
{
    KvuHosts::setReleaseApiHost(kApi);
    KvuHosts::setReleaseWebHost(kWeb);
    KvuHosts::setReleaseMirrorHost(kMirror);
    KvuHosts::setReleaseProxyHost(kProxy);
    KvuHosts::setReleaseApiMirrorHost(kApiMirror);
    KvuHosts::setReleaseRepositoryPath(kRepo);
}

HostsOverride::~HostsOverride()
{
    KvuHosts::setReleaseApiHost(m_saved[0]);
    KvuHosts::setReleaseWebHost(m_saved[1]);
    KvuHosts::setReleaseMirrorHost(m_saved[2]);
    KvuHosts::setReleaseProxyHost(m_saved[3]);
    KvuHosts::setReleaseApiMirrorHost(m_saved[4]);
    KvuHosts::setReleaseRepositoryPath(m_saved[5]);
}

void script(TestServer& server, std::optional<ScriptedReply> s1, std::optional<ScriptedReply> s2,
            std::optional<ScriptedReply> s3, std::optional<ScriptedReply> s4)
{
    if (s1)
        server.enqueue(kApi, "GET", kApiPath, *s1);
    if (s2)
        server.enqueue(kMirror, "GET", kMirrorPath, *s2);
    if (s3)
        server.enqueue(kProxy, "GET", kProxyPath, *s3);
    // Sources 1 and 4 share a path and are told apart by host, which is part of the server's queue
    // key.
    if (s4)
        server.enqueue(kApiMirror, "GET", kApiPath, *s4);
}

}  // namespace FakeReleases
