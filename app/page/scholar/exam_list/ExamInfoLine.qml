import QtQuick
import Miravet

// One line of an exam on the exam list: a 14 px icon in the label colour at half opacity and
// the text (size 14, label colour at 75 %), cut with an ellipsis.
Row {
    id: line
    property string icon
    property alias text: label.text

    spacing: 0
    KitIcon {
        width: 14
        height: 14
        anchors.verticalCenter: parent.verticalCenter
        name: line.icon
        color: SystemColors.label
        opacity: 0.5
    }
    Text {
        id: label
        objectName: "infoText"
        width: line.width - 14
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 14
        color: SystemColors.label
        opacity: 0.75
    }
}
