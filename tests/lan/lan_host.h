#pragma once

#include "../common/test_time_scale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtDebug>

// The LAN test host (tests/lan/lan_test_host.cpp) as a child process: a peer with its own
// profile, driven line by line through its standard input.
class LanHost {
public:
    explicit LanHost(const QString& program, QStringList arguments = {})
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(stateWaitMs())) {
            qWarning() << "the LAN test host did not start";
            return;
        }
        readUrl(waitFor(QStringLiteral("url=")));
        folder = waitFor(QStringLiteral("folder=")).mid(7);
    }
    ~LanHost()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(stateWaitMs())) {
            m_process.kill();
            m_process.waitForFinished(stateWaitMs());
        }
    }

    // Sends one command and gives its answer (without "[lan] ").
    QString command(const QString& line, const QString& answerPrefix)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(stateWaitMs());
        return waitFor(answerPrefix);
    }
    void restart() { readUrl(command(QStringLiteral("restart"), QStringLiteral("url="))); }
    // The server stopped (its tokens gone), and started again on its port with a new code.
    void stop() { command(QStringLiteral("stop"), QStringLiteral("stopped")); }
    void start() { readUrl(command(QStringLiteral("start"), QStringLiteral("url="))); }
    int lead() { return stateField(QStringLiteral("lead")).toInt(); }
    QStringList tasks() { return stateField(QStringLiteral("tasks")).split(QLatin1Char(','), Qt::SkipEmptyParts); }
    // Focus sessions as "UID:1" (ended) or "UID:0", sorted.
    QStringList focus() { return stateField(QStringLiteral("focus")).split(QLatin1Char(','), Qt::SkipEmptyParts); }

    QString url;
    QString code;
    QString folder;

private:
    QString stateField(const QString& name)
    {
        const QString state = command(QStringLiteral("state"), QStringLiteral("state "));
        const QRegularExpressionMatch m = QRegularExpression(name + QStringLiteral("=(\\S*)")).match(state);
        return m.captured(1);
    }
    void readUrl(const QString& line)
    {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^url=(\\S+) code=(\\d*)$")).match(line);
        url = m.captured(1);
        code = m.captured(2);
    }
    // The next line "[lan] PREFIX…" the host wrote (earlier lines are passed over).
    QString waitFor(const QString& prefix)
    {
        const QString full = QStringLiteral("[lan] ") + prefix;
        QDeadlineTimer deadline(stateWaitMs());
        while (!deadline.hasExpired()) {
            while (m_next < m_lines.size()) {
                const QString line = m_lines[m_next++];
                if (line.startsWith(full)) {
                    return line.mid(6);
                }
            }
            m_process.waitForReadyRead(20);
            QCoreApplication::processEvents();
            m_buffer += m_process.readAllStandardError();
            qsizetype nl;
            while ((nl = m_buffer.indexOf('\n')) >= 0) {
                m_lines << QString::fromUtf8(m_buffer.left(nl));
                m_buffer.remove(0, nl + 1);
            }
        }
        qWarning().noquote() << "no line" << full << "from the LAN test host; it wrote:" << m_lines.join(QLatin1Char('\n'));
        return {};
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    qsizetype m_next = 0;
};
