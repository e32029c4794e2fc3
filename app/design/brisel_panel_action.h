#pragma once

#include <QMetaType>
#include <QString>

#include <functional>

// A secondary action of an info panel, shown as a small pill. Pressing it runs the action and
// leaves the panel open; an action that should close the panel closes it itself
// (ModalKit::closeTop).
struct BriselPanelAction {
    QString label;
    std::function<void()> action;
};
Q_DECLARE_METATYPE(BriselPanelAction)
