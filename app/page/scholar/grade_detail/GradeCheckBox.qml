import QtQuick
import Miravet

// The 32 × 32 check box of a grade card in custom mode. A tap belongs to the box alone: its
// own area takes the primary button, so the card under it never sees the press.
Item {
    id: box
    property bool checked: false
    signal toggled(bool checked)

    width: 32
    height: 32

    Rectangle {
        anchors.centerIn: parent
        width: 22
        height: 22
        radius: 6
        color: box.checked ? SystemColors.systemBlue : "transparent"
        border.width: box.checked ? 0 : 2
        border.color: SystemColors.tertiaryLabel
        KitIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: box.checked
            name: "checkmark"
            color: "white"
            weight: 3
        }
    }
    MouseArea {
        objectName: "checkBoxArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onClicked: box.toggled(!box.checked)
    }
}
