import QtQuick
import Miravet

// "处理冲突": the tasks both devices changed, one card each, where the student keeps this
// device's value or the other's, field by field or for the whole task. The records come from
// the conflict store when the page opens; every choice is stored at once.
Rectangle {
    id: page
    objectName: "lanConflictsPage"

    // The page's state; a test may hand in its own.
    property LanConflictsController controller: LanConflictsController {}

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    Component.onCompleted: controller.load()

    Text {
        objectName: "conflictsEmpty"
        anchors.centerIn: parent
        visible: page.controller.records.length === 0
        text: "没有待处理的冲突"
        textFormat: Text.PlainText
        color: SystemColors.secondaryLabel
        font.pixelSize: 15
    }

    Flickable {
        id: flick
        objectName: "conflictsList"
        anchors.fill: parent
        anchors.topMargin: header.height
        visible: page.controller.records.length > 0
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true

        Column {
            id: column
            x: 16
            y: 12
            width: flick.width - 32
            spacing: 12

            Text {
                objectName: "conflictsNote"
                width: parent.width
                text: "下面这些待办两台设备都改过。逐条选一下要保留哪一边 —— 只影响你选的那个字段，其余字段保持合并后的结果。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: SystemColors.secondaryLabel
                font.pixelSize: 13
            }

            Repeater {
                model: page.controller.records

                delegate: Rectangle {
                    id: card
                    objectName: "conflictCard_" + modelData.uid
                    required property var modelData
                    width: column.width
                    height: cardColumn.implicitHeight + 24
                    radius: 12
                    color: SystemColors.dark ? SystemColors.pageBackground(true) : SystemColors.systemBackground

                    Column {
                        id: cardColumn
                        x: 12
                        y: 12
                        width: card.width - 24
                        spacing: 8

                        Item {
                            width: parent.width
                            height: Math.max(titleText.implicitHeight, buttons.height)

                            Text {
                                id: titleText
                                objectName: "conflictTitle"
                                anchors.left: parent.left
                                anchors.right: buttons.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.bold: true
                                font.pixelSize: 16
                                color: SystemColors.label
                            }
                            Row {
                                id: buttons
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                Repeater {
                                    model: [{ "text": "全用本机", "remote": false }, { "text": "全用对方", "remote": true }]
                                    delegate: Rectangle {
                                        required property var modelData
                                        objectName: modelData.remote ? "useAllRemote" : "useAllLocal"
                                        width: label.implicitWidth + 16
                                        height: 26
                                        radius: 13
                                        color: SystemColors.tertiaryFill
                                        Text {
                                            id: label
                                            anchors.centerIn: parent
                                            text: parent.modelData.text
                                            textFormat: Text.PlainText
                                            font.pixelSize: 12
                                            color: AppAccent.primary
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            onClicked: page.controller.chooseAll(card.modelData.uid, parent.modelData.remote)
                                        }
                                    }
                                }
                            }
                        }

                        Repeater {
                            model: card.modelData.fields
                            delegate: Column {
                                id: field
                                required property var modelData
                                width: cardColumn.width
                                spacing: 4

                                Text {
                                    text: field.modelData.label
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: SystemColors.secondaryLabel
                                }
                                Repeater {
                                    model: [{ "tag": "本机", "remote": false }, { "tag": "对方", "remote": true }]
                                    delegate: Rectangle {
                                        id: row
                                        required property var modelData
                                        objectName: "conflictRow_" + field.modelData.label + (modelData.remote ? "_remote" : "_local")
                                        width: field.width
                                        height: Math.max(24, valueText.implicitHeight + 8)
                                        radius: 6
                                        color: rowArea.pressed ? SystemColors.tertiaryFill : "transparent"

                                        Rectangle {
                                            id: tag
                                            anchors.left: parent.left
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: tagText.implicitWidth + 10
                                            height: 18
                                            radius: 4
                                            color: Qt.rgba(AppAccent.primary.r, AppAccent.primary.g, AppAccent.primary.b, 0.15)
                                            Text {
                                                id: tagText
                                                anchors.centerIn: parent
                                                text: row.modelData.tag
                                                textFormat: Text.PlainText
                                                font.pixelSize: 11
                                                color: AppAccent.primary
                                            }
                                        }
                                        Text {
                                            id: valueText
                                            anchors.left: tag.right
                                            anchors.leftMargin: 8
                                            anchors.right: parent.right
                                            anchors.verticalCenter: parent.verticalCenter
                                            readonly property string value: row.modelData.remote ? field.modelData.remote : field.modelData.local
                                            text: value.length > 0 ? value : "（空）"
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.pixelSize: 14
                                            color: SystemColors.label
                                        }
                                        MouseArea {
                                            id: rowArea
                                            anchors.fill: parent
                                            onClicked: page.controller.chooseField(card.modelData.uid, field.modelData.label,
                                                                                   row.modelData.remote)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    VelkaroHeader {
        id: header
        width: parent.width
        title: "处理冲突"
        scrollOffset: flick.contentY
    }
}
