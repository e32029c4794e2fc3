import QtQuick
import QtQuick.Controls
import Miravet

// The filter sheet "筛选" over the to-do page: completion, kinds, priorities, the due window with
// the date range, and the creator notice, on the working copy of `filter`. The close button and a
// tap outside drop the copy; "重置" clears it and the list's filters at once; "确定" writes it and
// closes. The range row's left part picks the start date, its right part the end date.
SheetPopup {
    id: popup
    property TaskFilterSheetState filter: null

    function priorityColor(p) {
        return p === 3 ? SystemColors.systemRed : p === 2 ? SystemColors.systemOrange
             : p === 1 ? SystemColors.systemBlue : SystemColors.systemGrey
    }

    component SectionTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: SystemColors.label
        topPadding: 8
    }

    contentItem: Rectangle {
        objectName: "filterSheet"
        // 82 % of the window, or more when that would cut the last rows (a low desktop window);
        // the popup keeps it below the window's top gap, and the body scrolls beyond that.
        readonly property real contentNeeds: header.height + sections.implicitHeight + footer.height
                                             + footer.anchors.bottomMargin
        implicitHeight: popup.host ? Math.max(popup.host.height * 0.82, contentNeeds) : 600
        color: SystemColors.systemBackground
        radius: 18
        transform: Translate { y: popup.slide }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 18
            color: parent.color
        }

        Item {
            id: header
            width: parent.width
            height: 56
            Rectangle {
                objectName: "filterClose"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                radius: 15
                color: SystemColors.tertiaryFill
                KitIcon {
                    anchors.centerIn: parent
                    width: 13
                    height: 13
                    name: "xmark"
                    weight: 3
                    color: SystemColors.secondaryLabel
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    onClicked: popup.dismiss()
                }
            }
            Text {
                anchors.centerIn: parent
                text: "筛选"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: SystemColors.label
            }
        }

        Flickable {
            id: body
            objectName: "filterBody"
            anchors.top: header.bottom
            anchors.bottom: footer.top
            width: parent.width
            contentHeight: sections.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            Column {
                id: sections
                x: 20
                width: body.width - 40
                spacing: 10
                bottomPadding: 16

                SectionTitle { text: "完成状态" }
                Flow {
                    width: parent.width
                    spacing: 10
                    TaskFilterChip {
                        objectName: "completedChip_false"
                        label: "未完成"
                        selected: popup.filter !== null && popup.filter.completed === false
                        tapAction: () => popup.filter.tapCompleted(false)
                    }
                    TaskFilterChip {
                        objectName: "completedChip_true"
                        label: "已完成"
                        selected: popup.filter !== null && popup.filter.completed === true
                        tapAction: () => popup.filter.tapCompleted(true)
                    }
                }

                SectionTitle { text: "时间类型" }
                Flow {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: TaskSheetKit.kindOrder
                        delegate: TaskFilterChip {
                            objectName: "kindChip_" + modelData
                            label: TaskSheetKit.kindLabel(modelData)
                            selected: popup.filter !== null && popup.filter.kinds.indexOf(modelData) >= 0
                            tapAction: () => popup.filter.toggleKind(modelData)
                        }
                    }
                }

                SectionTitle { text: "优先级" }
                Flow {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: TaskSheetKit.priorityOrder
                        delegate: TaskFilterChip {
                            objectName: "priorityChip_" + modelData
                            label: TaskSheetKit.priorityLabel(modelData)
                            activeColor: popup.priorityColor(modelData)
                            selected: popup.filter !== null && popup.filter.priorities.indexOf(modelData) >= 0
                            tapAction: () => popup.filter.togglePriority(modelData)
                        }
                    }
                }

                SectionTitle { text: "截止时间" }
                Flow {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: TaskSheetKit.dueOrder
                        delegate: TaskFilterChip {
                            objectName: "dueChip_" + modelData
                            label: TaskSheetKit.dueLabel(modelData)
                            selected: popup.filter !== null && popup.filter.due === modelData
                            tapAction: () => popup.filter.tapDue(modelData)
                        }
                    }
                }
                Rectangle {
                    objectName: "rangeRow"
                    width: parent.width
                    height: 46
                    radius: 12
                    color: SystemColors.secondarySystemBackground
                    Row {
                        anchors.fill: parent
                        Item {
                            objectName: "rangeStart"
                            width: (parent.width - 40 - 44) / 2
                            height: parent.height
                            Text {
                                objectName: "rangeStartText"
                                anchors.centerIn: parent
                                text: popup.filter ? popup.filter.startText : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                color: popup.filter && popup.filter.startText !== "开始日期" ? SystemColors.label : SystemColors.tertiaryLabel
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: popup.filter.pickRange()
                            }
                        }
                        KitIcon {
                            width: 40
                            height: parent.height
                            name: "arrow_right"
                            weight: 1.6
                            color: SystemColors.secondaryLabel
                        }
                        Item {
                            objectName: "rangeEnd"
                            width: (parent.width - 40 - 44) / 2
                            height: parent.height
                            Text {
                                objectName: "rangeEndText"
                                anchors.centerIn: parent
                                text: popup.filter ? popup.filter.endText : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                color: popup.filter && popup.filter.endText !== "结束日期" ? SystemColors.label : SystemColors.tertiaryLabel
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: popup.filter.pickRangeEnd()
                            }
                        }
                        Item {
                            width: 44
                            height: parent.height
                            KitIcon {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                name: "calendar"
                                weight: 1.8
                                color: SystemColors.systemBlue
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: popup.filter.pickRange()
                            }
                        }
                    }
                }

                SectionTitle { text: "创建人" }
                Rectangle {
                    objectName: "creatorButton"
                    width: parent.width
                    height: 44
                    radius: 12
                    color: SystemColors.secondaryFill
                    Text {
                        anchors.centerIn: parent
                        text: "选择创建人"
                        font.pixelSize: 15
                        color: SystemColors.label
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: popup.filter.showCreatorNotice()
                    }
                }
            }
        }

        Row {
            id: footer
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12 + DesignKit.bottomSafeInset
            x: 16
            width: parent.width - 32
            height: 48
            spacing: 12
            Rectangle {
                objectName: "filterReset"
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
                    onClicked: popup.filter.reset()
                }
            }
            Rectangle {
                objectName: "filterConfirm"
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
                        popup.filter.apply()
                        popup.finish(true)
                    }
                }
            }
        }
    }
}
