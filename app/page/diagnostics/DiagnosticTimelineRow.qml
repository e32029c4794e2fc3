import QtQuick
import Miravet

// One event of a key timeline: a small dot, the title, and under it the local time with the
// event's detail.
Item {
    id: row
    property var event: ({})

    width: parent ? parent.width : implicitWidth
    implicitHeight: texts.implicitHeight + 8

    Rectangle {
        x: 2
        y: 8
        width: 8
        height: 8
        radius: 4
        color: AppAccent.primary
    }
    Column {
        id: texts
        x: 18
        y: 2
        width: row.width - x
        spacing: 2
        Text {
            width: parent.width
            text: row.event.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: SystemColors.label
        }
        Text {
            width: parent.width
            text: row.event.sub || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: SystemColors.secondaryLabel
        }
    }
}
