#pragma once

// Texts whose UTF-8 bytes a reader must turn into exactly what QString::fromUtf8 gives: the
// well-formed ones every stored text can be, then the broken ones only a damaged file holds.

#include <QByteArray>

inline const QByteArray kWellFormedUtf8Texts[] = {
    "",
    "plain ascii",
    "把讲义和习题过一遍，整理错题。",
    "图书馆 3 楼 \xF0\x9F\x93\x9A",  // a character outside the basic plane
    "\xEF\xBB\xBF" "开头的字节顺序标记",
};

inline const QByteArray kMalformedUtf8Texts[] = {
    "坏\xFF字节\xC3",  // a byte no UTF-8 has, a sequence cut short
    "\xE5\x9B",        // nothing but a cut sequence
    "\xC0\xAF over-long \xED\xA0\x80 surrogate",
    QByteArray("nul\0inside", 11),
};
