import QtQuick
import QtQuick.Controls
import Miravet

// The task detail page "待办详情": completion and focus chips, title, description, the kind and
// time card, the time status line, priority, repeat, tags, the step card (plain rows, or the
// timeline once a step has a time), attachments, location, comments, and "删除待办"; "更多" in the
// bar. Everything is read from the controller's working copy; every control goes to the
// controller. Task texts come from outside (the learning platform, other devices): they are
// shown as plain text.
Rectangle {
    id: page
    objectName: "taskEditPage"
    property TaskEditController controller: TaskEditController {}
    readonly property TaskEditController c: controller
    readonly property color accent: AppAccent.primary

    color: { SystemColors.dark; return SystemColors.pageBackground(false) }

    StackView.onRemoved: c.dismissed()

    function tint(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }
    // The send button and the field's submit key: the field keeps a blank text.
    function sendComment(field) {
        if (c.addComment(field.text))
            field.clear()
    }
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
    // A row of a card: the 20 px icon (or `leading` in its place), 12 px, the content.
    Component {
        id: copySpinner
        ActivitySpinner {
            objectName: "attachmentCopySpinner"
            implicitWidth: 20
            implicitHeight: 20
            radius: 7
            NumberAnimation on phase {
                from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                running: DesignKit.animationsEnabled
            }
        }
    }

    component IconRow: Item {
        id: iconRow
        property string icon
        property color iconColor: SystemColors.tertiaryLabel
        property var tapAction: null
        property Component leading: null
        default property alias content: slot.data
        width: parent ? parent.width : 300
        implicitHeight: Math.max(rowIcon.height, slot.childrenRect.height) + 24
        Item {
            id: rowIcon
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: iconRow.leading ? leadingLoader.width : 20
            height: iconRow.leading ? leadingLoader.height : 20
            KitIcon {
                visible: !iconRow.leading
                anchors.fill: parent
                name: iconRow.icon
                weight: 1.8
                color: iconRow.iconColor
            }
            Loader {
                id: leadingLoader
                sourceComponent: iconRow.leading
            }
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

    // A small filled ✕.
    component SmallClose: Item {
        id: close
        property var tapAction: null
        width: 22
        height: 22
        Rectangle {
            anchors.centerIn: parent
            width: 18; height: 18; radius: 9
            color: SystemColors.tertiaryFill
            KitIcon { anchors.centerIn: parent; width: 9; height: 9; name: "xmark"; weight: 3; color: SystemColors.secondaryLabel }
        }
        MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: if (close.tapAction) close.tapAction() }
    }
    // A step's check button: an empty circle, or a filled green check circle when done.
    component StepCheck: Item {
        id: check
        property bool done: false
        property var tapAction: null
        width: 28
        height: 28
        KitIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            name: check.done ? "check_circle_fill" : "circle"
            weight: 1.8
            color: check.done ? SystemColors.systemGreen : SystemColors.tertiaryLabel
        }
        MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: if (check.tapAction) check.tapAction() }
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
                MouseArea { anchors.fill: parent; onClicked: page.c.showMoreActions() }
            }
            Item {
                objectName: "saveButton"
                width: 44
                height: 44
                KitIcon { anchors.centerIn: parent; width: 22; height: 22; name: "checkmark"; weight: 2.4; color: SystemColors.systemBlue }
                // The save goes through the door: a comment typed and not sent goes with it.
                MouseArea { anchors.fill: parent; onClicked: LeaveDoor.finish(page, () => page.c.saveAndExit()) }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "scroller"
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

            // ---- steps ----
            Card {
                objectName: "subtaskSection"
                IconRow {
                    objectName: "subtaskHeader"
                    icon: "list_bullet"
                    Text {
                        text: "子待办"
                        font.pixelSize: 16
                        color: SystemColors.label
                    }
                    Text {
                        objectName: "subtaskCount"
                        visible: text.length > 0
                        x: parent.width - width
                        text: page.c.subtaskCount
                        font.pixelSize: 15
                        color: SystemColors.secondaryLabel
                    }
                }
                Row {
                    objectName: "subtaskWarning"
                    visible: page.c.subtaskWarning.length > 0
                    x: 16
                    height: 24
                    spacing: 6
                    KitIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        name: "exclamation_circle"
                        weight: 2
                        color: SystemColors.systemRed
                    }
                    Text {
                        objectName: "subtaskWarningText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.c.subtaskWarning
                        font.pixelSize: 13
                        color: SystemColors.systemRed
                    }
                }
                Item {
                    objectName: "subtaskProgress"
                    visible: page.c.subtaskCount.length > 0
                    width: parent.width
                    height: 16
                    Rectangle {
                        x: 16
                        y: 4
                        width: parent.width - 32
                        height: 4
                        radius: 2
                        color: SystemColors.separator
                        Rectangle {
                            objectName: "subtaskProgressFill"
                            width: parent.width * page.c.subtaskProgress
                            height: parent.height
                            radius: 2
                            color: SystemColors.systemBlue
                        }
                    }
                }
                // Plain rows, while no step has a time.
                Repeater {
                    model: page.c.itinerary ? [] : page.c.subtaskRows
                    delegate: Column {
                        objectName: "subtaskRow" + index
                        width: parent ? parent.width : 300
                        Divider {}
                        Item {
                            width: parent.width
                            height: Math.max(44, plainText.implicitHeight + 20)
                            StepCheck {
                                objectName: "subtaskCheck"
                                x: 28
                                anchors.verticalCenter: parent.verticalCenter
                                done: modelData.done
                                tapAction: () => page.c.toggleSubtask(modelData.uid)
                            }
                            Column {
                                id: plainText
                                objectName: "subtaskText"
                                x: 64
                                width: parent.width - x - 48
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text {
                                    objectName: "subtaskTitle"
                                    width: parent.width
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 15
                                    font.strikeout: modelData.done
                                    color: modelData.done ? SystemColors.secondaryLabel : SystemColors.label
                                }
                                Text {
                                    visible: modelData.meta.length > 0
                                    width: parent.width
                                    text: modelData.meta
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: SystemColors.secondaryLabel
                                }
                                TapHandler { onTapped: page.c.editSubtask(modelData.uid) }
                            }
                            SmallClose {
                                objectName: "removeSubtask"
                                anchors.right: parent.right
                                anchors.rightMargin: 14
                                anchors.verticalCenter: parent.verticalCenter
                                tapAction: () => page.c.removeSubtask(modelData.uid)
                            }
                        }
                    }
                }
                // The timeline, once a step has a time.
                Column {
                    objectName: "subtaskTimeline"
                    visible: page.c.itinerary
                    width: parent.width
                    Divider {}
                    Item { width: 1; height: 10 }
                    Repeater {
                        model: page.c.itinerary ? page.c.subtaskRows : []
                        delegate: Column {
                            id: step
                            objectName: "timelineRow" + index
                            readonly property color accent: modelData.inProgress ? SystemColors.systemBlue
                                                          : modelData.overdue ? SystemColors.systemRed
                                                          : SystemColors.secondaryLabel
                            width: parent ? parent.width : 300
                            Row {
                                objectName: "itineraryHeading"
                                visible: modelData.headingAbove
                                x: 16
                                height: 26
                                spacing: 5
                                KitIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 12
                                    height: 12
                                    name: "clock"
                                    weight: 2
                                    color: SystemColors.secondaryLabel
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "行程"
                                    font.pixelSize: 12
                                    color: SystemColors.secondaryLabel
                                }
                            }
                            Item {
                                width: parent.width
                                height: body.height + 12
                                // Left column: the day (another day only) above the time.
                                Column {
                                    visible: modelData.dated
                                    x: 4
                                    y: 6
                                    width: 74
                                    Text {
                                        objectName: "dateLabel"
                                        visible: text.length > 0
                                        width: parent.width
                                        horizontalAlignment: Text.AlignRight
                                        text: modelData.dateLabel
                                        font.pixelSize: 10
                                        color: SystemColors.secondaryLabel
                                    }
                                    Text {
                                        objectName: "timeLabel"
                                        width: parent.width
                                        horizontalAlignment: Text.AlignRight
                                        text: modelData.timeLabel
                                        font.pixelSize: 12
                                        // A span's two times shrink to stay inside the column.
                                        fontSizeMode: Text.HorizontalFit
                                        minimumPixelSize: 9
                                        font.weight: modelData.inProgress ? 600 : 400
                                        color: step.accent
                                    }
                                }
                                // Rail: the dot, and the line down to the next dated step.
                                Item {
                                    id: rail
                                    visible: modelData.dated
                                    x: 78
                                    width: 18
                                    height: parent.height
                                    Rectangle {
                                        id: dot
                                        objectName: "railDot"
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        y: 10
                                        width: 9
                                        height: 9
                                        radius: 4.5
                                        color: modelData.done ? SystemColors.systemGreen
                                             : modelData.inProgress ? SystemColors.systemBlue : SystemColors.separator
                                    }
                                    Rectangle {
                                        objectName: "railLine"
                                        visible: modelData.continues
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        y: dot.y + dot.height + 3
                                        width: 1.5
                                        height: parent.height - y + 7
                                        color: SystemColors.separator
                                    }
                                }
                                Rectangle {
                                    id: body
                                    objectName: "stepBody"
                                    x: rail.x + rail.width + 8
                                    width: parent.width - x - 12
                                    height: bodyColumn.implicitHeight + 12
                                    radius: 10
                                    color: modelData.inProgress || modelData.highlighted
                                           ? page.tint(SystemColors.systemBlue, 0.08) : "transparent"
                                    Column {
                                        id: bodyColumn
                                        objectName: "subtaskText"
                                        x: 8
                                        y: 6
                                        width: parent.width - 16 - 30
                                        spacing: 3
                                        Row {
                                            width: parent.width
                                            spacing: 6
                                            Text {
                                                objectName: "subtaskTitle"
                                                width: Math.min(implicitWidth, parent.width - (progressPill.visible ? progressPill.width + 6 : 0))
                                                text: modelData.title
                                                textFormat: Text.PlainText
                                                wrapMode: Text.Wrap
                                                font.pixelSize: 15
                                                font.weight: modelData.inProgress ? 600 : 400
                                                font.strikeout: modelData.done
                                                color: modelData.done ? SystemColors.secondaryLabel
                                                     : modelData.overdue ? SystemColors.systemRed : SystemColors.label
                                            }
                                            Rectangle {
                                                id: progressPill
                                                objectName: "inProgressPill"
                                                visible: modelData.inProgress
                                                width: pillLabel.implicitWidth + 12
                                                height: pillLabel.implicitHeight + 4
                                                radius: 6
                                                color: page.tint(SystemColors.systemBlue, 0.12)
                                                Text {
                                                    id: pillLabel
                                                    anchors.centerIn: parent
                                                    text: "进行中"
                                                    font.pixelSize: 11
                                                    color: SystemColors.systemBlue
                                                }
                                            }
                                        }
                                        Text {
                                            visible: modelData.description.length > 0
                                            width: parent.width
                                            text: modelData.description
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.pixelSize: 12
                                            color: SystemColors.secondaryLabel
                                        }
                                        Row {
                                            visible: modelData.location.length > 0
                                            spacing: 3
                                            KitIcon {
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: 11
                                                height: 11
                                                name: "location_fill"
                                                color: page.accent
                                            }
                                            Text {
                                                text: modelData.location
                                                textFormat: Text.PlainText
                                                font.pixelSize: 12
                                                color: page.accent
                                            }
                                        }
                                        Row {
                                            objectName: "reminderHint"
                                            visible: modelData.hint.length > 0
                                            spacing: 4
                                            KitIcon {
                                                objectName: "hintBell"
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: 12
                                                height: 12
                                                name: modelData.hintAhead ? "bell" : "bell_slash"
                                                weight: 1.8
                                                color: SystemColors.secondaryLabel
                                            }
                                            Text {
                                                objectName: "hintText"
                                                text: modelData.hint
                                                font.pixelSize: 11
                                                color: SystemColors.secondaryLabel
                                            }
                                        }
                                        TapHandler { onTapped: page.c.editSubtask(modelData.uid) }
                                    }
                                    StepCheck {
                                        objectName: "subtaskCheck"
                                        anchors.right: parent.right
                                        anchors.rightMargin: 2
                                        y: 2
                                        done: modelData.done
                                        tapAction: () => page.c.toggleSubtask(modelData.uid)
                                    }
                                }
                            }
                        }
                    }
                }
                Divider {}
                IconRow {
                    objectName: "addSubtaskRow"
                    icon: "plus"
                    iconColor: SystemColors.secondaryLabel
                    tapAction: () => page.c.addSubtask()
                    Text {
                        text: "添加子待办"
                        font.pixelSize: 16
                        color: SystemColors.secondaryLabel
                    }
                }
            }

            // ---- attachments ----
            Card {
                objectName: "attachmentSection"
                Repeater {
                    model: page.c.attachments
                    delegate: Item {
                        objectName: "attachmentRow" + index
                        width: parent ? parent.width : 300
                        height: attachmentRow.height + 0.5
                        Component {
                            id: thumbnailComponent
                            AttachmentThumbnail { path: modelData.thumbnail }
                        }
                        // A tap opens the file, a right click offers the actions.
                        ContextMenuRegion {
                            objectName: "attachmentTap"
                            anchors.fill: attachmentRow
                            tapAction: () => page.c.openAttachment(index)
                            longPressAction: () => page.c.attachmentActions(index)
                        }
                        IconRow {
                            id: attachmentRow
                            icon: "paperclip"
                            leading: modelData.thumbnail.length > 0 ? thumbnailComponent : null
                            Row {
                                width: parent.width - 30
                                spacing: 8
                                Text {
                                    objectName: "attachmentName"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, parent.width - (sizeText.visible ? sizeText.implicitWidth + 8 : 0))
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 15
                                    color: SystemColors.label
                                }
                                Text {
                                    id: sizeText
                                    visible: modelData.sizeText.length > 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.sizeText
                                    font.pixelSize: 12
                                    color: SystemColors.secondaryLabel
                                }
                            }
                            SmallClose {
                                objectName: "removeAttachment" + index
                                x: parent.width - width
                                y: -2
                                tapAction: () => page.c.removeAttachment(index)
                            }
                        }
                        Divider { y: attachmentRow.height }
                    }
                }
                IconRow {
                    objectName: "addAttachmentRow"
                    icon: "paperclip"
                    iconColor: SystemColors.secondaryLabel
                    // The picked files are being copied: a spinner in place of the clip.
                    leading: page.c.attachmentsBusy ? copySpinner : null
                    tapAction: () => page.c.pickAttachments()
                    Text {
                        text: "添加附件"
                        font.pixelSize: 16
                        color: SystemColors.secondaryLabel
                    }
                }
            }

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
            Card {
                objectName: "commentSection"
                IconRow {
                    objectName: "noComments"
                    visible: page.c.comments.length === 0
                    icon: "bubble"
                    iconColor: SystemColors.secondaryLabel
                    Text {
                        text: "还没有评论"
                        font.pixelSize: 16
                        color: SystemColors.secondaryLabel
                    }
                }
                Repeater {
                    model: page.c.comments
                    delegate: Item {
                        objectName: "commentRow" + index
                        width: parent ? parent.width : 300
                        height: commentRow.height + 0.5
                        IconRow {
                            id: commentRow
                            icon: "text_bubble"
                            Column {
                                width: parent.width - 30
                                spacing: 2
                                Text {
                                    objectName: "commentContent"
                                    width: parent.width
                                    text: modelData.content
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 15
                                    color: SystemColors.label
                                }
                                Text {
                                    objectName: "commentTime"
                                    text: modelData.timeText
                                    font.pixelSize: 12
                                    color: SystemColors.secondaryLabel
                                }
                            }
                            SmallClose {
                                objectName: "removeComment" + index
                                x: parent.width - width
                                y: -2
                                tapAction: () => page.c.removeComment(index)
                            }
                        }
                        Divider { y: commentRow.height }
                    }
                }
                IconRow {
                    objectName: "commentInputRow"
                    icon: "pencil"
                    iconColor: SystemColors.systemBlue
                    TextField {
                        id: commentInput
                        objectName: "commentInput"
                        width: parent.width - 34
                        placeholderText: "写下备注或评论"
                        placeholderTextColor: SystemColors.tertiaryLabel
                        font.pixelSize: 16
                        color: SystemColors.label
                        background: null
                        padding: 0
                        onAccepted: page.sendComment(commentInput)
                        onTextChanged: page.c.commentDraft = text
                        // A draft the page was given back (kept over a restart), or sent by the save.
                        Connections {
                            target: page.c
                            function onCommentDraftChanged() {
                                if (commentInput.text !== page.c.commentDraft)
                                    commentInput.text = page.c.commentDraft
                            }
                        }
                    }
                    Item {
                        objectName: "sendComment"
                        x: parent.width - width
                        y: (commentInput.height - height) / 2
                        width: 24
                        height: 24
                        KitIcon { anchors.fill: parent; name: "arrow_up_circle_fill"; color: SystemColors.systemBlue }
                        MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: page.sendComment(commentInput) }
                    }
                }
            }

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
