#include "design/system_colors.h"

#include <QJSEngine>
#include <QQmlEngine>

QColor pageBackground(bool dark, bool elevated)
{
    if (!dark) {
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
    return ::pageBackground(m_dark);
}

QColor SystemColors::secondarySystemBackground() const
{
    return QColor::fromRgba(m_dark ? 0xFF1C1C1Eu : 0xFFF2F2F7u);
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
