import QtQuick
import Miravet

// The batch edit's bar along the bottom of the to-do page: "取消" on the left, the selection
// count (or "点待办来选择") in the middle and the actions "未完成", "完成" and "删除" (red) on the
// right, enabled only while something is selected. Takes no space while the mode is off.
Item {
    id: bar
    readonly property bool shown: TaskBatchBarKit.active
    readonly property int count: TaskBatchBarKit.count

    implicitWidth: 390
    implicitHeight: shown ? 58 + DesignKit.bottomSafeInset : 0
    visible: shown
    clip: true

    Rectangle {
        anchors.fill: parent
        color: SystemColors.secondarySystemBackground
    }
    Rectangle {
        width: parent.width
        height: 1
        color: SystemColors.separator
    }

    Item {
        width: parent.width
        height: 58
        y: 1

        Text {
            objectName: "batchCancel"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "取消"
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: SystemColors.systemBlue
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                onClicked: TaskBatchBarKit.exit()
            }
        }
        Text {
            objectName: "batchCount"
            anchors.left: parent.left
            anchors.leftMargin: 64
            anchors.right: actions.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: bar.count > 0 ? "已选 " + bar.count + " 条" : "点待办来选择"
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: bar.count > 0 ? SystemColors.label : SystemColors.secondaryLabel
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Repeater {
                model: [
                    { name: "batchRestore", icon: "refresh", label: "未完成", destructive: false },
                    { name: "batchComplete", icon: "check_circle_fill", label: "完成", destructive: false },
                    { name: "batchDelete", icon: "trash", label: "删除", destructive: true },
                ]
                delegate: Item {
                    id: action
                    objectName: modelData.name
                    readonly property bool enabled: bar.count > 0
                    readonly property color tint: !enabled ? SystemColors.systemGrey
                                                : modelData.destructive ? SystemColors.systemRed
                                                : SystemColors.systemBlue
                    width: 56
                    height: 48
                    Column {
                        anchors.centerIn: parent
                        spacing: 3
                        KitIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 20
                            height: 20
                            name: modelData.icon
                            color: action.tint
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: action.tint
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: action.enabled
                        onClicked: {
                            if (index === 0)
                                TaskBatchBarKit.restore()
                            else if (index === 1)
                                TaskBatchBarKit.complete()
                            else
                                TaskBatchBarKit.remove()
                        }
                    }
                }
            }
        }
    }
}
