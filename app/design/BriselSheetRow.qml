import QtQuick
import Miravet

// A row of a sheet: the label (in the given colour, else the label colour) with the detail
// below it, a check mark in the accent colour at the right when selected, and a hairline
// below. The whole row, blank space included, runs the tap action.
Item {
    id: row
    property string label
    property string detail
    property bool selected: false
    property var labelColor: null
    property var tapAction: null
    signal tapped()

    width: parent ? parent.width : implicitWidth
    implicitWidth: texts.implicitWidth + 88
    implicitHeight: Math.max(52, texts.implicitHeight + 24)

    Rectangle {
        anchors.fill: parent
        color: SystemColors.tertiaryFill
        visible: area.pressed
    }
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 48
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            color: row.labelColor !== null && row.labelColor !== undefined ? row.labelColor : SystemColors.label
        }
        Text {
            visible: row.detail.length > 0
            width: parent.width
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: SystemColors.secondaryLabel
        }
    }
    KitIcon {
        objectName: "checkMark"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        visible: row.selected
        name: "checkmark"
        weight: 2.6
        color: AppAccent.primary
    }
    Rectangle {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: SystemColors.separator
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: {
            row.tapped()
            if (row.tapAction)
                row.tapAction()
        }
    }
}
