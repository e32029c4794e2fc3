import QtQuick
import QtQuick.Controls
import Miravet

// The course's comments "评论": a field with the send button, then the comments newest first,
// each with its time and a cross that deletes it at once. Comments may come from other devices
// and are shown as plain text. `sections` is the page's CourseMountSections.
Column {
    id: section
    objectName: "courseCommentsSection"
    property CourseMountSections sections: null
    readonly property var rows: sections ? sections.comments : []
    spacing: 8

    function send() {
        if (sections && sections.addComment(field.text))
            field.clear()
    }

    SubSubtitleRow {
        width: parent.width
        inset: 2
        title: "评论"
    }
    RoundRectangleCard {
        objectName: "commentsCard"
        width: parent.width
        height: implicitHeight
        feedback: false
        Column {
            spacing: 10
            Item {
                width: parent.width
                height: Math.max(32, field.implicitHeight)
                TextField {
                    id: field
                    objectName: "commentField"
                    anchors.left: parent.left
                    anchors.right: sendButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: "这门课记点什么…"
                    placeholderTextColor: SystemColors.tertiaryLabel
                    font.pixelSize: 14
                    color: SystemColors.label
                    background: null
                    padding: 0
                    onAccepted: section.send()
                    // What is typed and not sent is held by the page until the student chooses.
                    onTextChanged: {
                        if (section.sections)
                            section.sections.commentDraft = text
                    }
                    // A comment the page was given back (kept over a restart).
                    Connections {
                        target: section.sections
                        function onCommentDraftChanged() {
                            if (field.text !== section.sections.commentDraft)
                                field.text = section.sections.commentDraft
                        }
                    }
                }
                Item {
                    id: sendButton
                    objectName: "commentSend"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    Rectangle {
                        anchors.centerIn: parent
                        width: 26
                        height: 26
                        radius: 13
                        color: SystemColors.systemBlue
                        KitIcon {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            weight: 2.6
                            name: "arrow_up"
                            color: "#FFFFFF"
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: section.send()
                    }
                }
            }
            Text {
                objectName: "commentsEmpty"
                visible: section.rows.length === 0
                text: "还没有评论"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
            Repeater {
                model: section.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "commentRow" + index
                    width: parent.width
                    height: Math.max(30, texts.implicitHeight)
                    Column {
                        id: texts
                        anchors.left: parent.left
                        anchors.right: removeButton.left
                        anchors.rightMargin: 4
                        spacing: 2
                        Text {
                            objectName: "commentContent"
                            width: parent.width
                            text: row.modelData.content
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            color: SystemColors.label
                        }
                        Text {
                            objectName: "commentStamp"
                            text: row.modelData.stamp
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: SystemColors.secondaryLabel
                        }
                    }
                    Item {
                        id: removeButton
                        objectName: "commentRemove"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        width: 30
                        height: 30
                        KitIcon {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            name: "xmark"
                            color: SystemColors.secondaryLabel
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: section.sections.removeComment(row.modelData.index)
                        }
                    }
                }
            }
        }
    }
}
