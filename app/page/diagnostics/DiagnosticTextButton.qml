import QtQuick
import Miravet

// A borderless text button in the accent colour.
Text {
    id: button
    signal clicked()
    property bool enabled: true

    textFormat: Text.PlainText
    font.pixelSize: 14
    font.weight: Font.Medium
    color: SystemColors.dark ? AppAccent.primary : AppAccent.text
    opacity: area.pressed ? 0.5 : 1
    topPadding: 6
    bottomPadding: 6
    Accessible.role: Accessible.Button
    Accessible.name: text

    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -4
        enabled: button.enabled
        onClicked: button.clicked()
    }
}
