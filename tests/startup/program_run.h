// The real program started by a test, its console read as it goes, and its LAN page spoken to as
// the browser page does; for the tests that run it in private namespaces (run_in_private_disk.sh).
#pragma once

#include "../common/test_time_scale.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// Why this test cannot run here (not under run_in_private_disk.sh, or that found no namespaces),
// or nothing.
inline QString privateDiskMissing()
{
    if (qEnvironmentVariableIsSet("MIRAVET_PRIVATE_DISK_UNAVAILABLE")) {
        return qEnvironmentVariable("MIRAVET_PRIVATE_DISK_UNAVAILABLE");
    }
    if (!qEnvironmentVariableIsSet("MIRAVET_PRIVATE_DISK")) {
        return QStringLiteral("runs only under tests/startup/run_in_private_disk.sh");
    }
    return {};
}

// One start of the real program, its console read as it goes.
class ProgramRun {
public:
    ProgramRun(const QProcessEnvironment& env, const QStringList& args)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(MIRAVET_REAL_HOST), args);
    }
    ~ProgramRun() { stop(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Reads the console until `done` says so (or the program ended, or time ran out).
    bool waitUntil(const std::function<bool(const QString&)>& done, int timeoutMs = stateWaitMs())
    {
        QElapsedTimer timer;
        timer.start();
        while (!done(m_log) && timer.elapsed() < timeoutMs && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_log += QString::fromUtf8(m_process.readAllStandardError());
        }
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return done(m_log);
    }
    bool waitFor(const QStringList& texts, int timeoutMs = stateWaitMs())
    {
        return waitUntil(
            [&](const QString& log) {
                return std::all_of(texts.cbegin(), texts.cend(), [&](const QString& t) { return log.contains(t); });
            },
            timeoutMs);
    }
    // Ends the program as logging out does (SIGTERM) and waits until it has ended on its own:
    // its last writes are what the next start reads, and a kill would cut them short on a
    // machine slow enough. Only a program that never ends is killed, and that fails the test.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.terminate();
        QElapsedTimer ending;
        ending.start();
        // Twice the wait for a state: only a hang comes this far.
        const qint64 kNeverEnds = 2 * qint64(stateWaitMs());
        while (m_process.state() != QProcess::NotRunning && ending.elapsed() < kNeverEnds) {
            m_process.waitForFinished(1000);
            m_log += QString::fromUtf8(m_process.readAllStandardError());
        }
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
            ADD_FAILURE() << "the program did not end after SIGTERM:\n" << m_log.toStdString();
        } else if (m_process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "the program crashed as it ended:\n" << m_log.toStdString();
        }
        m_log += QString::fromUtf8(m_process.readAllStandardError());
    }
    const QString& log() const { return m_log; }

private:
    QProcess m_process;
    QString m_log;
};

struct LanAnswer {
    int status = 0;
    QByteArray body;
};

// The program's LAN page, paired with the code the program printed on its console.
class LanPeer {
public:
    bool pair(const QString& log)
    {
        const auto found = QRegularExpression(QStringLiteral("\\[lan\\] url=(\\S+) code=(\\d+)")).match(log);
        if (!found.hasMatch()) {
            ADD_FAILURE() << "no LAN address in the console:\n" << log.toStdString();
            return false;
        }
        m_base = QUrl(found.captured(1));
        const LanAnswer paired = request("POST", QStringLiteral("/pair"), false,
                                         QJsonDocument(QJsonObject{{QStringLiteral("code"), found.captured(2)}}).toJson());
        m_token = QJsonDocument::fromJson(paired.body).object().value(QStringLiteral("token")).toString().toUtf8();
        if (paired.status != 200 || m_token.isEmpty()) {
            ADD_FAILURE() << "pairing answered " << paired.status << ": " << paired.body.toStdString();
            return false;
        }
        return true;
    }
    LanAnswer pull() { return request("GET", QStringLiteral("/bundle")); }
    QJsonObject bundle() { return QJsonDocument::fromJson(pull().body).object(); }
    LanAnswer send(const QJsonObject& bundle)
    {
        return request("POST", QStringLiteral("/bundle"), true, QJsonDocument(bundle).toJson());
    }

private:
    LanAnswer request(const QByteArray& method, const QString& path, bool withToken = true, const QByteArray& body = {})
    {
        QNetworkRequest r(m_base.resolved(QUrl(path)));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (withToken) {
            r.setRawHeader("X-Lan-Token", m_token);
        }
        QNetworkReply* reply = m_net.sendCustomRequest(r, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(stateWaitMs(), &loop, &QEventLoop::quit);
        loop.exec();
        LanAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    QNetworkAccessManager m_net;
    QUrl m_base;
    QByteArray m_token;
};
