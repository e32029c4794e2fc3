import QtQuick
import QtQuick.Controls
import Miravet

// The task detail page "待办详情": completion and focus chips, title, description, the kind and
// time card, the time status line, priority, repeat, tags, the places of the step, attachment
// and comment sections, location, and "删除待办". Everything is read from the controller's working
// copy; every control goes to the controller. Task texts come from outside (the learning
// platform, other devices): they are shown as plain text.
Rectangle {
    id: page
    objectName: "taskEditPage"
    property TaskEditController controller: TaskEditController {}
    readonly property TaskEditController c: controller
    readonly property color accent: AppAccent.primary

    color: { SystemColors.dark; return SystemColors.pageBackground(false) }

    StackView.onRemoved: c.dismissed()

    function priorityColor(p) {
        return p === 3 ? SystemColors.systemRed : p === 2 ? SystemColors.systemOrange
             : p === 1 ? SystemColors.systemBlue : SystemColors.systemGrey
    }

    component Card: Rectangle {
        default property alias rows: cardColumn.data
        x: 16
        width: parent.width - 32
        height: cardColumn.implicitHeight
        radius: 14
        color: SystemColors.secondarySystemBackground
        Column {
            id: cardColumn
            width: parent.width
        }
    }
    // A row of a card: the icon (or `leading`), 12 px, the content, and an optional trailing item.
    component IconRow: Item {
        id: iconRow
        property string icon
        property color iconColor: SystemColors.tertiaryLabel
        property var tapAction: null
        default property alias content: slot.data
        width: parent ? parent.width : 300
        implicitHeight: Math.max(20, slot.childrenRect.height) + 24
        KitIcon {
            id: rowIcon
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: iconRow.icon
            weight: 1.8
            color: iconRow.iconColor
        }
        MouseArea {
            anchors.fill: parent
            enabled: iconRow.tapAction !== null
            onClicked: iconRow.tapAction()
        }
        Item {
            id: slot
            anchors.left: rowIcon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            height: childrenRect.height
        }
    }
    component Divider: Rectangle {
        x: 32
        width: parent.width - 32
        height: 0.5
        color: SystemColors.separator
    }
    // A pill on the tertiary grouped background with a hairline border; the whole pill taps.
    component Pill: Rectangle {
        id: pill
        property string text
        property color textColor: SystemColors.label
        property string icon
        property color iconColor: textColor
        property var tapAction: null
        width: pillRow.implicitWidth + 24
        height: 34
        radius: 22
        color: SystemColors.tertiaryFill
        border.width: 0.5
        border.color: SystemColors.separator
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            KitIcon {
                visible: pill.icon.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: pill.icon
                weight: 2
                color: pill.iconColor
            }
            Text {
                objectName: "pillText"
                anchors.verticalCenter: parent.verticalCenter
                text: pill.text
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: pill.textColor
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: if (pill.tapAction) pill.tapAction()
        }
    }

    // ---- navigation bar ----
    Item {
        id: navBar
        width: parent.width
        height: 52
        z: 2
        Rectangle { anchors.fill: parent; color: page.color }
        Item {
            objectName: "exitButton"
            x: 8
            width: 44
            height: 44
            anchors.verticalCenter: parent.verticalCenter
            KitIcon { anchors.centerIn: parent; width: 20; height: 20; name: "xmark"; weight: 2.2; color: SystemColors.label }
            MouseArea { anchors.fill: parent; onClicked: page.c.exitWithoutSave() }
        }
        Text {
            anchors.centerIn: parent
            text: "待办详情"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: SystemColors.label
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Item {
                // "更多": the menu comes with the attachment and comment sections.
                objectName: "moreButton"
                Accessible.name: "更多"
                width: 44
                height: 44
                Rectangle {
                    anchors.centerIn: parent
                    width: 22; height: 22; radius: 11
                    color: "transparent"
                    border.width: 1.6
                    border.color: SystemColors.systemBlue
                    KitIcon { anchors.centerIn: parent; width: 14; height: 14; name: "ellipsis"; color: SystemColors.systemBlue }
                }
            }
            Item {
                objectName: "saveButton"
                width: 44
                height: 44
                KitIcon { anchors.centerIn: parent; width: 22; height: 22; name: "checkmark"; weight: 2.4; color: SystemColors.systemBlue }
                MouseArea { anchors.fill: parent; onClicked: page.c.saveAndExit() }
            }
        }
    }

    Flickable {
        id: scroller
        anchors.top: navBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: content.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: scroller.width
            spacing: 12
            topPadding: 4

            // ---- chips ----
            Row {
                x: 16
                spacing: 10
                Pill {
                    objectName: "completionChip"
                    text: page.c.completed ? "已完成" : "完成待办"
                    icon: page.c.completed ? "check_circle_fill" : "circle"
                    textColor: page.c.completed ? SystemColors.systemGreen : SystemColors.systemBlue
                    tapAction: () => page.c.toggleCompleted()
                }
                Pill {
                    objectName: "focusChip"
                    text: page.c.focusText
                    icon: "clock"
                    textColor: page.accent
                    tapAction: () => page.c.startFocus()
                }
            }

            // ---- title ----
            TextArea {
                objectName: "titleField"
                x: 16
                width: parent.width - 32
                text: page.c.summary
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                placeholderText: "待办标题"
                placeholderTextColor: SystemColors.tertiaryLabel
                font.pixelSize: 26
                font.weight: 700
                color: SystemColors.label
                background: null
                leftPadding: 0
                rightPadding: 0
                onTextChanged: page.c.summary = text
            }

            Card {
                IconRow {
                    icon: "doc_text"
                    TextArea {
                        objectName: "descriptionField"
                        width: parent.width
                        text: page.c.description
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        placeholderText: "添加描述"
                        placeholderTextColor: SystemColors.tertiaryLabel
                        font.pixelSize: 16
                        color: SystemColors.label
                        background: null
                        padding: 0
                        onTextChanged: page.c.description = text
                    }
                }
            }

            // ---- kind and times ----
            Card {
                objectName: "timeCard"
                Item { width: 1; height: 12 }
                TaskKindControl {
                    objectName: "kindControl"
                    x: 16
                    width: parent.width - 32
                    kind: page.c.kind
                    onKindPicked: k => page.c.changeKind(k)
                }
                Item { width: 1; height: 12 }
                Column {
                    objectName: "timeRows"
                    width: parent.width
                    visible: page.c.kind !== 4
                    Divider {}
                    IconRow {
                        objectName: "endRow"
                        visible: page.c.showsEnd
                        icon: "clock"
                        Pill {
                            objectName: "endChip"
                            text: page.c.endText
                            tapAction: () => page.c.pickEndTime()
                        }
                    }
                    IconRow {
                        objectName: "reminderRow"
                        icon: page.c.reminderOn ? "bell_fill" : "bell"
                        iconColor: page.c.reminderOn ? SystemColors.systemOrange : SystemColors.tertiaryLabel
                        tapAction: () => page.c.tapReminder()
                        Text {
                            objectName: "reminderText"
                            width: parent.width - 30
                            text: page.c.reminderText
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: page.c.reminderOn ? SystemColors.systemOrange : SystemColors.secondaryLabel
                        }
                        Item {
                            objectName: "clearReminder"
                            visible: page.c.reminderOn
                            x: parent.width - width
                            width: 22
                            height: 22
                            Rectangle {
                                anchors.centerIn: parent
                                width: 18; height: 18; radius: 9
                                color: SystemColors.tertiaryFill
                                KitIcon { anchors.centerIn: parent; width: 10; height: 10; name: "xmark"; weight: 3; color: SystemColors.secondaryLabel }
                            }
                            MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: page.c.clearReminder() }
                        }
                    }
                    Divider { visible: page.c.showsStart }
                    IconRow {
                        objectName: "startRow"
                        visible: page.c.showsStart
                        icon: "clock"
                        iconColor: SystemColors.secondaryLabel
                        tapAction: () => page.c.pickStartTime()
                        Text {
                            width: parent.width
                            text: page.c.startText
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: SystemColors.label
                        }
                    }
                }
            }

            // ---- time status (follows the clock) ----
            Row {
                objectName: "statusLine"
                visible: page.c.hasStatus
                x: 24
                spacing: 6
                KitIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "hourglass"
                    weight: 1.8
                    color: page.c.statusOverdue ? SystemColors.systemRed : SystemColors.secondaryLabel
                }
                Text {
                    objectName: "statusText"
                    text: page.c.statusText
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: page.c.statusOverdue ? SystemColors.systemRed : SystemColors.secondaryLabel
                }
            }

            Card {
                IconRow {
                    objectName: "priorityRow"
                    icon: "flag"
                    tapAction: () => page.c.pickPriority()
                    Pill {
                        objectName: "priorityChip"
                        text: page.c.priorityText
                        textColor: page.priorityColor(page.c.priority)
                        tapAction: () => page.c.pickPriority()
                    }
                    KitIcon { x: parent.width - width; y: 10; width: 14; height: 14; name: "chevron_forward"; weight: 2.2; color: SystemColors.tertiaryLabel }
                }
            }
            Card {
                IconRow {
                    objectName: "repeatRow"
                    icon: "repeat"
                    tapAction: () => page.c.pickRepeat()
                    Pill {
                        objectName: "repeatChip"
                        text: page.c.repeatText
                        tapAction: () => page.c.pickRepeat()
                    }
                    KitIcon { x: parent.width - width; y: 10; width: 14; height: 14; name: "chevron_forward"; weight: 2.2; color: SystemColors.tertiaryLabel }
                }
            }
            Card {
                IconRow {
                    objectName: "tagRow"
                    icon: "tag"
                    tapAction: page.c.tags.length === 0 ? () => page.c.addTag() : null
                    Text {
                        visible: page.c.tags.length === 0
                        text: "添加待办标签"
                        font.pixelSize: 16
                        color: SystemColors.secondaryLabel
                    }
                    Flow {
                        visible: page.c.tags.length > 0
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: page.c.tags
                            delegate: Rectangle {
                                objectName: "tagChip" + index
                                width: tagText.implicitWidth + 40
                                height: 30
                                radius: 16
                                color: SystemColors.tertiaryFill
                                Text {
                                    id: tagText
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    color: SystemColors.label
                                }
                                Item {
                                    anchors.right: parent.right
                                    width: 26
                                    height: parent.height
                                    KitIcon { anchors.centerIn: parent; width: 9; height: 9; name: "xmark"; weight: 3; color: SystemColors.secondaryLabel }
                                    MouseArea { anchors.fill: parent; onClicked: page.c.removeTag(index) }
                                }
                            }
                        }
                        Item {
                            objectName: "addTagButton"
                            width: 30
                            height: 30
                            KitIcon { anchors.centerIn: parent; width: 22; height: 22; name: "plus_circle"; weight: 1.8; color: SystemColors.systemBlue }
                            MouseArea { anchors.fill: parent; onClicked: page.c.addTag() }
                        }
                    }
                }
            }

            // The step timeline and the attachment section come with the page's second part.
            Item { objectName: "subtaskSection"; width: 1; height: 0 }
            Item { objectName: "attachmentSection"; width: 1; height: 0 }

            Card {
                IconRow {
                    icon: "location"
                    TextField {
                        objectName: "locationField"
                        width: parent.width
                        text: page.c.location
                        placeholderText: "添加地点"
                        placeholderTextColor: SystemColors.tertiaryLabel
                        font.pixelSize: 16
                        color: SystemColors.label
                        background: null
                        padding: 0
                        onTextChanged: page.c.location = text
                    }
                }
            }

            Text {
                x: 32
                text: "评论 / 备注"
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
            // The comment section comes with the page's second part.
            Item { objectName: "commentSection"; width: 1; height: 0 }

            Item { width: 1; height: 12 }
            Text {
                objectName: "deleteButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "删除待办"
                font.pixelSize: 16
                color: SystemColors.dark ? "#ff375f" : "#ff2d55"
                MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: page.c.removeAndExit() }
            }
        }
    }
}
