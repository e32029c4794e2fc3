/*
 * Picks the light or dark value of a colour at the moment it is read, with nothing cached. One
 * shared object serves QML and C++ alike; it passes the appearance signal on as changed, which
 * makes QML bindings read the colours again.
 */
#include "design/kit_colors.h"

#include "design/system_colors.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {

QColor rgba(int r, int g, int b, double a)
{
    // Channels run from 0 to 255 but alpha from 0 to 1, so 235 becomes about 0.92 while 0.3 stays
    // as it is.
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a));
}

}  // namespace

KitColors::KitColors(QObject* parent) : QObject(parent)
{
    connect(SystemColors::instance(), &SystemColors::darkChanged, this, &KitColors::changed);
}

KitColors* KitColors::instance()
{
    static KitColors* colors = new KitColors;
    return colors;
}

KitColors* KitColors::create(QQmlEngine*, QJSEngine*)
{
    KitColors* colors = instance();
    // The object is a function static that C++ also holds, so the engine must not take ownership
    // and delete it.
    QJSEngine::setObjectOwnership(colors, QJSEngine::CppOwnership);
    return colors;
}

bool KitColors::dark()
{
    return SystemColors::instance()->dark();
}

QColor KitColors::tertiaryLabel() const
{
    return dark() ? rgba(235, 235, 245, 0.3) : rgba(60, 60, 67, 0.3);
}

QColor KitColors::secondaryFill() const
{
    return dark() ? rgba(120, 120, 128, 0.32) : rgba(120, 120, 128, 0.16);
}

QColor KitColors::tertiaryFill() const
{
    return dark() ? rgba(118, 118, 128, 0.24) : rgba(118, 118, 128, 0.12);
}

QColor KitColors::systemGreen() const
{
    return QColor::fromRgba(dark() ? 0xFF30D158u : 0xFF34C759u);
}

QColor KitColors::systemOrange() const
{
    return QColor::fromRgba(dark() ? 0xFFFF9F0Au : 0xFFFF9500u);
}

QColor KitColors::systemRed() const
{
    return QColor::fromRgba(dark() ? 0xFFFF453Au : 0xFFFF3B30u);
}

QColor KitColors::systemYellow() const
{
    return QColor::fromRgba(dark() ? 0xFFFFD60Au : 0xFFFFCC00u);
}

QColor KitColors::systemGrey() const
{
    // The same grey serves both appearances.
    return QColor::fromRgba(0xFF8E8E93u);
}

QColor KitColors::sheetBackground() const
{
    return pageBackground(dark(), true);
}

QColor KitColors::backdrop() const
{
    return dark() ? rgba(0, 0, 0, 0.48) : rgba(0, 0, 0, 0.32);
}
