#pragma once

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

// The real program's environment for one test: its own home (Documents, the box store), its own
// temporary folder (the per-user folder with the single-instance socket, the log and the locks),
// its own runtime, configuration, data and cache folders, offscreen. A copy of the program the
// user has open on the same machine therefore never answers the test's start, and the test never
// reads or writes the user's files. The keyring's D-Bus session, where a test has one, is
// inherited.
inline QProcessEnvironment isolatedProgramEnvironment(const ScratchDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {
        {"XDG_DOCUMENTS_DIR", "Documents"}, {"TMPDIR", "tmp"},       {"XDG_RUNTIME_DIR", "run"},
        {"XDG_CONFIG_HOME", "config"},      {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
    };
    for (const auto& [variable, folder] : folders) {
        const QString path = dir.file(QString::fromLatin1(folder));
        QDir().mkpath(path);
        env.insert(QString::fromLatin1(variable), path);
    }
    // Qt wants the runtime folder private to the user.
    QFile::setPermissions(dir.file(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return env;
}
