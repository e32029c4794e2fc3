import QtQuick
import Miravet

// A card on a tinted, rounded backdrop with a forehead strip above it: the forehead view, then
// a shadowless RoundRectangleCard with the child, in a shrink-wrapped column that scrolls when
// the element is shorter than its content.
Item {
    id: root
    default property Item child: null
    property Component forehead: null
    property color tint: AppAccent.light
    property var tapAction: null
    property bool feedback: true
    property real radius: 16

    implicitWidth: Math.max(foreheadLoader.implicitWidth, card.implicitWidth)
    implicitHeight: column.implicitHeight

    onChildChanged: card.child = child

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.tint
    }
    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: parent.width

            Loader {
                id: foreheadLoader
                width: column.width
                sourceComponent: root.forehead
            }
            RoundRectangleCard {
                id: card
                width: column.width
                radius: root.radius
                shadows: []
                tapAction: root.tapAction
                feedback: root.feedback
            }
        }
    }
}
