#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The small markers drawn beside calendar and task entries.
namespace DecorationShapeNs {
Q_NAMESPACE
QML_NAMED_ELEMENT(DecorationShape)

enum DecorationShape { Circle, Rectangle, Arrow };
Q_ENUM_NS(DecorationShape)

}  // namespace DecorationShapeNs

using DecorationShape = DecorationShapeNs::DecorationShape;
