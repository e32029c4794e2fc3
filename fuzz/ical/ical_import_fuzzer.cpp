// Feeds arbitrary bytes to the iCalendar reader as the import does (UTF-8 with replacements, one
// byte-order mark dropped). Besides crashes and runaway work it checks what the import relies
// on: every event has a title or a date, every stable uid is "ical-" and a 30-bit hash, and
// unescaping never makes a text longer.
#include "mod/sync/ical_importer.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    for (const IcalEvent& event : IcalImporter::parseIcal(text)) {
        if (event.summary.isEmpty() && !event.start && !event.end) {
            std::abort();
        }
        if (event.endIsDateOnly && !event.end) {
            std::abort();
        }
        const QString uid = IcalImporter::localUidFor(event);
        bool ok = false;
        const qulonglong hash = uid.mid(5).toULongLong(&ok, 16);
        if (!uid.startsWith(QStringLiteral("ical-")) || !ok || hash == 0 || hash >= (1ull << 30)) {
            std::abort();
        }
    }
    if (IcalImporter::unescape(text).size() > text.size()) {
        std::abort();
    }
    IcalImporter::readDate(text, text);
    return 0;
}
