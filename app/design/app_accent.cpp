/*
 * Serves fixed accent colours, each built once on first use, and derives translucent ones from a
 * copy.
 */
#include "design/app_accent.h"

#include <algorithm>

QColor AppAccent::primary()
{
    static const QColor color = QColor::fromRgba(0xFFFF699Au);
    return color;
}

QColor AppAccent::text()
{
    static const QColor color = QColor::fromRgba(0xFFB8285Cu);
    return color;
}

QColor AppAccent::light()
{
    static const QColor color = QColor::fromRgba(0xFFFF8FB3u);
    return color;
}

QColor AppAccent::soft(double opacity)
{
    QColor color = primary();
    // Replaces the alpha of the copy, so the shared accent stays opaque.
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}
