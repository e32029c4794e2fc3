import QtQuick
import Miravet

// One row of the task time card: the icon (20 px, secondary colour), the label filling the row,
// the value (orange when highlighted), a chevron and, when given, a trailing item. The whole row
// runs the tap action.
Item {
    id: row
    property string icon
    property string label
    property string value
    property bool highlight: false
    property bool divider: true
    property var tapAction: null
    // An item placed after the chevron (the reminder's ✕).
    property Item trailing: null

    width: parent ? parent.width : 360
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 28

    onTrailingChanged: if (trailing) trailing.parent = trailingSlot
    Component.onCompleted: if (trailing) trailing.parent = trailingSlot

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: if (row.tapAction) row.tapAction()
    }
    Rectangle {
        anchors.fill: parent
        color: SystemColors.tertiaryFill
        visible: area.pressed
    }
    KitIcon {
        id: iconItem
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        name: row.icon
        color: SystemColors.secondaryLabel
        weight: 1.8
    }
    Text {
        id: labelText
        anchors.left: iconItem.right
        anchors.leftMargin: 12
        anchors.right: valueText.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 16
        color: SystemColors.label
    }
    Text {
        id: valueText
        objectName: "rowValue"
        anchors.right: chevron.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: row.highlight ? SystemColors.systemOrange : SystemColors.secondaryLabel
    }
    KitIcon {
        id: chevron
        anchors.right: trailingSlot.left
        anchors.rightMargin: row.trailing ? 8 : 0
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        name: "chevron_forward"
        color: SystemColors.tertiaryLabel
        weight: 2.2
    }
    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: row.trailing ? row.trailing.width : 0
        height: row.trailing ? row.trailing.height : 0
    }
    Rectangle {
        visible: row.divider
        anchors.left: labelText.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 0.5
        color: SystemColors.separator
    }
}
