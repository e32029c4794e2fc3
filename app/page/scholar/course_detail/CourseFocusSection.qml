import QtQuick
import Miravet

// The focus time spent on the course "专注": the total and the number of runs, the five newest
// runs and, past five, a note; or a two-line hint when there is none. Reads the stored sessions
// when it is built.
Column {
    id: section
    objectName: "courseFocusSection"
    property string courseId
    readonly property alias focusData: focusState
    spacing: 8

    CourseFocusState {
        id: focusState
        courseId: section.courseId
    }

    SubSubtitleRow {
        width: parent.width
        inset: 2
        title: "专注"
    }
    RoundRectangleCard {
        objectName: "focusCard"
        width: parent.width
        height: implicitHeight
        feedback: false
        Column {
            spacing: 8
            Text {
                objectName: "focusHint"
                visible: focusState.empty
                width: parent.width
                text: focusState.hintFirst + "\n" + focusState.hintSecond
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
            Item {
                visible: !focusState.empty
                width: parent.width
                height: totalText.implicitHeight
                Text {
                    id: totalText
                    objectName: "focusTotal"
                    anchors.left: parent.left
                    text: focusState.total
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: SystemColors.label
                }
                Text {
                    objectName: "focusCount"
                    anchors.right: parent.right
                    anchors.verticalCenter: totalText.verticalCenter
                    text: focusState.count
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
            }
            Repeater {
                model: focusState.empty ? [] : focusState.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "focusRow" + index
                    width: parent.width
                    height: startText.implicitHeight
                    Text {
                        id: startText
                        objectName: "focusStart"
                        anchors.left: parent.left
                        text: row.modelData.start
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: SystemColors.secondaryLabel
                    }
                    Text {
                        objectName: "focusTime"
                        anchors.right: parent.right
                        text: row.modelData.time
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: SystemColors.label
                    }
                }
            }
            Text {
                objectName: "focusMore"
                visible: !focusState.empty && focusState.more
                text: "（只列最近 5 次）"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: SystemColors.secondaryLabel
            }
        }
    }
}
