/*
 * Converts argv to UTF-8 one argument at a time, with a fresh decoder for each so that one
 * argument's error never marks the next.
 */
#include "command_line.h"

#include <QString>
#include <QStringDecoder>

QList<QByteArray> applicationArguments(int argc, char** argv)
{
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i] ? argv[i] : "");
        QStringDecoder decoder(QStringDecoder::System);
        const QString text = decoder.decode(raw);
        args.append(decoder.hasError() ? QByteArray() : text.toUtf8());
    }
    return args;
}
