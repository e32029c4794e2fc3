/*
 * Turns a kind into its fixed text through a switch without a default; a value outside the
 * enumeration falls through to a null string.
 */
#include "model/upcoming_kind.h"

QString upcomingKindName(UpcomingKind kind)
{
    switch (kind) {
    case UpcomingKind::course:
        return QStringLiteral("UpcomingKind.course");
    case UpcomingKind::exam:
        return QStringLiteral("UpcomingKind.exam");
    case UpcomingKind::activity:
        return QStringLiteral("UpcomingKind.activity");
    case UpcomingKind::deadline:
        return QStringLiteral("UpcomingKind.deadline");
    case UpcomingKind::remind:
        return QStringLiteral("UpcomingKind.remind");
    }
    return {};
}
