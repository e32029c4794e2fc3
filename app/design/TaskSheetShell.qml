import QtQuick
import Miravet

// The frame of the sort and kind sheets: the system background with rounded top corners
// (radius 18), the children in a column as tall as they need, then room for the on-screen
// keyboard and the bottom safe inset.
Rectangle {
    id: shell
    default property alias content: body.data

    implicitHeight: body.implicitHeight + (Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)
                    + DesignKit.bottomSafeInset
    color: SystemColors.systemBackground
    radius: 18

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 18
        color: parent.color
    }
    Column {
        id: body
        width: parent.width
    }
}
