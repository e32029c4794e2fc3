import QtQuick
import Miravet

// One row of the practice detail card: the label in a 112 px column in the secondary label
// colour, the value right-aligned over the rest, top-aligned, 12 px above and below.
Item {
    id: row
    property string label
    property string value

    width: parent ? parent.width : 0
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 24
    height: implicitHeight

    Text {
        id: labelText
        objectName: "detailLabel"
        y: 12
        width: 112
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: SystemColors.secondaryLabel
    }
    Text {
        id: valueText
        objectName: "detailValue"
        x: 112
        y: 12
        width: row.width - 112
        text: row.value
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 15
        color: SystemColors.label
    }
}
