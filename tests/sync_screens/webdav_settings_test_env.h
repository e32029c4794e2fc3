#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class DavServer;
class ManualClock;
class ManualTimerSource;
class SyncProfile;
class TestServer;

// What the WebDAV settings page's tests stand on: a scratch profile (its own home, store, secure
// store and task list, registered as the program's "db" and "taskList", with the WebDAV settings
// and sync service started afresh), a URL launcher that records the addresses and answers as told,
// a server that takes requests and never answers, stepped time, and a real WebDAV server (lighttpd)
// for the end-to-end cases. Quick tests reach it as the singleton WebDavSettingsEnv of the module
// "WebDavSettingsTest".
class WebDavSettingsTestEnv : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString davUser READ davUser CONSTANT)
    Q_PROPERTY(QString davPassword READ davPassword CONSTANT)

public:
    explicit WebDavSettingsTestEnv(QObject* parent = nullptr);
    ~WebDavSettingsTestEnv() override;

    // A fresh profile with nothing configured, real time and a launcher that opens every address.
    Q_INVOKABLE void setUp();
    Q_INVOKABLE void tearDown();

    // Stores an account and both switches through the settings store, as an earlier visit would.
    Q_INVOKABLE void configure(const QString& url, const QString& username, const QString& password,
                               const QString& provider, bool enabled, bool fileSync);
    // Stores the outcome of a sync run, stamped now.
    Q_INVOKABLE void recordSync(const QString& summary, bool failed);
    // Adds this month's attachment traffic, in bytes.
    Q_INVOKABLE void addTraffic(double up, double down);
    // What the settings store holds now: url, username, provider, enabled, fileSync, lastSummary,
    // lastFailed, hasLastSync, monthUpload, monthDownload, configured, loaded.
    Q_INVOKABLE QVariantMap stored() const;

    Q_INVOKABLE void setLauncherWorks(bool works) { m_launcherWorks = works; }
    Q_INVOKABLE QStringList launched() const { return m_launched; }

    // A server on 127.0.0.1 that reads every request and holds its reply for ten minutes; its base
    // address ("http://127.0.0.1:<port>/dav/").
    Q_INVOKABLE QString startSilentServer();
    Q_INVOKABLE int silentRequests() const;

    // Time (the clock and every timer of the program's timer source) moves only by advance().
    Q_INVOKABLE void useManualTime();
    Q_INVOKABLE void advance(int ms);
    // The sync service's debounced run, as a change of the task list would start it.
    Q_INVOKABLE void scheduleSync(int ms);
    Q_INVOKABLE bool serviceRunning() const;

    // Why lighttpd cannot run here, or "".
    Q_INVOKABLE QString davUnavailable() const;
    // Starts (once) lighttpd with the user below; its address without the final "/", or "" with
    // the reason written to the log.
    Q_INVOKABLE QString startDav();
    // A file below the served folder exists.
    Q_INVOKABLE bool davHas(const QString& relative) const;
    QString davUser() const;
    QString davPassword() const;

    // Text as an input method commits it (Chinese cannot be typed key by key) into the item
    // holding the focus.
    Q_INVOKABLE void commitText(QObject* item, const QString& text);

    // Where a render of the page goes: <build>/screens/sync/<name>.png (folders are made).
    Q_INVOKABLE QString renderPath(const QString& name) const;

private:
    std::unique_ptr<SyncProfile> m_profile;
    std::unique_ptr<TestServer> m_silent;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ManualTimerSource> m_timers;
    std::unique_ptr<DavServer> m_dav;
    QByteArray m_savedHome;
    bool m_launcherWorks = true;
    QStringList m_launched;
};
