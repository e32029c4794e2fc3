// Feeds arbitrary text to the multistatus reader, against a base address taken from the input's
// first line. Besides crashes and runaway matching it checks that every entry has a fingerprint
// (the sync compares them) and that an href of a well-formed base gives an encoded path: no
// blank and no character outside ASCII.
#include "mod/sync/webdav_multistatus.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf(u'\n');
    const QString base = newline < 0 ? QStringLiteral("https://host/dav/") : input.left(newline);
    const QString body = newline < 0 ? input : input.mid(newline + 1);

    for (const WebDavEntry& entry : WebDavMultiStatus::parse(body, base)) {
        if (entry.fingerprint().isEmpty()) {
            std::abort();
        }
    }

    // A server-absolute href under the usual base is always re-encoded.
    const QString path = WebDavMultiStatus::pathFromHref(QStringLiteral("/dav/") + body, QStringLiteral("https://host/dav/"));
    for (const QChar c : path) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) {
            std::abort();
        }
    }
    WebDavMultiStatus::pathFromHref(body, base);
    WebDavMultiStatus::parseDate(body);
    return 0;
}
