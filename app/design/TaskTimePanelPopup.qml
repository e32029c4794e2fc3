import QtQuick
import Miravet

// The time panel "其他日期": the kind control, then the card of start, end, reminder and repeat
// rows the task's kind has, and "完成". Everything shown is read from the panel state, which
// reads the task; every choice goes to the state, which changes the task in place.
SheetPopup {
    id: popup
    property TaskTimePanelState panel: null

    readonly property int kind: panel ? panel.kind : 0

    bottomLift: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0

    contentItem: Rectangle {
        objectName: "taskTimePanel"
        implicitHeight: column.implicitHeight + DesignKit.bottomSafeInset
        color: SystemColors.systemBackground
        radius: 16
        transform: Translate { y: popup.slide }

        Rectangle {
            // Squares the bottom corners.
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: parent.color
        }

        Column {
            id: column
            x: 16
            width: parent.width - 32
            topPadding: 18
            bottomPadding: 16
            spacing: 14

            Text {
                objectName: "panelTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "其他日期"
                font.pixelSize: 17
                font.weight: 600
                color: SystemColors.label
            }
            TaskKindControl {
                objectName: "kindControl"
                width: parent.width
                kind: popup.kind
                onKindPicked: k => popup.panel.pickKind(k)
            }
            Rectangle {
                objectName: "timeCard"
                width: parent.width
                height: rows.implicitHeight
                radius: 14
                color: SystemColors.secondarySystemBackground
                clip: true
                Column {
                    id: rows
                    width: parent.width
                    TaskTimeRow {
                        objectName: "startRow"
                        visible: popup.panel && popup.panel.showsStart
                        icon: "clock"
                        label: "开始时间"
                        value: popup.panel ? popup.panel.startText : ""
                        tapAction: () => popup.panel.pickStartTime()
                    }
                    TaskTimeRow {
                        objectName: "endRow"
                        visible: popup.panel && popup.panel.showsEnd
                        icon: "calendar"
                        label: popup.panel ? popup.panel.endLabel : ""
                        value: popup.panel ? popup.panel.endText : ""
                        tapAction: () => popup.panel.pickEndTime()
                    }
                    TaskTimeRow {
                        objectName: "reminderRow"
                        visible: popup.panel && popup.panel.showsReminder
                        icon: "bell"
                        label: popup.panel ? popup.panel.reminderLabel : ""
                        value: popup.panel ? popup.panel.reminderText : ""
                        highlight: popup.panel !== null && popup.panel.reminderOn
                        tapAction: () => popup.panel.pickReminderTime()
                        trailing: Item {
                            objectName: "clearReminder"
                            visible: popup.panel !== null && popup.panel.reminderOn
                            width: visible ? 22 : 0
                            height: 22
                            Rectangle {
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                radius: 9
                                color: SystemColors.tertiaryFill
                                KitIcon {
                                    anchors.centerIn: parent
                                    width: 10
                                    height: 10
                                    name: "xmark"
                                    weight: 3
                                    color: SystemColors.secondaryLabel
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                anchors.margins: -6
                                onClicked: popup.panel.clearReminder()
                            }
                        }
                    }
                    TaskTimeRow {
                        objectName: "repeatRow"
                        icon: "repeat"
                        label: "设置重复"
                        value: popup.panel ? popup.panel.repeatLabel : ""
                        divider: false
                        tapAction: () => popup.panel.pickRepeat()
                    }
                }
            }
            Rectangle {
                objectName: "panelDone"
                width: parent.width
                height: 48
                radius: 12
                color: SystemColors.systemBlue
                opacity: doneArea.pressed ? 0.8 : 1
                Text {
                    anchors.centerIn: parent
                    text: "完成"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: "white"
                }
                MouseArea {
                    id: doneArea
                    anchors.fill: parent
                    onClicked: popup.dismiss()
                }
            }
        }
    }
}
