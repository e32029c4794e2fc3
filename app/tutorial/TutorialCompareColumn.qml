import QtQuick
import Miravet

// One column of a compare step: a rounded box with the title (13 px, semibold) and the items
// (13.5 px). Highlighted: the accent at 12 % behind, a thin border of the accent at 50 % and the
// title in the accent text colour; otherwise a grey box and a secondary title.
Rectangle {
    id: box
    property string title
    property var items: []
    property bool highlighted: false

    implicitHeight: content.implicitHeight + 24
    radius: 12
    color: highlighted ? AppAccent.soft(0.12) : SystemColors.tertiaryFill
    border.width: highlighted ? 1 : 0
    border.color: AppAccent.soft(0.5)

    Column {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        Text {
            objectName: "compareTitle"
            width: parent.width
            text: box.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: box.highlighted ? AppAccent.text : SystemColors.secondaryLabel
        }
        Repeater {
            model: box.items
            delegate: Text {
                required property string modelData
                objectName: "compareItem"
                width: content.width
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: 13.5 * 72 / 96  // 13.5 px on a 96 dpi screen
                color: SystemColors.label
            }
        }
    }
}
