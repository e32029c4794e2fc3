#pragma once

#include <QString>
#include <QtGlobal>

// The colour of a course or task comes from a hash of its identifier. It must be the same on
// every run and every machine (Qt's qHash is seeded per process), so it is a fixed FNV-1a over
// the UTF-8 bytes, cut to 31 bits: a whole number from 0 up to, not including, 2^31.
quint32 identifierHash(const QString& text);
