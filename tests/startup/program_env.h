#pragma once

#include "common/test_support.h"

#include <QDir>
#include <QProcessEnvironment>

// The real program's environment for one test: its own home (Documents, the box store) and its
// own temporary folder (the per-user folder with the single-instance socket), offscreen. Anything
// else, such as the keyring's D-Bus session, is inherited.
inline QProcessEnvironment isolatedProgramEnvironment(const ScratchDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), dir.file(QStringLiteral("Documents")));
    env.insert(QStringLiteral("TMPDIR"), dir.file(QStringLiteral("tmp")));
    QDir().mkpath(dir.file(QStringLiteral("tmp")));
    QDir().mkpath(dir.file(QStringLiteral("Documents")));
    return env;
}
