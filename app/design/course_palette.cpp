/*
 * Picks a hue within six degrees of the accent, and saturation and lightness, from separate digits
 * of one hash.
 */
#include "design/course_palette.h"

#include "design/identifier_hash.h"

#include <cmath>

Hsl CoursePalette::forHash(quint32 hash)
{
    const quint32 h = hash & 0x7fffffffu;
    // Hash 13 gives step 1, so hue 343.4, saturation 0.78 and lightness 0.66.
    const int step = int(h % 5) - 2;
    const double hue = std::fmod(kAccentHue + 3.0 * step + 360.0, 360.0);
    const double saturation = ((h / 5) % 2 == 0) ? 0.78 : 0.86;
    const double lightness = 0.62 + 0.04 * double((h / 10) % 3);
    return Hsl{hue, saturation, lightness};
}

QColor CoursePalette::of(const QString& identifier)
{
    return forHash(identifierHash(identifier)).toColor();
}
