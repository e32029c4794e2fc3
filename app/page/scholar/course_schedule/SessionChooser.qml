import QtQuick
import Miravet

// The chooser of a conflict card: an alert "要查看哪一个？" with one borderless button per entry
// (the course's name, one line) and the action "返回". A button pushes that course's detail page
// and leaves the chooser open: it lies over the page that holds the card, not over the window,
// so the pushed page covers it and going back shows it again. "返回" (or Esc) closes it.
Item {
    id: chooser
    objectName: "sessionChooser"
    // The card's entries when it opened the chooser: a rebuilt grid leaves them as they were.
    property var sessions: []
    readonly property color systemBlue: SystemColors.dark ? "#0a84ff" : "#007aff"

    anchors.fill: parent
    z: 1000
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onEscapePressed: chooser.destroy()

    function close() {
        chooser.destroy()
    }

    // The backdrop takes every press, so nothing below reacts while the chooser is open.
    Rectangle {
        anchors.fill: parent
        color: SystemColors.backdrop
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }

    Rectangle {
        objectName: "chooserBox"
        width: 270
        height: content.implicitHeight
        anchors.centerIn: parent
        radius: 14
        color: SystemColors.sheetBackground

        Column {
            id: content
            width: parent.width
            Text {
                objectName: "chooserTitle"
                width: parent.width
                topPadding: 19
                bottomPadding: 12
                leftPadding: 16
                rightPadding: 16
                text: "要查看哪一个？"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pointSize: 17
                font.weight: 600
                color: SystemColors.label
            }
            Repeater {
                model: chooser.sessions
                delegate: Item {
                    required property var modelData
                    required property int index
                    objectName: "chooserEntry" + index
                    width: content.width
                    height: 40
                    Text {
                        objectName: "chooserEntryName"
                        anchors.centerIn: parent
                        width: parent.width - 32
                        text: modelData.name
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pointSize: 15
                        color: chooser.systemBlue
                        opacity: entryTap.pressed ? 0.4 : 1
                    }
                    TapHandler {
                        id: entryTap
                        onTapped: CoursePages.openCourse(modelData.id ? modelData.id : "")
                    }
                }
            }
            Item { width: 1; height: 7 }
            Rectangle { width: parent.width; height: 1; color: SystemColors.separator }
            Item {
                objectName: "chooserBack"
                width: parent.width
                height: 44
                Text {
                    anchors.centerIn: parent
                    text: "返回"
                    textFormat: Text.PlainText
                    font.pointSize: 17
                    color: chooser.systemBlue
                    opacity: backTap.pressed ? 0.4 : 1
                }
                TapHandler {
                    id: backTap
                    onTapped: chooser.close()
                }
            }
        }
    }
}
