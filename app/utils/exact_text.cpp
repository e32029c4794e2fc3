#include "utils/exact_text.h"

QString exactQString(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // fromUtf8's buffer holds one unit per byte: exact for ASCII only. Otherwise the text moves
    // into a buffer of its length.
    if (text.size() < text.capacity()) {
        return QString(text.constData(), text.size());
    }
    return text;
}
