import QtQuick
import QtQuick.Controls
import Miravet

// The running picker of the upcoming face: every item running now, the one on top marked
// "当前". A tap on a row answers that row's key; "取消" and the backdrop answer nothing.
SheetPopup {
    id: popup
    // {key, title, line, current} per running item.
    property var rows: []

    contentItem: Item {
        implicitHeight: column.implicitHeight + DesignKit.bottomSafeInset
        transform: Translate { y: popup.slide }

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: SystemColors.sheetBackground
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height, 16)
            color: SystemColors.sheetBackground
        }
        Column {
            id: column
            width: parent.width
            topPadding: 22
            bottomPadding: 12

            Text {
                objectName: "pickerTitle"
                x: 20
                text: "同时进行中"
                font.pixelSize: 20
                font.weight: Font.Bold
                color: SystemColors.label
            }
            Text {
                objectName: "pickerHint"
                x: 20
                topPadding: 4
                bottomPadding: 10
                text: "点一条把它放到顶层"
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
            Repeater {
                model: popup.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "running-pick-" + modelData.key
                    width: column.width
                    height: 62
                    Rectangle {
                        anchors.fill: parent
                        color: SystemColors.secondaryFill
                        visible: rowArea.pressed
                    }
                    Rectangle {
                        visible: row.index > 0
                        x: 40
                        width: parent.width - 40
                        height: 0.5
                        color: SystemColors.separator
                    }
                    Rectangle {
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: SystemColors.systemGreen
                    }
                    Column {
                        x: 40
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 40 - trailing.width - 32
                        spacing: 3
                        Text {
                            width: parent.width
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            color: SystemColors.label
                        }
                        Text {
                            width: parent.width
                            text: row.modelData.line
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: SystemColors.systemGreen
                        }
                    }
                    Row {
                        id: trailing
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        Text {
                            objectName: "pickCurrent"
                            visible: !!row.modelData.current
                            anchors.verticalCenter: parent.verticalCenter
                            text: "当前"
                            font.pixelSize: 12
                            color: SystemColors.secondaryLabel
                        }
                        KitIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            name: row.modelData.current ? "checkmark" : "arrow_up_to_line"
                            color: row.modelData.current ? SystemColors.systemGreen : SystemColors.secondaryLabel
                        }
                    }
                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        onClicked: popup.finish(row.modelData.key)
                    }
                }
            }
            Item { width: 1; height: 14 }
            SheetPillButton {
                objectName: "pickerCancel"
                label: "取消"
                onTapped: popup.dismiss()
            }
        }
    }
}
