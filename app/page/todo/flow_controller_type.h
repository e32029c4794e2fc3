#pragma once

#include "mod/task/flow_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// FlowController as a QML type, so pages can type their property that holds it and bind to its
// `now` (the to-do page's cards, the calendar tab). Made and registered by the pages' C++ side.
struct FlowControllerForeign {
    Q_GADGET
    QML_FOREIGN(FlowController)
    QML_NAMED_ELEMENT(FlowController)
    QML_UNCREATABLE("FlowController is registered in the service locator by the page that builds it.")
};
