import QtQuick
import QtQuick.Controls
import Miravet

// The new-task page: title, kind, description, place, assignee, the time card with its quick
// dates and summary, course, priority, the steps the draft has, tags and attachments; ✕, the AI
// button and the save button in the navigation bar. With a height factor it is a sheet anchored
// at the bottom (the page under it stays in sight behind the dimmed backdrop, and a tap there
// leaves it as Escape does, asking first about what was typed). Everything is read from the controller's working copy; every control
// goes to the controller. Task texts and file names come from outside: plain text.
Item {
    id: page
    objectName: "taskCreatePage"
    property TaskCreateController controller: TaskCreateController {}
    readonly property TaskCreateController c: controller
    readonly property bool asSheet: c.heightFactor > 0
    readonly property color background: { SystemColors.dark; return SystemColors.pageBackground(false) }

    StackView.onRemoved: c.dismissed()
    StackView.onActivated: revealBelow()
    onAsSheetChanged: revealBelow()

    // The stack hides the page under the top one; a sheet leaves it in sight.
    function revealBelow() {
        if (!asSheet || StackView.status !== StackView.Active || !StackView.view)
            return
        const below = StackView.view.get(StackView.index - 1, StackView.DontLoad)
        if (below)
            below.visible = true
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
        implicitHeight: Math.max(leadingSlot.height, slot.childrenRect.height) + 24
        Item {
            id: leadingSlot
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
            anchors.left: leadingSlot.right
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
    // A chip: a pill on the tertiary grouped background with a hairline border, text and an
    // optional chevron; the whole pill taps.
    component Chip: Rectangle {
        id: chip
        property string text
        property color textColor: SystemColors.label
        property bool chevron: false
        property var tapAction: null
        default property alias leadingContent: chipLead.data
        width: chipRow.implicitWidth + 24
        height: 34
        radius: 22
        color: SystemColors.tertiaryFill
        border.width: 0.5
        border.color: SystemColors.separator
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            Row {
                id: chipLead
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
            }
            Text {
                objectName: "chipText"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: chip.textColor
            }
            KitIcon {
                visible: chip.chevron
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                name: "chevron_forward"
                weight: 2.4
                color: chip.textColor
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: if (chip.tapAction) chip.tapAction()
        }
    }
    // One quick-date pill: the day's badge (or a calendar icon), 6 px, the label.
    component QuickDateChip: Rectangle {
        id: quick
        property string label
        property bool selected: false
        property int day: 0
        property var tapAction: null
        readonly property color tint: selected ? SystemColors.systemBlue : SystemColors.label
        width: quickRow.implicitWidth + 24
        height: 36
        radius: 20
        color: SystemColors.tertiaryFill
        border.width: selected ? 1 : 0.5
        border.color: selected ? SystemColors.systemBlue : SystemColors.separator
        Row {
            id: quickRow
            anchors.centerIn: parent
            spacing: 6
            Rectangle {
                objectName: "dateBadge"
                visible: quick.day > 0
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                radius: 5
                color: Qt.rgba(quick.tint.r, quick.tint.g, quick.tint.b, 0.15)
                Text {
                    anchors.centerIn: parent
                    text: quick.day
                    font.pixelSize: 12
                    font.weight: 600
                    color: quick.tint
                }
            }
            KitIcon {
                visible: quick.day <= 0
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                name: "calendar"
                weight: 1.8
                color: quick.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: quick.label
                font.pixelSize: 14
                color: quick.tint
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: if (quick.tapAction) quick.tapAction()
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

    // ---- the backdrop of the sheet form ----
    Rectangle {
        objectName: "sheetBackdrop"
        anchors.fill: parent
        visible: page.asSheet
        color: SystemColors.backdrop
        // A press on the backdrop leaves as Escape does: the door asks about what was typed.
        MouseArea {
            anchors.fill: parent
            onClicked: LeaveDoor.back()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        id: surface
        objectName: "surface"
        width: parent.width
        height: page.asSheet ? Math.round(parent.height * page.c.heightFactor) : parent.height
        anchors.bottom: parent.bottom
        radius: page.asSheet ? 18 : 0
        color: page.background
        clip: false
        // The sheet's bottom corners stay square.
        Rectangle {
            visible: page.asSheet
            anchors.bottom: parent.bottom
            width: parent.width
            height: 18
            color: page.background
        }
        MouseArea {
            anchors.fill: parent
            onWheel: wheel => wheel.accepted = false
        }

        // ---- navigation bar ----
        Item {
            id: navBar
            width: parent.width
            height: 52
            y: page.asSheet ? 6 : 0
            z: 2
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
                objectName: "pageTitle"
                anchors.centerIn: parent
                text: page.c.pageTitle
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: SystemColors.label
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                Item {
                    objectName: "aiButton"
                    Accessible.name: "AI 填写"
                    width: 30
                    height: 44
                    KitIcon { anchors.centerIn: parent; width: 22; height: 22; name: "sparkles"; weight: 1.8; color: SystemColors.systemBlue }
                    MouseArea { anchors.fill: parent; onClicked: page.c.runAiCompose() }
                }
                Item {
                    objectName: "saveButton"
                    readonly property bool active: page.c.canCreate
                    width: saveText.implicitWidth
                    height: 44
                    Text {
                        id: saveText
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.c.actionLabel
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: 600
                        color: parent.active ? SystemColors.systemBlue : SystemColors.quaternaryLabel
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        enabled: parent.active
                        onClicked: LeaveDoor.finish(page, () => page.c.saveAndExit())
                    }
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "scroller"
            anchors.top: navBar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                width: scroller.width
                spacing: 12
                topPadding: 4

                // ---- title ----
                TextArea {
                    objectName: "titleField"
                    x: 16
                    width: parent.width - 32
                    text: page.c.summary
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    placeholderText: "写下你的待办事项"
                    placeholderTextColor: SystemColors.tertiaryLabel
                    font.pixelSize: 28
                    font.weight: Font.Bold
                    color: SystemColors.label
                    background: null
                    leftPadding: 0
                    rightPadding: 0
                    onTextChanged: page.c.summary = text
                }

                Card {
                    objectName: "kindCard"
                    Item { width: 1; height: 12 }
                    TaskKindControl {
                        objectName: "kindControl"
                        x: 16
                        width: parent.width - 32
                        kind: page.c.kind
                        onKindPicked: k => page.c.changeKind(k)
                    }
                    Item { width: 1; height: 12 }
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

                Card {
                    IconRow {
                        icon: "person"
                        Chip {
                            objectName: "assigneeChip"
                            text: "执行"
                            tapAction: () => page.c.tapAssignee()
                            Rectangle {
                                width: 22
                                height: 22
                                radius: 11
                                color: SystemColors.systemBlue
                                Text {
                                    anchors.centerIn: parent
                                    text: "我"
                                    font.pixelSize: 12
                                    font.weight: 600
                                    color: "white"
                                }
                            }
                        }
                    }
                }

                // ---- time ----
                Card {
                    objectName: "timeCard"
                    visible: page.c.showsTimeCard
                    IconRow {
                        icon: "calendar"
                        Column {
                            width: parent.width
                            spacing: 8
                            Flickable {
                                width: parent.width
                                height: 36
                                contentWidth: chips.implicitWidth
                                flickableDirection: Flickable.HorizontalFlick
                                boundsBehavior: Flickable.StopAtBounds
                                clip: true
                                Row {
                                    id: chips
                                    spacing: 8
                                    QuickDateChip {
                                        objectName: "todayChip"
                                        label: "今天"
                                        day: page.c.todayDay
                                        selected: page.c.quickDate === 0
                                        tapAction: () => page.c.applyToday()
                                    }
                                    QuickDateChip {
                                        objectName: "tomorrowChip"
                                        label: "明天"
                                        day: page.c.tomorrowDay
                                        selected: page.c.quickDate === 1
                                        tapAction: () => page.c.applyTomorrow()
                                    }
                                    QuickDateChip {
                                        objectName: "otherDateChip"
                                        label: "其他日期"
                                        selected: page.c.quickDate === 2
                                        tapAction: () => page.c.showOtherDatePanel()
                                    }
                                }
                            }
                            Text {
                                objectName: "timeSummary"
                                width: parent.width
                                text: page.c.timeSummary
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: SystemColors.secondaryLabel
                            }
                        }
                    }
                }

                Card {
                    objectName: "courseCard"
                    visible: page.c.showsCourse
                    IconRow {
                        icon: "book"
                        Chip {
                            objectName: "courseChip"
                            text: "课程：" + page.c.courseLabel
                            textColor: page.c.courseSet ? SystemColors.systemBlue : SystemColors.secondaryLabel
                            chevron: true
                            tapAction: () => page.c.pickCourse()
                        }
                    }
                }

                Card {
                    IconRow {
                        icon: "flag"
                        Chip {
                            objectName: "priorityChip"
                            text: "优先级：" + page.c.priorityName
                            textColor: page.priorityColor(page.c.priority)
                            chevron: true
                            tapAction: () => page.c.pickPriority()
                        }
                    }
                }

                // ---- steps ----
                Card {
                    objectName: "subtaskCard"
                    visible: page.c.subtasks.length > 0
                    IconRow {
                        icon: "list_bullet"
                        Text {
                            text: "子待办"
                            font.pixelSize: 16
                            color: SystemColors.label
                        }
                        Text {
                            objectName: "subtaskCount"
                            x: parent.width - width
                            text: page.c.subtasks.length + " 步"
                            font.pixelSize: 14
                            color: SystemColors.secondaryLabel
                        }
                    }
                    Repeater {
                        model: page.c.subtasks
                        delegate: Column {
                            objectName: "subtaskRow" + index
                            width: parent ? parent.width : 300
                            Divider {}
                            Item {
                                width: parent.width
                                height: Math.max(44, stepText.implicitHeight + 20)
                                Item {
                                    objectName: "subtaskTime"
                                    x: 16
                                    width: 76
                                    height: parent.height
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - 4
                                        // A span shrinks to fit the column rather than breaking.
                                        fontSizeMode: Text.HorizontalFit
                                        minimumPixelSize: 10
                                        text: modelData.timeLabel.length > 0 ? modelData.timeLabel : "＋时间"
                                        font.pixelSize: 13
                                        font.weight: modelData.timeLabel.length > 0 ? 600 : 400
                                        color: modelData.timeLabel.length > 0 ? AppAccent.primary : SystemColors.secondaryLabel
                                    }
                                    MouseArea { anchors.fill: parent; onClicked: page.c.editSubtaskTime(index) }
                                }
                                Column {
                                    id: stepText
                                    x: 92
                                    width: parent.width - 92 - 44
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2
                                    Text {
                                        width: parent.width
                                        text: modelData.title.length > 0 ? modelData.title : "(未命名步骤)"
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 15
                                        color: modelData.title.length > 0 ? SystemColors.label : SystemColors.secondaryLabel
                                    }
                                    Text {
                                        visible: modelData.detail.length > 0
                                        width: parent.width
                                        text: modelData.detail
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: 12
                                        color: SystemColors.secondaryLabel
                                    }
                                }
                                SmallClose {
                                    objectName: "removeSubtask" + index
                                    anchors.right: parent.right
                                    anchors.rightMargin: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    tapAction: () => page.c.removeSubtask(index)
                                }
                            }
                        }
                    }
                }

                // ---- tags ----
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
                                        objectName: "removeTag" + index
                                        anchors.right: parent.right
                                        width: 26
                                        height: parent.height
                                        KitIcon { anchors.centerIn: parent; width: 9; height: 9; name: "xmark"; weight: 3; color: SystemColors.secondaryLabel }
                                        MouseArea { anchors.fill: parent; onClicked: page.c.removeTag(modelData) }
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

                // ---- attachments ----
                Card {
                    objectName: "attachmentCard"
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

                Item { width: 1; height: 28 }
            }
        }
    }
}
