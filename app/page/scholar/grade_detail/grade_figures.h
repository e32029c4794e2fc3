#pragma once

#include <QString>

// A figure of the grade pages (credits, grade points) with exactly `decimals` places: "3.50".
inline QString fixedPlaces(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}
