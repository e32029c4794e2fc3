#pragma once

#include <QColor>

// A colour as hue (degrees), saturation and lightness (0..1), before it becomes a QColor (which
// keeps the hue in hundredths of a degree): the palettes are checked on these exact figures.
struct Hsl {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;

    QColor toColor() const { return QColor::fromHslF(float(hue / 360.0), float(saturation), float(lightness), 1.0f); }
};
