import QtQuick
import Miravet

// A line of the upcoming face's cards and sheets: a small icon, then one text (plain text).
Item {
    id: line
    property string icon
    property string text
    property color textColor: SystemColors.label
    property real fontSize: 14

    implicitWidth: 22 + label.implicitWidth
    implicitHeight: Math.max(16, label.implicitHeight)

    KitIcon {
        y: (Math.min(line.height, label.implicitHeight) - height) / 2
        width: 15
        height: 15
        name: line.icon
        color: SystemColors.secondaryLabel
    }
    Text {
        id: label
        objectName: "iconLineText"
        x: 22
        width: line.width - 22
        text: line.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: line.fontSize
        color: line.textColor
    }
}
