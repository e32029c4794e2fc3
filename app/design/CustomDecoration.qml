import QtQuick
import Miravet

// The small marker beside calendar and task entries: a filled circle, a filled rectangle or an
// arrow head, in one colour, filling the item.
Item {
    id: decoration
    property color color: "black"
    property int shape: DecorationShape.Circle

    implicitWidth: 8
    implicitHeight: 8

    Rectangle {
        anchors.fill: parent
        visible: decoration.shape === DecorationShape.Circle || decoration.shape === DecorationShape.Rectangle
        radius: decoration.shape === DecorationShape.Circle ? Math.min(width, height) / 2 : 0
        color: decoration.color
    }
    ArrowPainter {
        anchors.fill: parent
        visible: decoration.shape === DecorationShape.Arrow
        color: decoration.color
    }
}
