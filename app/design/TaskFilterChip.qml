import QtQuick
import Miravet

// A choice pill of the filter sheet. Selected: the accent at 12 % behind, a 1-point accent
// border and accent text; otherwise no fill, a hairline in the separator colour and the label
// colour. The accent is system blue unless given.
Rectangle {
    id: chip
    property string label
    property bool selected: false
    property color activeColor: SystemColors.systemBlue
    property var tapAction: null

    implicitWidth: text.implicitWidth + 32
    implicitHeight: 36
    radius: 22
    color: selected ? Qt.rgba(activeColor.r, activeColor.g, activeColor.b, 0.12) : "transparent"
    border.width: selected ? 1 : 0.5
    border.color: selected ? activeColor : SystemColors.separator

    Text {
        id: text
        anchors.centerIn: parent
        text: chip.label
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: chip.selected ? chip.activeColor : SystemColors.label
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (chip.tapAction) chip.tapAction()
    }
}
