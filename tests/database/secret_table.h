#pragma once

#include "database/db_test_env.h"
#include "mod/ai/ai_config.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every secret the program keeps for the student, each with a value of its own, for tests that
// look for secrets in what leaves the device: the student's login, the AI key, the map key and
// the WebDAV password in the run's secure store (the WebDAV address and user name, options of
// the WebDAV settings, too). AiConfig serves the run's store until the test sets another.
inline void fillEverySecret(DbRun& run)
{
    AiConfig::instance().setSecureStore(run.secure);
    runTask(AiConfig::instance().setApiKey(QStringLiteral("sk-ai-secret-5f2c")));
    runTask(run.db->setSyncSecret(QStringLiteral("nav.amapKey"), QStringLiteral("amap-secret-81d0")));
    runTask(run.db->setSyncSecret(QStringLiteral("sync.webdav.password"), QStringLiteral("dav-secret-77aa")));
    runTask(run.secure->write(QStringLiteral("username"), QStringLiteral("stu-name-secret-3c9d")));
    runTask(run.secure->write(QStringLiteral("password"), QStringLiteral("stu-pass-secret-9e1b")));
    runTask(run.secure->write(QStringLiteral("mod_last_password"), QStringLiteral("last-pass-secret-0a4e")));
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
