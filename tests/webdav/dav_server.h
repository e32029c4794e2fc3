#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>

// A real WebDAV server from the distribution's packages, for the client's end-to-end tests. It
// runs in the foreground on 127.0.0.1 at a free port, with its configuration, data, lock
// database, pid file and error log in a temporary folder and one Basic-auth user; the system's
// own services are never touched. The address is http://127.0.0.1:<port>/dav/.
class DavServer {
public:
    enum class Kind { Lighttpd, Apache, Rclone };

    // Why this kind cannot run here (its program is not installed), or none.
    static std::optional<QString> unavailable(Kind kind);
    static QString nameOf(Kind kind);

    DavServer(Kind kind, QString user, QString password);
    ~DavServer();
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    // Starts the server and waits until it accepts connections; false with the reason (and the
    // server's error log) in `error`.
    bool start(QString* error);
    // Ends the server by its process id.
    void stop();

    Kind kind() const { return m_kind; }
    quint16 port() const { return m_port; }
    QString baseUrl() const;
    // The folder served at /dav/.
    QString dataPath() const;
    // Empties the served folder (between tests sharing one server).
    void clearData();
    QString errorLog() const;
    // The requests served so far in the order they came, one "METHOD /path status" a line
    // (lighttpd and Apache, each serving one request at a time; lighttpd may write a line a
    // moment after the reply).
    QStringList accessLog() const;

private:
    bool writeConfig(QString* error);
    QString program() const;
    QStringList arguments() const;

    Kind m_kind;
    QString m_user;
    QString m_password;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

// The servers a parameterised suite shares: one of each kind, started on its first use and ended
// with the pool (a suite clears it in TearDownTestSuite).
class DavServerPool {
public:
    // The server of `kind` with the suite's account, started if need be (then `startMs`, when
    // given, gets how long that took); null with the reason in `error` when it would not start.
    DavServer* get(DavServer::Kind kind, QString* error, qint64* startMs = nullptr);
    void clear() { m_servers.clear(); }

private:
    std::map<DavServer::Kind, std::unique_ptr<DavServer>> m_servers;
};
