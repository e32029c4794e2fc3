#pragma once

#include "common/test_time_scale.h"
#include "turn_events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <chrono>
#include <optional>

// The WebDAV test device (tests/webdav/dav_device.cpp) as a child process with its profile in
// `home`, driven line by line through its standard input. Starting a second one on the same
// folder after the first ended is a restart of that installation.
class DavDevice {
public:
    DavDevice(const QString& program, const QString& home)
    {
        m_process.setProgram(program);
        m_process.setArguments({QStringLiteral("--home"), home});
        m_process.start();
        if (!m_process.waitForStarted(stateWaitMs())) {
            qWarning() << "the WebDAV test device did not start";
            return;
        }
        ready = !waitFor(QStringLiteral("ready")).isNull();
    }
    ~DavDevice()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(stateWaitMs())) {
            m_process.kill();
            m_process.waitForFinished(stateWaitMs());
        }
    }

    // Ends the process at once (SIGKILL), as a crash or a power cut would; a new DavDevice on the
    // same home is then its restart.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(stateWaitMs());
    }

    // Sends a command and gives its answer (without "[dav] "); a null string when none came.
    QString command(const QString& line, const QString& answerPrefix = QStringLiteral("ok"))
    {
        send(line);
        return waitFor(answerPrefix);
    }
    // Sends a command without waiting for its answer.
    void send(const QString& line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(stateWaitMs());
    }

    struct Synced {
        bool answered = false;
        bool failed = false;
        QString action;
        QString message;
    };
    // Waits for the answer of a "sync" sent before.
    Synced synced()
    {
        const QString line = waitFor(QStringLiteral("synced "));
        Synced s;
        if (line.isNull()) {
            return s;
        }
        s.answered = true;
        s.failed = line.section(QLatin1Char(' '), 1, 1) == QStringLiteral("1");
        s.action = line.section(QLatin1Char(' '), 2, 2);
        s.message = line.section(QLatin1Char(' '), 3);
        return s;
    }
    // The answer of a "sync" sent before if it has come, without waiting.
    std::optional<Synced> syncedIfDone()
    {
        readAvailable();
        for (qsizetype i = m_next; i < m_lines.size(); ++i) {
            if (m_lines[i].startsWith(QStringLiteral("[dav] synced "))) {
                return synced();
            }
        }
        return std::nullopt;
    }
    Synced sync()
    {
        send(QStringLiteral("sync"));
        return synced();
    }
    // "uid=summary/status/steps/files;…" in uid order.
    QString tasks() { return stateLine().section(QLatin1Char('\t'), 1, 1); }
    QString sessions() { return stateLine().section(QLatin1Char('\t'), 2, 2); }

    bool ready = false;

private:
    QString stateLine() { return command(QStringLiteral("state"), QStringLiteral("state")); }

    // The next line "[dav] PREFIX…" the device wrote (earlier lines are passed over). The wait
    // ends as soon as the line comes; its limit is long, since a run on a busy machine may take
    // many seconds, and an answer given up on would be taken for the answer of the next command.
    QString waitFor(const QString& prefix)
    {
        const QString full = QStringLiteral("[dav] ") + prefix;
        QDeadlineTimer deadline(std::chrono::minutes(2) * testTimeScale());
        while (!deadline.hasExpired()) {
            while (m_next < m_lines.size()) {
                const QString line = m_lines[m_next++];
                if (line.startsWith(full)) {
                    return line.mid(6);
                }
            }
            // The relays' sockets are served meanwhile; the device's output ends the wait.
            turnEventsUntilOutput(m_process, 50);
            readAvailable();
        }
        qWarning().noquote() << "no line" << full << "from the WebDAV test device; it wrote:"
                             << m_lines.join(QLatin1Char('\n'));
        return {};
    }

    void readAvailable()
    {
        m_buffer += m_process.readAllStandardError();
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    qsizetype m_next = 0;
};
