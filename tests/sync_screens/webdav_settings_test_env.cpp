/*
 * Drives the settings page's surroundings for its Quick tests. Each case starts with setUp(),
 * which first undoes what an earlier case left, then activates a scratch profile and hooks the URL
 * launcher. The settings calls go through the static WebDavConfig, so the page and the test see
 * the same store. The silent server and manual time last until tearDown(), while the lighttpd
 * server is kept from case to case and only emptied.
 */
#include "webdav_settings_test_env.h"

#include "dav_server.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_sync_service.h"
#include "platform/url_launcher.h"
#include "screen_render.h"
#include "sync_profile.h"
#include "test_server.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>

using namespace std::chrono_literals;

namespace {

// Both the lighttpd server and the properties read by QML take these constants, so a test logs in
// with exactly what the server was started with.
const QString kDavUser = QStringLiteral("student");
const QString kDavPassword = QStringLiteral("app-pass-2026");

}  // namespace

WebDavSettingsTestEnv::WebDavSettingsTestEnv(QObject* parent) : QObject(parent) {}

WebDavSettingsTestEnv::~WebDavSettingsTestEnv()
{
    // tearDown() only empties the lighttpd server, so it is released here.
    tearDown();
    m_dav.reset();
}

void WebDavSettingsTestEnv::setUp()
{
    // Must come before HOME is read: if a case ended without tearDown(), this puts the real HOME
    // back first, so the scratch one is not saved as the original.
    tearDown();
    m_savedHome = qgetenv("HOME");
    m_profile = std::make_unique<SyncProfile>();
    m_profile->activate();
    m_launcherWorks = true;
    m_launched.clear();
    // The handler captures this object, so it must not outlive it; tearDown(), which the
    // destructor also runs, replaces it with an empty one.
    UrlLauncher::setHandler([this](const QUrl& url) {
        m_launched.append(url.toString());
        return m_launcherWorks;
    });
}

void WebDavSettingsTestEnv::tearDown()
{
    UrlLauncher::setHandler({});
    if (m_profile) {
        m_profile->deactivate();
        m_profile.reset();
    }
    m_silent.reset();
    // The timer source holds a reference to the clock, so both are uninstalled first, then the
    // timers are destroyed before the clock.
    TimerSource::install(nullptr);
    Clock::install(nullptr);
    m_timers.reset();
    m_clock.reset();
    if (!m_savedHome.isEmpty()) {
        qputenv("HOME", m_savedHome);
        // Cleared so that a repeated tearDown() does not write HOME again.
        m_savedHome.clear();
    }
    if (m_dav) {
        m_dav->clearData();
    }
}

void WebDavSettingsTestEnv::configure(const QString& url, const QString& username, const QString& password,
                                      const QString& provider, bool enabled, bool fileSync)
{
    runSync(WebDavConfig::save(url, username, password, provider));
    runSync(WebDavConfig::setEnabled(enabled));
    runSync(WebDavConfig::setFileSyncEnabled(fileSync));
}

void WebDavSettingsTestEnv::recordSync(const QString& summary, bool failed)
{
    runSync(WebDavConfig::recordSync(summary, failed));
}

void WebDavSettingsTestEnv::addTraffic(double up, double down)
{
    // The store takes download first, the reverse of this method's order. The casts drop any
    // fraction.
    runSync(WebDavConfig::addTraffic(std::int64_t(down), std::int64_t(up)));
}

QVariantMap WebDavSettingsTestEnv::stored() const
{
    // The password is reported only as present or not. Byte counts become doubles, which QML
    // numbers hold exactly up to 2^53.
    return {{QStringLiteral("url"), WebDavConfig::url()},
            {QStringLiteral("username"), WebDavConfig::username()},
            {QStringLiteral("hasPassword"), !WebDavConfig::password().isEmpty()},
            {QStringLiteral("provider"), WebDavConfig::provider()},
            {QStringLiteral("enabled"), WebDavConfig::enabled()},
            {QStringLiteral("fileSync"), WebDavConfig::fileSyncEnabled()},
            {QStringLiteral("lastSummary"), WebDavConfig::lastSummary()},
            {QStringLiteral("lastFailed"), WebDavConfig::lastFailed()},
            {QStringLiteral("hasLastSync"), WebDavConfig::lastSyncTime().has_value()},
            {QStringLiteral("monthUpload"), double(WebDavConfig::monthUpload())},
            {QStringLiteral("monthDownload"), double(WebDavConfig::monthDownload())},
            {QStringLiteral("configured"), WebDavConfig::isConfigured()},
            {QStringLiteral("loaded"), WebDavConfig::loaded()}};
}

QString WebDavSettingsTestEnv::startSilentServer()
{
    m_silent = std::make_unique<TestServer>(QStringList{});
    if (!m_silent->start()) {
        m_silent.reset();
        return QString();
    }
    // Setting this after start() loses nothing, as the port reaches the test only through the
    // return value.
    m_silent->setFallback([](const RecordedRequest&) {
        ScriptedReply held = ScriptedReply::text("late");
        held.delay = 600s;
        return std::optional<ScriptedReply>(held);
    });
    return QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_silent->httpPort());
}

int WebDavSettingsTestEnv::silentRequests() const
{
    return m_silent ? int(m_silent->requests().size()) : 0;
}

void WebDavSettingsTestEnv::useManualTime()
{
    m_clock = std::make_unique<ManualClock>(DateTime::local(2026, 12, 14, 9, 0));
    m_timers = std::make_unique<ManualTimerSource>(*m_clock);
    Clock::install(m_clock.get());
    TimerSource::install(m_timers.get());
}

void WebDavSettingsTestEnv::advance(int ms)
{
    // Does nothing unless useManualTime() came first.
    if (m_timers) {
        m_timers->advance(std::chrono::milliseconds(ms));
    }
}

void WebDavSettingsTestEnv::scheduleSync(int ms)
{
    WebDavSyncService::instance().scheduleSync(std::chrono::milliseconds(ms));
}

bool WebDavSettingsTestEnv::serviceRunning() const
{
    return WebDavSyncService::instance().running();
}

QString WebDavSettingsTestEnv::davUnavailable() const
{
    return DavServer::unavailable(DavServer::Kind::Lighttpd).value_or(QString());
}

QString WebDavSettingsTestEnv::startDav()
{
    if (!m_dav) {
        auto server = std::make_unique<DavServer>(DavServer::Kind::Lighttpd, kDavUser, kDavPassword);
        QString error;
        if (!server->start(&error)) {
            qWarning("lighttpd did not start: %s", qPrintable(error));
            return QString();
        }
        // Stored only once started, so after a failure m_dav stays null and the next call tries
        // again.
        m_dav = std::move(server);
    }
    // Runs for a server already up as well, so each call hands back an empty folder.
    m_dav->clearData();
    QString base = m_dav->baseUrl();
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

bool WebDavSettingsTestEnv::davHas(const QString& relative) const
{
    // False when no server was started. The slash is added here, so pass "a/b.txt", not
    // "/a/b.txt".
    return m_dav && QFileInfo::exists(m_dav->dataPath() + QLatin1Char('/') + relative);
}

QString WebDavSettingsTestEnv::davUser() const
{
    return kDavUser;
}

QString WebDavSettingsTestEnv::davPassword() const
{
    return kDavPassword;
}

QString WebDavSettingsTestEnv::renderPath(const QString& name) const
{
    const QString dir = QDir(screenshotDir()).filePath(QStringLiteral("sync"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

void WebDavSettingsTestEnv::commitText(QObject* item, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    // sendEvent() delivers before it returns, so the event can live on the stack. It goes straight
    // to the given item, and focus is not looked up.
    QCoreApplication::sendEvent(item, &event);
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_webdav_settings_test_env.cpp"
