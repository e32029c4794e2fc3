#include "common/test_support.h"

#include <QDir>

ScratchDir::ScratchDir()
    : m_dir(std::make_unique<QTemporaryDir>())
{
}

QString ScratchDir::path() const
{
    return m_dir->path();
}

QString ScratchDir::file(const QString& name) const
{
    return QDir(m_dir->path()).filePath(name);
}

QString fixturePath(const QString& relative)
{
    return QDir(QStringLiteral(MIRAVET_TEST_FIXTURES)).filePath(relative);
}
