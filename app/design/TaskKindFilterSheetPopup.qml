import QtQuick
import Miravet

// The kind sheet "按时间类型筛选": one row per kind with its label and description, tinted and
// ticked when chosen, on the working copy `kinds`. "重置" empties the copy and the list's kind
// filter at once; "确定" writes the copy and closes; a tap outside drops it.
SheetPopup {
    id: popup
    property TaskKindFilterSheetState kinds: null

    contentItem: TaskSheetShell {
        objectName: "kindSheet"
        transform: Translate { y: popup.slide }

        Item { width: 1; height: 18 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "按时间类型筛选"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: SystemColors.label
        }
        Item { width: 1; height: 4 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "不选任何一项就是全部类型"
            font.pixelSize: 12
            color: SystemColors.secondaryLabel
        }
        Item { width: 1; height: 12 }
        Repeater {
            model: TaskSheetKit.kindOrder
            delegate: Item {
                id: row
                objectName: "kindRow_" + modelData
                readonly property bool chosen: popup.kinds !== null && popup.kinds.kinds.indexOf(modelData) >= 0
                width: parent.width
                height: texts.implicitHeight + 26
                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 3
                    anchors.bottomMargin: 3
                    radius: 12
                    color: row.chosen ? Qt.rgba(SystemColors.systemBlue.r, SystemColors.systemBlue.g, SystemColors.systemBlue.b, 0.10)
                                      : SystemColors.secondarySystemBackground
                }
                Column {
                    id: texts
                    x: 32
                    width: parent.width - 64 - 28
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        text: TaskSheetKit.kindLabel(modelData)
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: row.chosen ? Font.DemiBold : Font.Normal
                        color: SystemColors.label
                    }
                    Text {
                        width: parent.width
                        text: TaskSheetKit.kindHint(modelData)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: SystemColors.secondaryLabel
                    }
                }
                KitIcon {
                    objectName: "kindCheck"
                    anchors.right: parent.right
                    anchors.rightMargin: 32
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    visible: row.chosen
                    name: "checkmark"
                    weight: 2.6
                    color: SystemColors.systemBlue
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: popup.kinds.toggleKind(modelData)
                }
            }
        }
        Item { width: 1; height: 12 }
        Row {
            x: 16
            width: parent.width - 32
            spacing: 12
            Rectangle {
                objectName: "kindReset"
                width: (parent.width - 12) / 2
                height: 48
                radius: 12
                color: SystemColors.secondaryFill
                Text {
                    anchors.centerIn: parent
                    text: "重置"
                    font.pixelSize: 16
                    color: SystemColors.label
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: popup.kinds.reset()
                }
            }
            Rectangle {
                objectName: "kindConfirm"
                width: (parent.width - 12) / 2
                height: 48
                radius: 12
                color: SystemColors.systemBlue
                Text {
                    anchors.centerIn: parent
                    text: "确定"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        popup.kinds.apply()
                        popup.finish(true)
                    }
                }
            }
        }
        Item { width: 1; height: 16 }
    }
}
