import QtQuick
import Miravet

// One homework item: the course (faint), the title (bold) and the end time, or "无" without one.
// Texts come from the learning platform and are shown plainly. A tap does nothing, but Tab
// stops at each card, so that the keyboard reads them all along the strip.
Rectangle {
    id: card
    objectName: "todoCard"
    property string courseName
    property string title
    property string endText

    activeFocusOnTab: true

    radius: 10
    color: SystemColors.dark ? SystemColors.secondaryFill : SystemColors.secondarySystemBackground
    border.width: SystemColors.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.04)

    Column {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 4
        Text {
            objectName: "todoCourse"
            width: parent.width
            text: card.courseName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pointSize: 14
            opacity: 0.5
            color: SystemColors.label
        }
        Text {
            objectName: "todoTitle"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pointSize: 18
            font.bold: true
            color: SystemColors.label
        }
        Text {
            objectName: "todoEnd"
            width: parent.width
            text: card.endText
            textFormat: Text.PlainText
            font.pointSize: 12
            font.bold: true
            color: SystemColors.label
        }
    }
}
