#pragma once

#include "database/db_test_env.h"
#include "mod/ai/ai_config.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A value of its own under every secure-store key that holds something of the student's, for
// tests that look for secrets in what leaves the device: the login ("username", "password" and
// the last ones, "mod_last_*"), the AI key and address ("ai_api_key", "ai_base_url"), the map
// key ("sync:nav.amapKey") and the WebDAV password ("webdav_password"). AiConfig serves the
// run's store until the test sets another.
inline void fillEverySecret(DbRun& run)
{
    AiConfig::instance().setSecureStore(run.secure);
    runTask(AiConfig::instance().setApiKey(QStringLiteral("sk-ai-secret-5f2c")));
    runTask(AiConfig::instance().setBaseUrl(QStringLiteral("https://ai-secret-2b71.example.cn/v1")));
    runTask(run.db->setSyncSecret(QStringLiteral("nav.amapKey"), QStringLiteral("amap-secret-81d0")));
    runTask(run.db->setSyncSecret(QStringLiteral("sync.webdav.password"), QStringLiteral("dav-secret-77aa")));
    runTask(run.secure->write(QStringLiteral("username"), QStringLiteral("stu-name-secret-3c9d")));
    runTask(run.secure->write(QStringLiteral("password"), QStringLiteral("stu-pass-secret-9e1b")));
    runTask(run.secure->write(QStringLiteral("mod_last_username"), QStringLiteral("last-name-secret-6d18")));
    runTask(run.secure->write(QStringLiteral("mod_last_password"), QStringLiteral("last-pass-secret-0a4e")));
}

// The AI settings back to none, for the tests after this one in the process.
inline void clearAiSecrets()
{
    runTask(AiConfig::instance().setApiKey(QString()));
    runTask(AiConfig::instance().setBaseUrl(QString()));
}

// "key=value" of every secure-store entry whose value the bytes contain; empty when none is.
inline QStringList secretsFoundIn(const QByteArray& bytes, const DbRun& run)
{
    QStringList found;
    const QMap<QString, QString>& entries = run.secure->entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!it.value().isEmpty() && bytes.contains(it.value().toUtf8())) {
            found << it.key() + QLatin1Char('=') + it.value();
        }
    }
    return found;
}
