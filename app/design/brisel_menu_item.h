#pragma once

#include <QMetaType>
#include <QString>

#include <functional>

// One action of a pop-up menu. `icon` names a KitIcon glyph; a destructive item is
// drawn in system red. `onTap` runs after the menu has closed.
struct BriselMenuItem {
    QString label;
    QString icon;
    bool destructive = false;
    std::function<void()> onTap;
};
Q_DECLARE_METATYPE(BriselMenuItem)
