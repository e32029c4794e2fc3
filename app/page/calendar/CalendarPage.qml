import QtQuick
import Miravet

// The calendar tab "日程": one of three faces under a header with the face's title and buttons.
// The calendar face is the month grid (folding to the focused week) over the selected day's
// cards; the schedule face is the semester timetable; the upcoming face the deck of the next
// seven days. The face follows the calendar controller's face key and view mode; everything
// shown is read from CalendarPageController, which registers the controllers when the page is
// built. The page keeps no state of its own but the switch ring's press.
Rectangle {
    id: page
    property string title: "日程"
    readonly property alias controller: ctl
    readonly property QtObject calendar: ctl.calendar

    // The schedule and upcoming faces; each is built with `controller` (the calendar
    // controller), `items` (the upcoming list) and `addTask` wired where it declares them.
    property Component scheduleFace: scheduleView
    property Component upcomingFace: upcomingView

    color: { SystemColors.dark; return SystemColors.pageBackground(false) }

    CalendarPageController { id: ctl }

    // ---- small parts ----

    // The ring over the header that switches between the upcoming and the calendar face.
    component SwitchRingButton: Item {
        id: ring
        property bool active: false
        property bool pressed: false
        signal tapped()
        readonly property color tone: active ? AppAccent.primary : SystemColors.secondaryLabel

        width: 44
        height: 44
        Rectangle {
            id: circle
            objectName: "ring"
            anchors.centerIn: parent
            width: 20
            height: 20
            radius: 10
            border.width: 1.6
            border.color: ring.tone
            color: ring.pressed ? AppAccent.soft(0.16) : "transparent"
            scale: ring.pressed ? 0.82 : 1
            Behavior on color { ColorAnimation { duration: 160 } }
            Behavior on scale { NumberAnimation { duration: 110; easing.type: Easing.OutQuad } }
            Rectangle {
                objectName: "ringDot"
                anchors.centerIn: parent
                width: 7
                height: 7
                radius: 3.5
                color: ring.tone
                scale: ring.active ? 1 : 0
                Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
            }
        }
        MouseArea {
            anchors.fill: parent
            onPressed: ring.pressed = true
            onReleased: ring.pressed = false
            onCanceled: ring.pressed = false
            // The tap rebuilds the face that holds this ring: after the event, not inside it.
            onClicked: Qt.callLater(ring.tapped)
        }
    }

    // A flat V pointing down, 22 × 5: the fold hint while the grid is folded.
    component FlatChevron: Canvas {
        id: chevron
        property color color: SystemColors.secondaryLabel
        width: 22
        height: 5
        onColorChanged: requestPaint()
        onPaint: {
            const c = getContext("2d")
            c.reset()
            c.lineWidth = 2
            c.lineCap = "round"
            c.lineJoin = "round"
            c.strokeStyle = chevron.color
            c.beginPath()
            c.moveTo(1, 1)
            c.lineTo(width / 2, height - 1)
            c.lineTo(width - 1, 1)
            c.stroke()
        }
    }

    component HeaderButton: Item {
        id: button
        property string icon
        property string label
        signal tapped()
        Accessible.role: Accessible.Button
        Accessible.name: label
        width: 36
        height: 36
        KitIcon {
            anchors.centerIn: parent
            width: 24
            height: 24
            name: button.icon
            color: SystemColors.systemBlue
        }
        MouseArea {
            anchors.fill: parent
            // A face change rebuilds the header that holds the button: after the event.
            onClicked: Qt.callLater(button.tapped)
        }
    }

    // ‹ or › beside the calendar face's title: the month (the week, folded) before or after the
    // shown one, as a swipe pages it. One Tab stop each; Return and Space press it.
    component PageArrow: Item {
        id: arrow
        property int step: 1
        readonly property bool weeks: page.calendar !== null && page.calendar.calendarFormat === 2
        function press() { page.calendar.shiftFocused(arrow.step) }
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: step < 0 ? (weeks ? "上一周" : "上个月") : (weeks ? "下一周" : "下个月")
        Keys.onPressed: event => {
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                    && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
                if (!event.isAutoRepeat)
                    arrow.press()
                event.accepted = true
            }
        }
        width: 28
        height: 36
        KitIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            name: arrow.step < 0 ? "chevron_back" : "chevron_forward"
            weight: 2.2
            color: SystemColors.systemBlue
        }
        // A tap handler, as the grid's days: it moves no focus, so the ring stays off for the mouse.
        TapHandler { onTapped: arrow.press() }
    }

    // ---- faces ----

    CardFlipSwitcher {
        id: switcher
        objectName: "faceSwitcher"
        anchors.fill: parent
        flipKey: page.calendar ? page.calendar.faceKey : "upcoming"
        face: page.calendar ? page.calendar.viewMode : 2
        flipDuration: 620
        backdropColor: SystemColors.tertiaryFill
        faceBuilder: Component {
            Item {
                id: faceView
                property var face: 2

                Item {
                    id: header
                    objectName: "header"
                    x: 16
                    width: parent.width - 32
                    height: 52

                    SubtitleRow {
                        id: titleRow
                        anchors.fill: parent
                        objectName: "headerTitle"
                        // The ring's room between the title and the buttons.
                        middleRoom: ring.visible ? ring.width + 8 : 0
                        title: {
                            if (!page.calendar)
                                return ""
                            if (faceView.face === 0) {
                                const d = page.calendar.focusedDay
                                return d.getFullYear() + " 年 " + (d.getMonth() + 1) + " 月"
                            }
                            if (faceView.face === 1)
                                return page.calendar.currentSemesterDisplayName
                            return "接下来"
                        }
                        besideTitle: faceView.face === 0 ? pageArrows : null
                        Component {
                            id: pageArrows
                            Row {
                                objectName: "pageArrows"
                                PageArrow { objectName: "previousPage"; step: -1 }
                                PageArrow { objectName: "nextPage"; step: 1 }
                            }
                        }
                        trailing: Component {
                            Row {
                                spacing: 4
                                HeaderButton {
                                    objectName: "addButton"
                                    visible: faceView.face === 0
                                    icon: "plus_circle"
                                    label: "Add"
                                    onTapped: ctl.addTask()
                                }
                                Text {
                                    objectName: "todayButton"
                                    visible: faceView.face === 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "今天"
                                    font.pixelSize: 18
                                    color: SystemColors.systemBlue
                                    leftPadding: 4
                                    rightPadding: 4
                                    Accessible.role: Accessible.Button
                                    Accessible.name: text
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: ctl.goToday()
                                    }
                                }
                                HeaderButton {
                                    objectName: "scheduleToggle"
                                    readonly property bool schedule: page.calendar ? page.calendar.isScheduleMode : false
                                    icon: schedule ? "chevron_back" : "list_bullet"
                                    label: schedule ? "返回" : "查看课表"
                                    onTapped: page.calendar.toggleViewMode()
                                }
                            }
                        }
                    }
                    // Centred over the row where the title and the buttons leave it room, else
                    // between them.
                    SwitchRingButton {
                        id: ring
                        objectName: "switchRing"
                        anchors.verticalCenter: parent.verticalCenter
                        x: Math.max(titleRow.titleEnd + 4,
                                    Math.min((parent.width - width) / 2, titleRow.trailingStart - 4 - width))
                        visible: faceView.face !== 1
                        active: faceView.face === 0
                        onTapped: page.calendar.toggleUpcoming()
                    }
                }

                Loader {
                    id: body
                    objectName: "faceBody"
                    anchors.top: header.bottom
                    anchors.bottom: parent.bottom
                    width: parent.width
                    sourceComponent: faceView.face === 0 ? calendarFace
                                   : faceView.face === 1 ? page.scheduleFace
                                                         : page.upcomingFace
                    onLoaded: {
                        for (const [name, value] of [["calendar", page.calendar], ["controller", page.calendar],
                                                     ["page", ctl]]) {
                            if (name in item)
                                item[name] = value
                        }
                        if ("items" in item)
                            item.items = Qt.binding(function() { return ctl.upcomingItems })
                        if ("addTask" in item)
                            item.addTask.connect(ctl.addTaskNow)
                    }
                }
            }
        }
    }

    // ---- the calendar face ----

    Component {
        id: calendarFace
        Item {
            id: face
            objectName: "calendarFace"

            ModSwipePager {
                id: pager
                objectName: "swipePager"
                x: 12
                width: parent.width - 24
                height: weekdays.height + foldable.height
                swipeDistance: 90
                flingDistance: 40
                flingVelocity: 900
                onStep: function(steps) { page.calendar.shiftFocused(steps) }

                Row {
                    id: weekdays
                    objectName: "weekdayHeader"
                    width: pager.width
                    height: 20
                    Repeater {
                        model: ["一", "二", "三", "四", "五", "六", "日"]
                        Text {
                            required property string modelData
                            width: weekdays.width / 7
                            height: 20
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: modelData
                            font.pixelSize: 12
                            color: SystemColors.secondaryLabel
                        }
                    }
                }
                FoldableCalendar {
                    id: foldable
                    objectName: "foldableCalendar"
                    y: weekdays.height
                    width: pager.width
                    controller: page.calendar
                    rowHeight: 48
                    CalendarGrid {
                        width: foldable.width
                        page: ctl
                    }
                }
            }

            // The fold hint: a tap toggles the fold, a vertical drag folds (up) or unfolds (down).
            // A Tab stop too, where Return and Space toggle it as a tap does.
            Item {
                id: foldHint
                objectName: "foldHint"
                anchors.top: pager.bottom
                anchors.topMargin: 5
                width: parent.width
                height: 34
                readonly property bool folded: page.calendar !== null && page.calendar.calendarFormat === 2

                activeFocusOnTab: true
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                            && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
                        if (!event.isAutoRepeat)
                            page.calendar.setCalendarFormat(foldHint.folded ? 0 : 2)
                        event.accepted = true
                    }
                }

                Rectangle {
                    objectName: "foldBar"
                    anchors.centerIn: parent
                    width: 28
                    height: 3
                    radius: 2
                    color: SystemColors.secondaryLabel
                    opacity: foldHint.folded ? 0 : 1
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 160 } }
                }
                FlatChevron {
                    objectName: "foldChevron"
                    anchors.centerIn: parent
                    opacity: foldHint.folded ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 160 } }
                }
                MouseArea {
                    id: foldHintArea
                    anchors.fill: parent
                    property real lastY: 0
                    property bool moved: false
                    // In the window's coordinates: the hint itself moves while the grid folds, so
                    // a finger held still over it would seem to move the other way.
                    function windowY(mouse) { return foldHintArea.mapToItem(null, mouse.x, mouse.y).y }
                    onPressed: function(mouse) { lastY = windowY(mouse); moved = false }
                    onPositionChanged: function(mouse) {
                        const y = windowY(mouse)
                        const dy = y - lastY
                        lastY = y
                        if (dy === 0)
                            return
                        moved = true
                        page.calendar.setCalendarFormat(dy < 0 ? 2 : 0)
                    }
                    onReleased: {
                        if (!moved)
                            page.calendar.setCalendarFormat(foldHint.folded ? 0 : 2)
                    }
                }
            }

            // The day header: the selected day's week name and its special-date chip.
            SubSubtitleRow {
                id: dayHeader
                objectName: "dayHeader"
                anchors.top: foldHint.bottom
                width: parent.width
                height: 32
                inset: 24
                title: ctl.dayTitle
                trailing: ctl.specialDate === "" ? null : chipComponent
            }
            Component {
                id: chipComponent
                Rectangle {
                    objectName: "specialDateChip"
                    implicitWidth: chipText.implicitWidth + 16
                    implicitHeight: chipText.implicitHeight + 8
                    radius: 10
                    color: "transparent"
                    border.width: 1
                    border.color: "#3FDE17"
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: ctl.specialDate
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#3FDE17"
                    }
                }
            }

            // The selected day's cards. Always draggable, short or empty, so a drag on it reaches
            // the fold gesture: its movements are relayed to the controller as scroll notices.
            ListView {
                id: dayList
                objectName: "dayList"
                anchors.top: dayHeader.bottom
                anchors.topMargin: 4
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.DragOverBounds
                model: ctl.dayCards
                property real lastOffset: 0

                function relay(kind, delta) {
                    const offset = contentY - originY
                    const notice = { kind: kind, vertical: true, byDrag: dragging, offset: offset }
                    if (delta !== undefined)
                        notice.delta = delta
                    ctl.relayScroll(notice)
                }
                onDraggingChanged: {
                    lastOffset = contentY - originY
                    if (dragging)
                        relay("start")
                }
                onContentYChanged: {
                    const offset = contentY - originY
                    const delta = offset - lastOffset
                    lastOffset = offset
                    if (delta === 0)
                        return
                    const end = Math.max(0, contentHeight - height)
                    relay(offset < 0 || offset > end ? "overscroll" : "update", delta)
                }
                onMovementEnded: relay("end")

                delegate: Item {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: "dayCard_" + index
                    width: dayList.width
                    height: card.height + 10

                    RoundRectangleCard {
                        id: card
                        x: 16
                        y: 5
                        width: parent.width - 32
                        height: implicitHeight
                        padding: 12
                        radius: 12
                        shadows: [{ color: Qt.rgba(0xF2 / 255, 0xF2 / 255, 0xF7 / 255, 1), x: 0, y: 6, blur: 12 }]
                        tapAction: function() { ctl.openCard(entry.index) }
                        child: Item {
                            implicitHeight: Math.max(column.implicitHeight, 22)
                            // Room for the check button, which lies over the card (the card's
                            // own tap area covers its content).
                            Item {
                                id: check
                                visible: entry.modelData.checkUid !== ""
                                width: visible ? 40 : 0
                                height: 40
                                anchors.verticalCenter: parent.verticalCenter
                                x: 8
                            }
                            Column {
                                id: column
                                anchors.left: check.right
                                anchors.leftMargin: check.visible ? 4 : 8
                                anchors.right: chevron.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Row {
                                    width: parent.width
                                    spacing: 8
                                    CustomDecoration {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 12
                                        height: 12
                                        shape: entry.modelData.markerShape
                                        color: entry.modelData.markerColor
                                    }
                                    Text {
                                        objectName: "cardTitle"
                                        width: parent.width - 20 - (flag.visible ? 22 : 0)
                                        text: entry.modelData.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.pixelSize: 18
                                        font.weight: Font.Bold
                                        color: SystemColors.label
                                    }
                                    KitIcon {
                                        id: flag
                                        objectName: "priorityFlag"
                                        visible: entry.modelData.flagColor.a > 0
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 14
                                        height: 14
                                        name: "flag"
                                        color: entry.modelData.flagColor
                                    }
                                }
                                Repeater {
                                    // Period cards: the time and place rows with their icons;
                                    // task cards: the grey lines.
                                    model: entry.modelData.kind === 0
                                           ? [{ icon: "clock", text: entry.modelData.timeLine, red: false },
                                              { icon: "location", text: entry.modelData.placeLine, red: false }]
                                           : [{ icon: "", text: entry.modelData.timeLine, red: entry.modelData.timeLineRed },
                                              { icon: "", text: entry.modelData.placeLine, red: false },
                                              { icon: "", text: entry.modelData.stepsLine, red: false }]
                                    delegate: Row {
                                        required property var modelData
                                        required property int index
                                        visible: modelData.text !== ""
                                        width: column.width
                                        spacing: 6
                                        KitIcon {
                                            visible: parent.modelData.icon !== ""
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 14
                                            height: 14
                                            name: parent.modelData.icon
                                            color: SystemColors.label
                                            opacity: 0.5
                                        }
                                        Text {
                                            objectName: "cardLine_" + parent.index
                                            width: parent.width - (parent.modelData.icon !== "" ? 20 : 0)
                                            text: parent.modelData.text
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            font.pixelSize: 14
                                            color: parent.modelData.red ? "#FF3B30"
                                                 : entry.modelData.kind === 0 ? SystemColors.label
                                                                              : SystemColors.secondaryLabel
                                            opacity: entry.modelData.kind === 0 ? 0.75 : 1
                                        }
                                    }
                                }
                            }
                            KitIcon {
                                id: chevron
                                visible: entry.modelData.kind === 0
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                width: visible ? 14 : 0
                                height: 14
                                name: "chevron_forward"
                                color: SystemColors.label
                                opacity: 0.5
                            }
                        }
                    }
                    Item {
                        objectName: "checkButton"
                        visible: entry.modelData.checkUid !== ""
                        x: card.x + card.padding + 8
                        y: card.y + (card.height - height) / 2
                        width: 40
                        height: 40
                        KitIcon {
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            name: entry.modelData.checked ? "check_circle_fill" : "circle"
                            color: entry.modelData.checked ? "#34C759" : SystemColors.tertiaryLabel
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: ctl.toggleTaskDone(entry.modelData.checkUid)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: scheduleView
        ScheduleView {}
    }
    Component {
        id: upcomingView
        UpcomingView {}
    }
}
