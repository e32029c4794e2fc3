/*
 * Resolves the interface colours from one dark flag held by a single shared object. The getters
 * work out their value when read and cache nothing, so darkChanged is enough to make QML bindings
 * pick up the other appearance. C++ callers and the QML engine get the same instance, and the free
 * pageBackground() supplies both the page and the sheet backgrounds.
 */
#include "design/system_colors.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {

QColor rgba(int r, int g, int b, double a)
{
    // Channels are given as 0 to 255 but alpha as 0 to 1; a channel of 235 becomes about 0.92.
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a));
}

}  // namespace

QColor pageBackground(bool dark, bool elevated)
{
    if (!dark) {
        // fromRgba takes the alpha from the top byte, so the literals need their leading FF; with
        // 00 there the colour would be fully transparent.
        return QColor::fromRgba(0xFFFFFFFFu);
    }
    return elevated ? QColor::fromRgba(0xFF1C1C1Eu) : QColor::fromRgba(0xFF000000u);
}

SystemColors* SystemColors::instance()
{
    static SystemColors* colors = new SystemColors;
    return colors;
}

SystemColors* SystemColors::create(QQmlEngine*, QJSEngine*)
{
    SystemColors* colors = instance();
    // The engine would otherwise own the object its singleton factory returns and delete it on
    // shutdown, leaving instance() with a dangling pointer.
    QJSEngine::setObjectOwnership(colors, QJSEngine::CppOwnership);
    return colors;
}

void SystemColors::setDark(bool dark)
{
    if (dark == m_dark) {
        return;
    }
    m_dark = dark;
    emit darkChanged();
}

QColor SystemColors::systemBackground() const
{
    // The :: is needed: the bare name would find the member pageBackground(bool), which would
    // compile but take m_dark as its `elevated` argument.
    return ::pageBackground(m_dark);
}

QColor SystemColors::secondarySystemBackground() const
{
    return QColor::fromRgba(m_dark ? 0xFF1C1C1Eu : 0xFFF2F2F7u);
}

QColor SystemColors::secondaryGroupedBackground() const
{
    return QColor::fromRgba(m_dark ? 0xFF1C1C1Eu : 0xFFFFFFFFu);
}

QColor SystemColors::label() const
{
    return QColor::fromRgba(m_dark ? 0xFFFFFFFFu : 0xFF000000u);
}

QColor SystemColors::secondaryLabel() const
{
    // iOS secondary label: grey at 60 % opacity.
    return m_dark ? QColor::fromRgbF(235 / 255.f, 235 / 255.f, 245 / 255.f, 0.6f)
                  : QColor::fromRgbF(60 / 255.f, 60 / 255.f, 67 / 255.f, 0.6f);
}

QColor SystemColors::separator() const
{
    return m_dark ? QColor::fromRgbF(84 / 255.f, 84 / 255.f, 88 / 255.f, 0.6f)
                  : QColor::fromRgbF(60 / 255.f, 60 / 255.f, 67 / 255.f, 0.29f);
}

QColor SystemColors::pageBackground(bool elevated) const
{
    return ::pageBackground(m_dark, elevated);
}

QColor SystemColors::tertiaryLabel() const
{
    return m_dark ? rgba(235, 235, 245, 0.3) : rgba(60, 60, 67, 0.3);
}

QColor SystemColors::quaternaryLabel() const
{
    return m_dark ? rgba(235, 235, 245, 0.16) : rgba(60, 60, 67, 0.18);
}

QColor SystemColors::secondaryFill() const
{
    return m_dark ? rgba(120, 120, 128, 0.32) : rgba(120, 120, 128, 0.16);
}

QColor SystemColors::tertiaryFill() const
{
    return m_dark ? rgba(118, 118, 128, 0.24) : rgba(118, 118, 128, 0.12);
}

QColor SystemColors::systemBlue() const
{
    return QColor::fromRgba(m_dark ? 0xFF0A84FFu : 0xFF007AFFu);
}

QColor SystemColors::systemGreen() const
{
    return QColor::fromRgba(m_dark ? 0xFF30D158u : 0xFF34C759u);
}

QColor SystemColors::systemOrange() const
{
    return QColor::fromRgba(m_dark ? 0xFFFF9F0Au : 0xFFFF9500u);
}

QColor SystemColors::systemRed() const
{
    return QColor::fromRgba(m_dark ? 0xFFFF453Au : 0xFFFF3B30u);
}

QColor SystemColors::systemYellow() const
{
    return QColor::fromRgba(m_dark ? 0xFFFFD60Au : 0xFFFFCC00u);
}

QColor SystemColors::systemGrey() const
{
    return QColor::fromRgba(0xFF8E8E93u);
}

QColor SystemColors::sheetBackground() const
{
    // Elevated, so in dark appearance a sheet is 0xFF1C1C1E and stands out from the black page; in
    // light both are white.
    return ::pageBackground(m_dark, true);
}

QColor SystemColors::backdrop() const
{
    // Black in both appearances; only the opacity differs, stronger in dark.
    return m_dark ? rgba(0, 0, 0, 0.48) : rgba(0, 0, 0, 0.32);
}
