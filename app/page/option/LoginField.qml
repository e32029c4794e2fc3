import QtQuick
import Miravet

// One 48 px row of the login form: a rounded field with its leading label, the input (the
// row's children) and an optional trailing control.
Rectangle {
    id: row
    property string label
    property alias background: row.color
    property real trailingWidth: 0
    property Component trailing: null
    default property alias content: input.data

    height: 48
    radius: 10

    Text {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        text: row.label
        font.pixelSize: 16
        color: SystemColors.label
    }
    Item {
        id: input
        anchors.left: leading.right
        anchors.right: trailingSlot.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }
    Loader {
        id: trailingSlot
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: row.trailingWidth
        sourceComponent: row.trailing
    }
}
