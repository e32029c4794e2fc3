/*
 * Builds and splits paths purely as text, without asking the file system whether anything exists.
 */
#include "utils/path_util.h"

#include <QDir>

namespace PathUtil {

QChar separator()
{
    return QDir::separator();
}

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
#else
    return c == QLatin1Char('/');
#endif
}

QString join(const QString& dir, const QString& name)
{
    QString left = dir;
    // Stops at one character so that a root survives: "/" with "x" gives "/x", while "a//" with
    // "x" gives "a/x".
    while (left.size() > 1 && isSeparator(left.back())) {
        left.chop(1);
    }
    if (left.isEmpty()) {
        return name;
    }
    if (isSeparator(left.back())) {
        return left + name;
    }
    return left + separator() + name;
}

QString join(const QString& a, const QString& b, const QString& c)
{
    return join(join(a, b), c);
}

QString fileName(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path.at(i))) {
            return path.mid(i + 1);
        }
    }
    return path;
}

QString parent(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path.at(i))) {
            qsizetype end = i;
            // A run of separators counts as one, so "a//b" gives "a"; with nothing before the run,
            // as in "/usr", its first separator stays as the root.
            while (end > 0 && isSeparator(path.at(end - 1))) {
                --end;
            }
            return end == 0 ? path.left(1) : path.left(end);
        }
    }
    return QString();
}

}  // namespace PathUtil
