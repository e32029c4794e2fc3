#include "utils/exact_text.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>

QString exactQString(std::string_view utf8)
{
    const QByteArrayView bytes(utf8.data(), qsizetype(utf8.size()));
    // ASCII takes one unit per byte.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return QString::fromLatin1(bytes);
    }
    // Decoded on the stack (UTF-8 never takes fewer bytes than UTF-16 units), then copied into a
    // buffer of the text's length.
    QVarLengthArray<QChar, 256> units(bytes.size());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar* end = decoder.appendToBuffer(units.data(), bytes);
    return QString(units.constData(), end - units.constData());
}
