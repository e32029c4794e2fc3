#pragma once

#include <QString>

// Paths in the program's own terms: joined with the platform's separator (a trailing separator
// on the left part is dropped), and split by the platform's rules (on Linux a backslash is part
// of a file name; on Windows both slashes separate).
namespace PathUtil {

QChar separator();
QString join(const QString& dir, const QString& name);
QString join(const QString& a, const QString& b, const QString& c);
// The last component of a path ("" for a path that ends in a separator).
QString fileName(const QString& path);
// Everything before the last component, without a trailing separator.
QString parent(const QString& path);
bool isSeparator(QChar c);

}  // namespace PathUtil
