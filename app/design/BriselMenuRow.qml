import QtQuick
import Miravet

// One row of a pop-up menu: the icon, then the label on one line ending in an ellipsis; both
// in system red for a destructive item. `compact` is the anchored menu's scale (36 px a row),
// else the bottom sheet's.
Item {
    id: row
    property string label
    property string icon
    property bool destructive: false
    property bool compact: false
    property bool separatorAbove: false
    signal tapped()

    readonly property color tint: destructive ? SystemColors.systemRed : SystemColors.label

    implicitHeight: compact ? 36 : 56
    width: parent ? parent.width : implicitWidth
    implicitWidth: (compact ? 208 : 320)

    Rectangle {
        anchors.fill: parent
        color: SystemColors.tertiaryFill
        visible: area.pressed || (row.compact && area.containsMouse)
    }
    Rectangle {
        visible: row.separatorAbove
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: SystemColors.separator
    }
    MenuIcon {
        id: glyph
        x: row.compact ? 12 : 20
        anchors.verticalCenter: parent.verticalCenter
        width: row.icon.length > 0 ? (row.compact ? 16 : 22) : 0
        height: width
        name: row.icon
        color: row.tint
    }
    Text {
        anchors.left: glyph.right
        anchors.leftMargin: row.icon.length > 0 ? (row.compact ? 10 : 14) : 0
        anchors.right: parent.right
        anchors.rightMargin: row.compact ? 12 : 20
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: row.compact ? 14 : 17
        color: row.tint
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: row.compact
        onClicked: row.tapped()
    }
}
