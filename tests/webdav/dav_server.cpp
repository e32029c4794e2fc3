#include "dav_server.h"

#include "../common/test_time_scale.h"

#include "dav_account.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QStringList& searchPaths()
{
    static const QStringList paths{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                                   QStringLiteral("/bin")};
    return paths;
}

QString findProgram(const QString& name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? QStandardPaths::findExecutable(name, searchPaths()) : onPath;
}

QString programName(DavServer::Kind kind)
{
    switch (kind) {
    case DavServer::Kind::Lighttpd:
        return QStringLiteral("lighttpd");
    case DavServer::Kind::Apache:
        return QStringLiteral("apache2");
    case DavServer::Kind::Rclone:
        return QStringLiteral("rclone");
    }
    return {};
}

QString packagesOf(DavServer::Kind kind)
{
    switch (kind) {
    case DavServer::Kind::Lighttpd:
        return QStringLiteral("lighttpd lighttpd-mod-webdav");
    case DavServer::Kind::Apache:
        return QStringLiteral("apache2-bin");
    case DavServer::Kind::Rclone:
        return QStringLiteral("rclone");
    }
    return {};
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A port nobody listens on right now.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Apache started as root serves as www-data: hand it the folder.
bool handToWwwData(const QString& root)
{
    const passwd* pw = ::getpwnam("www-data");
    if (!pw) {
        return false;
    }
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    bool ok = ::chown(QFile::encodeName(root).constData(), uid, gid) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    }
    return ok;
}

// The inodes of the sockets listening on `port` (IPv4 and IPv6).
QSet<QByteArray> listenersOn(quint16 port)
{
    QSet<QByteArray> inodes;
    const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
        f.readLine();
        for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // State 0A is LISTEN.
            if (fields.size() > 9 && fields[1].endsWith(':' + hexPort) && fields[3] == "0A") {
                inodes.insert(fields[9]);
            }
        }
    }
    return inodes;
}

// The process `pid`, or one of its children, holds the socket listening on `port`: the server
// started is the one that answers there, not another program that took the port found free
// before it could bind it (a server or relay of a test running beside this one). Where the
// tables cannot be read, the answer is taken as the server's.
bool listensOn(qint64 pid, quint16 port)
{
    if (!QFileInfo::exists(QStringLiteral("/proc/net/tcp"))) {
        return true;
    }
    const QSet<QByteArray> inodes = listenersOn(port);
    if (inodes.isEmpty()) {
        return false;
    }
    QList<qint64> pids{pid};
    // Its children: Apache's workers hold the socket too.
    const QString parent = QString::number(pid);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == parent.toLatin1()) {
            pids.append(child);
        }
    }
    for (const qint64 p : pids) {
        QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(p), QDir::System | QDir::NoDotAndDotDot);
        while (fds.hasNext()) {
            char target[64] = {};
            const ssize_t n = ::readlink(QFile::encodeName(fds.next()).constData(), target, sizeof target - 1);
            // "socket:[12345]"
            const QByteArray link(target, n > 0 ? n : 0);
            if (link.startsWith("socket:[") && inodes.contains(link.mid(8, link.size() - 9))) {
                return true;
            }
        }
    }
    return false;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace

std::optional<QString> DavServer::unavailable(Kind kind)
{
    if (findProgram(programName(kind)).isEmpty()) {
        return programName(kind) + QStringLiteral(" is not installed (Debian packages: ") + packagesOf(kind) +
               QStringLiteral("); the WebDAV tests on this server are skipped");
    }
    return std::nullopt;
}

QString DavServer::nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Lighttpd:
        return QStringLiteral("Lighttpd");
    case Kind::Apache:
        return QStringLiteral("Apache");
    case Kind::Rclone:
        return QStringLiteral("Rclone");
    }
    return {};
}

DavServer::DavServer(Kind kind, QString user, QString password)
    : m_kind(kind), m_user(std::move(user)), m_password(std::move(password))
{
}

DavServer::~DavServer()
{
    stop();
}

QString DavServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port) + QStringLiteral("/dav/");
}

QString DavServer::dataPath() const
{
    return m_dir.filePath(QStringLiteral("root/dav"));
}

QString DavServer::errorLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("error.log")));
    QString log = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    if (m_process) {
        log += QString::fromUtf8(m_process->readAllStandardError());
    }
    return log;
}

QStringList DavServer::accessLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("access.log")));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void DavServer::clearData()
{
    QDir data(dataPath());
    const QStringList entries = data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : entries) {
        const QString path = data.filePath(name);
        if (QFileInfo(path).isDir()) {
            QDir(path).removeRecursively();
        } else {
            QFile::remove(path);
        }
    }
}

QString DavServer::program() const
{
    return findProgram(programName(m_kind));
}

QStringList DavServer::arguments() const
{
    switch (m_kind) {
    case Kind::Lighttpd:
        return {QStringLiteral("-D"), QStringLiteral("-f"), m_dir.filePath(QStringLiteral("lighttpd.conf"))};
    case Kind::Apache:
        return {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("httpd.conf")), QStringLiteral("-DFOREGROUND")};
    case Kind::Rclone:
        return {QStringLiteral("serve"),
                QStringLiteral("webdav"),
                m_dir.filePath(QStringLiteral("root")),
                QStringLiteral("--addr"),
                QStringLiteral("127.0.0.1:") + QString::number(m_port),
                QStringLiteral("--user"),
                m_user,
                QStringLiteral("--pass"),
                m_password,
                QStringLiteral("--config"),
                m_dir.filePath(QStringLiteral("rclone.conf")),
                QStringLiteral("--log-file"),
                m_dir.filePath(QStringLiteral("error.log")),
                // Tests change the served folder on disk as well (emptied between cases, files
                // put back by hand): rclone then reads it afresh for every request instead of
                // listing what it cached for five minutes.
                QStringLiteral("--dir-cache-time"),
                QStringLiteral("0s"),
                QStringLiteral("--poll-interval"),
                QStringLiteral("0")};
    }
    return {};
}

bool DavServer::writeConfig(QString* error)
{
    const QString dir = m_dir.path();
    if (!QDir().mkpath(dataPath())) {
        *error = QStringLiteral("cannot create ") + dataPath();
        return false;
    }
    const QByteArray d = QFile::encodeName(dir);
    const QByteArray port = QByteArray::number(m_port);
    bool ok = true;
    switch (m_kind) {
    case Kind::Lighttpd: {
        // A plain user file: lighttpd compares the password as it stands.
        ok = writeFile(dir + QStringLiteral("/users"), m_user.toUtf8() + ':' + m_password.toUtf8() + '\n');
        const QByteArray conf =
            "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\", \"mod_accesslog\")\n"
            "accesslog.filename = \"" + d + "/access.log\"\n"
            "accesslog.format = \"%m %U %>s\"\n"
            // Room for the long request lines that push the buffered access log out at once.
            "server.max-request-field-size = 65535\n"
            "server.bind = \"127.0.0.1\"\n"
            "server.port = " + port + "\n"
            "server.document-root = \"" + d + "/root\"\n"
            "server.pid-file = \"" + d + "/lighttpd.pid\"\n"
            "server.errorlog = \"" + d + "/error.log\"\n"
            "webdav.activate = \"enable\"\n"
            "webdav.is-readonly = \"disable\"\n"
            "webdav.sqlite-db-name = \"" + d + "/webdav.sqlite\"\n"
            "auth.backend = \"plain\"\n"
            "auth.backend.plain.userfile = \"" + d + "/users\"\n"
            "auth.require = (\"\" => (\"method\" => \"basic\", \"realm\" => \"dav\", \"require\" => \"valid-user\"))\n"
            // A refused login is answered at once, not after lighttpd's pause against guessing.
            "server.feature-flags = (\"auth.delay-invalid-creds\" => \"disable\")\n";
        ok = ok && writeFile(dir + QStringLiteral("/lighttpd.conf"), conf);
        break;
    }
    case Kind::Apache: {
        // Apache on Linux takes no plain passwords: a {SHA} entry (SHA-1 of the UTF-8 bytes).
        const QByteArray sha = QCryptographicHash::hash(m_password.toUtf8(), QCryptographicHash::Sha1).toBase64();
        ok = writeFile(dir + QStringLiteral("/users"), m_user.toUtf8() + ":{SHA}" + sha + '\n');
        const QByteArray m = "/usr/lib/apache2/modules/";
        QByteArray conf = "ServerRoot \"" + d + "\"\n";
        for (const char* module : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                                   "dav", "dav_fs"}) {
            conf += QByteArray("LoadModule ") + module + "_module " + m + "mod_" + module + ".so\n";
        }
        conf += "Listen 127.0.0.1:" + port + "\n"
                "ServerName 127.0.0.1\n"
                "PidFile \"" + d + "/httpd.pid\"\n"
                "ErrorLog \"" + d + "/error.log\"\n"
                "CustomLog \"" + d + "/access.log\" \"%m %U %>s\"\n"
                "DefaultRuntimeDir \"" + d + "\"\n"
                "Mutex file:" + d + " default\n"
                "DavLockDB \"" + d + "/davlock\"\n"
                "DocumentRoot \"" + d + "/root\"\n"
                // Its allocator keeps the blocks a request freed for the next one: with the
                // default cap it hands each back to the system as the request ends, and every
                // such unmap in a threaded server stops all the machine's cores for a moment.
                "MaxMemFree 0\n"
                // One worker thread. Apache logs a request only after its reply has gone out,
                // from the thread that served it, while each of our requests comes on a
                // connection of its own: with several threads the next request (the access log
                // window's marker among them) could be served and logged by another thread first.
                // One thread serves and logs each request before it takes the next, so the log
                // keeps the order the requests came in.
                "ServerLimit 1\n"
                "StartServers 1\n"
                "ThreadLimit 1\n"
                "ThreadsPerChild 1\n"
                "MaxRequestWorkers 1\n"
                "MinSpareThreads 1\n"
                "MaxSpareThreads 2\n"
                "<Directory \"" + d + "/root\">\n"
                "  Dav On\n"
                "  AuthType Basic\n"
                "  AuthName \"dav\"\n"
                "  AuthUserFile \"" + d + "/users\"\n"
                "  Require valid-user\n"
                "</Directory>\n";
        if (runningAsRoot()) {
            conf += "User www-data\nGroup www-data\n";
        }
        ok = ok && writeFile(dir + QStringLiteral("/httpd.conf"), conf);
        if (ok && runningAsRoot() && !handToWwwData(dir)) {
            *error = QStringLiteral("cannot hand ") + dir + QStringLiteral(" to www-data");
            return false;
        }
        break;
    }
    case Kind::Rclone:
        ok = writeFile(dir + QStringLiteral("/rclone.conf"), QByteArray());
        break;
    }
    if (!ok) {
        *error = QStringLiteral("cannot write the configuration in ") + dir;
    }
    return ok;
}

bool DavServer::start(QString* error)
{
    QString ignored;
    if (!error) {
        error = &ignored;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // A port found free can be taken before the server binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        stop();
        m_port = freePort();
        if (m_port == 0 || !writeConfig(error)) {
            if (m_port == 0) {
                *error = QStringLiteral("no free port on 127.0.0.1");
            }
            return false;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        // A test that dies leaves no server behind.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process->start(program(), arguments());
        if (!m_process->waitForStarted(stateWaitMs())) {
            *error = programName(m_kind) + QStringLiteral(" did not start: ") + m_process->errorString();
            m_process.reset();
            return false;
        }

        // Gone when it exited (a port taken, a bad configuration).
        QDeadlineTimer deadline(stateWaitMs());
        while (!deadline.hasExpired()) {
            if (m_process->state() != QProcess::Running) {
                break;
            }
            // Ready when a request is answered (a worker may start a moment after the port opens),
            // and answered by this server: another program may have taken the port meanwhile, and
            // this one then ends at its bind.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200)) {
                socket.write("OPTIONS / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
                if (socket.waitForBytesWritten(int(deadline.remainingTime())) &&
                    socket.waitForReadyRead(int(deadline.remainingTime())) &&
                    socket.readAll().startsWith("HTTP/") && listensOn(m_process->processId(), m_port)) {
                    socket.abort();
                    return true;
                }
            }
            if (m_process->waitForFinished(5)) {
                break;
            }
        }
        *error = programName(m_kind) + QStringLiteral(" did not answer on port ") + QString::number(m_port) +
                 QStringLiteral(":\n") + errorLog();
    }
    stop();
    return false;
}

void DavServer::stop()
{
    if (!m_process) {
        return;
    }
    const qint64 pid = m_process->processId();
    if (pid > 0 && m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(pid), SIGTERM);
        if (!m_process->waitForFinished(stateWaitMs())) {
            ::kill(pid_t(pid), SIGKILL);
            m_process->waitForFinished(stateWaitMs());
        }
    }
    m_process.reset();
}

DavServer* DavServerPool::get(DavServer::Kind kind, QString* error, qint64* startMs)
{
    std::unique_ptr<DavServer>& slot = m_servers[kind];
    if (!slot) {
        auto server = std::make_unique<DavServer>(kind, kDavUser, kDavPassword);
        QElapsedTimer started;
        started.start();
        if (!server->start(error))
            return nullptr;
        if (startMs)
            *startMs = started.elapsed();
        slot = std::move(server);
    }
    return slot.get();
}
