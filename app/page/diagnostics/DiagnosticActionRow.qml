import QtQuick
import Miravet

// A tappable row of a grouped list section: a title (optionally coloured) and an optional
// subtitle. Disabled rows are dimmed and take no taps.
Item {
    id: row
    property string title
    property string subtitle
    property color titleColor: SystemColors.dark ? AppAccent.primary : AppAccent.text
    signal activated()

    implicitHeight: subtitle.length > 0 ? 60 : 48
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: SystemColors.label
        opacity: area.pressed ? 0.06 : 0
    }
    Column {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 16
            color: row.titleColor
        }
        Text {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: SystemColors.secondaryLabel
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: row.enabled
        onClicked: row.activated()
    }
}
