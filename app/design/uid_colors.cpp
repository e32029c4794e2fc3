/*
 * Maps a uid's hash to a colour with one modular sum per HSL component.
 */
#include "design/uid_colors.h"

#include "design/identifier_hash.h"

Hsl UidColors::forHash(quint32 hash)
{
    // 64-bit arithmetic: 19 × h overflows 32 bits for most hashes.
    const quint64 h = hash;
    // Hash 0 gives hue 20 + 133 = 153, saturation 0.95 and lightness 0.74.
    const double hue = 20.0 + double((19 * h + 133) % 310);
    const double saturation = double(80 + (17 * h + 155) % 20) / 100.0;
    const double lightness = double(60 + (13 * h + 494) % 20) / 100.0;
    return Hsl{hue, saturation, lightness};
}

QColor UidColors::colorFromUid(const QString& uid)
{
    return forHash(identifierHash(uid)).toColor();
}
