import QtQuick
import QtQuick.Controls
import Miravet

// The date-time sheet: the month of the focused day with ‹ and ›, the month grid with each
// day's entry dots, the hour and minute wheels (with `withTime`), "取消" and "确定". A tap on a
// day with entries opens the day pop-up over the window. "确定" answers {touched, year, month,
// day, hour, minute}; the caller keeps its own value exactly when nothing was touched.
SheetPopup {
    id: popup
    property int initialYear: 2025
    property int initialMonth: 1
    property int initialDay: 1
    property int initialHour: 0
    property int initialMinute: 0
    property bool withTime: true
    // A day's entries as rows {kind, periodType, completed, title, time}.
    property var eventsOfDay: function(y, m, d) { return DateTimeSheetKit.eventsOfDay(y, m, d) }

    // _selected
    property int selYear: initialYear
    property int selMonth: initialMonth
    property int selDay: initialDay
    property int hour: initialHour
    property int minute: initialMinute
    property bool touched: false
    // _focused (the shown month), kept within 2020-01 … 2035-12
    property int focusYear: Math.max(2020, Math.min(2035, initialYear))
    property int focusMonth: initialYear < 2020 ? 1 : initialYear > 2035 ? 12 : initialMonth

    readonly property color systemBlue: SystemColors.dark ? "#0a84ff" : "#007aff"
    readonly property color systemPink: SystemColors.dark ? "#ff375f" : "#ff2d55"

    function entryColor(e) {
        if (!e)
            return "#999999"
        if (e.kind === "period")
            return e.periodType === 0 ? systemBlue : e.periodType === 1 ? systemPink
                 : e.periodType === 2 ? SystemColors.systemOrange : "#999999"
        if (e.kind === "task")
            return e.completed ? SystemColors.systemGreen : SystemColors.systemOrange
        return "#999999"
    }
    function changeMonth(delta) {
        const m = DateTimeSheetKit.shiftedMonth(focusYear, focusMonth, delta)
        focusYear = m.year
        focusMonth = m.month
    }
    // The days the sheet offers, 2020-01-01 to 2035-12-31: the grid's greyed days before and
    // after them answer no tap, as the keys stop there.
    function offered(y, m, d) {
        const day = new Date(y, m - 1, d)
        return day >= new Date(2020, 0, 1) && day <= new Date(2035, 11, 31)
    }
    function tapDay(y, m, d) {
        if (!offered(y, m, d))
            return
        selYear = y; selMonth = m; selDay = d
        touched = true
        if (y !== focusYear || m !== focusMonth) {
            const f = DateTimeSheetKit.shiftedMonth(y, m, 0)
            focusYear = f.year; focusMonth = f.month
        }
        showDayEvents(y, m, d, eventsOfDay(y, m, d))
    }
    // The arrow keys and the paging keys on the grid: the selected day moves by `days` days or
    // `months` months (the day kept, or the month's last when it has fewer), within the days the
    // grid offers; the shown month follows it. No day pop-up opens.
    function moveSelection(days, months) {
        let d = new Date(selYear, selMonth - 1 + months, 1)
        const last = new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate()
        d.setDate(Math.min(selDay, last) + days)
        const first = new Date(2020, 0, 1)
        const end = new Date(2035, 11, 31)
        if (d < first)
            d = first
        if (d > end)
            d = end
        selYear = d.getFullYear(); selMonth = d.getMonth() + 1; selDay = d.getDate()
        touched = true
        focusYear = selYear; focusMonth = selMonth
    }
    function setHour(h) { hour = h; touched = true }
    function setMinute(m) { minute = m; touched = true }
    function result() {
        return { touched: touched, year: selYear, month: selMonth, day: selDay, hour: hour, minute: minute }
    }

    // The grid of the shown month starts at the Sunday on or before its first day.
    function gridStart() {
        const first = new Date(focusYear, focusMonth - 1, 1)
        return new Date(focusYear, focusMonth - 1, 1 - first.getDay())
    }
    function showDayEvents(y, m, d, entries) {
        dayPopup.close()
        if (!entries || entries.length === 0 || grid.width <= 0)
            return
        const area = grid.mapToItem(null, 0, 0)
        const start = new Date(y, m - 1, 1)
        start.setDate(1 - start.getDay())
        const index = Math.round((new Date(y, m - 1, d) - start) / 86400000)
        const cellW = grid.width / 7
        const cell = Qt.rect(area.x + (index % 7) * cellW, area.y + Math.floor(index / 7) * 42, cellW, 42)
        dayPopup.month = m
        dayPopup.day = d
        dayPopup.entries = entries
        dayPopup.cell = cell
        dayPopup.area = popup.host ? Qt.size(popup.host.width, popup.host.height) : Qt.size(0, 0)
        dayPopup.open()
    }

    onClosed: dayPopup.close()

    contentItem: Rectangle {
        objectName: "dateTimeSheet"
        implicitHeight: column.implicitHeight + 24
        color: SystemColors.systemBackground
        radius: 14
        transform: Translate { y: popup.slide }

        // In a window too short for the whole sheet it scrolls, so "取消" and "确定" stay in reach
        // (the keys scroll it to the control they focus, the mouse wheel as any list).
        Flickable {
            id: sheetScroll
            objectName: "dateTimeScroll"
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.implicitHeight + 24
            interactive: contentHeight > height
            clip: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 0

            Item {
                width: parent.width
                height: 44
                Text {
                    objectName: "monthTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: popup.focusYear + "年" + popup.focusMonth + "月"
                    font.pointSize: 17
                    font.weight: 600
                    color: SystemColors.label
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater {
                        model: [{ label: "‹", delta: -1, name: "previousMonth" }, { label: "›", delta: 1, name: "nextMonth" }]
                        delegate: Item {
                            objectName: modelData.name
                            width: 36
                            height: 36
                            Text {
                                anchors.centerIn: parent
                                text: modelData.label
                                font.pointSize: 20
                                color: SystemColors.secondaryLabel
                            }
                            TapHandler { onTapped: popup.changeMonth(modelData.delta) }
                        }
                    }
                }
            }

            Row {
                width: parent.width
                height: 26
                Repeater {
                    model: ["日", "一", "二", "三", "四", "五", "六"]
                    delegate: Text {
                        width: parent.width / 7
                        height: 26
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: modelData
                        font.pointSize: 13
                        color: SystemColors.secondaryLabel
                    }
                }
            }

            MonthGrid {
                id: grid
                objectName: "monthGrid"
                // One Tab stop: the arrows move the selected day a day or a week, Page Up and
                // Page Down a month, Return and Space show the day's entries as a tap does.
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    const steps = { [Qt.Key_Left]: [-1, 0], [Qt.Key_Right]: [1, 0], [Qt.Key_Up]: [-7, 0],
                                    [Qt.Key_Down]: [7, 0], [Qt.Key_PageUp]: [0, -1], [Qt.Key_PageDown]: [0, 1] }
                    const step = steps[event.key]
                    if (step && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
                        popup.moveSelection(step[0], step[1])
                        event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        popup.tapDay(popup.selYear, popup.selMonth, popup.selDay)
                        event.accepted = true
                    }
                }
                width: parent.width
                height: 6 * 42
                spacing: 0
                month: popup.focusMonth - 1
                year: popup.focusYear
                locale: Qt.locale("en_US")
                // A horizontal swipe moves to the previous or next month.
                DragHandler {
                    objectName: "monthSwipe"
                    target: null
                    xAxis.enabled: true
                    yAxis.enabled: false
                    onActiveChanged: {
                        if (active)
                            return
                        const dx = centroid.position.x - centroid.pressPosition.x
                        if (Math.abs(dx) >= 40)
                            popup.changeMonth(dx < 0 ? 1 : -1)
                    }
                }
                delegate: Item {
                    id: cell
                    required property var model
                    readonly property int y_: model.year
                    readonly property int m_: model.month + 1
                    readonly property int d_: model.day
                    readonly property bool inMonth: m_ === popup.focusMonth
                    readonly property bool selected: y_ === popup.selYear && m_ === popup.selMonth && d_ === popup.selDay
                    readonly property bool isToday: model.today
                    readonly property var entries: popup.eventsOfDay(y_, m_, d_) || []
                    objectName: "day_" + y_ + "_" + m_ + "_" + d_
                    implicitWidth: grid.width / 7
                    implicitHeight: 42

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 3
                        width: 30
                        height: 30
                        radius: 15
                        color: cell.selected ? popup.systemBlue : cell.isToday ? SystemColors.secondaryFill : "transparent"
                        Text {
                            anchors.centerIn: parent
                            text: cell.d_
                            font.pointSize: 15
                            font.weight: cell.selected || cell.isToday ? 600 : 400
                            color: cell.selected ? "white" : cell.isToday ? popup.systemBlue
                                 : cell.inMonth ? SystemColors.label : "#aeaeae"
                        }
                    }
                    Row {
                        objectName: "dots"
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 1
                        height: 8
                        visible: cell.entries.length > 0
                        Repeater {
                            model: cell.entries.slice(0, 4)
                            delegate: Item {
                                objectName: "dot"
                                width: 7
                                height: 8
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 5; height: 5; radius: 2.5
                                    color: popup.entryColor(modelData)
                                }
                            }
                        }
                        Text {
                            objectName: "more"
                            visible: cell.entries.length > 4
                            text: "+"
                            font.pointSize: 8
                            color: SystemColors.secondaryLabel
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    TapHandler { onTapped: popup.tapDay(cell.y_, cell.m_, cell.d_) }
                }
            }

            Item { width: 1; height: popup.withTime ? 4 : 0 }

            Row {
                visible: popup.withTime
                anchors.horizontalCenter: parent.horizontalCenter
                height: popup.withTime ? 110 : 0
                spacing: 4
                DateTimeWheel {
                    id: hourWheel
                    objectName: "hourWheel"
                    model: 24
                    wrap: false
                    currentIndex: popup.initialHour
                    onCurrentIndexChanged: if (currentIndex !== popup.hour) popup.setHour(currentIndex)
                }
                Text { text: "时"; font.pointSize: 15; color: SystemColors.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                DateTimeWheel {
                    id: minuteWheel
                    objectName: "minuteWheel"
                    model: 60
                    wrap: true
                    currentIndex: popup.initialMinute
                    onCurrentIndexChanged: if (currentIndex !== popup.minute) popup.setMinute(currentIndex)
                }
                Text { text: "分"; font.pointSize: 15; color: SystemColors.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
            }

            Item { width: 1; height: 12 }

            Row {
                width: parent.width
                spacing: 12
                Repeater {
                    model: [{ label: "取消", name: "sheetCancel", primary: false }, { label: "确定", name: "sheetConfirm", primary: true }]
                    delegate: Rectangle {
                        objectName: modelData.name
                        width: (parent.width - 12) / 2
                        height: 46
                        radius: 12
                        color: modelData.primary ? popup.systemBlue : SystemColors.secondaryFill
                        Text {
                            anchors.centerIn: parent
                            text: modelData.label
                            font.pointSize: 16
                            color: modelData.primary ? "white" : SystemColors.label
                        }
                        TapHandler {
                            onTapped: modelData.primary ? popup.finish(popup.result()) : popup.dismiss()
                        }
                    }
                }
            }
        }
        }
    }

    // The day pop-up: a window-wide tinted layer that closes it, and the card with the day's
    // entries. It is placed by its day's cell and its own height, which grows as its rows are
    // laid out.
    Popup {
        id: dayPopup
        objectName: "dayPopup"
        property int month: 1
        property int day: 1
        property var entries: []
        // The tapped day's cell and the window, both in window coordinates, as they were at the tap.
        property rect cell: Qt.rect(0, 0, 0, 0)
        property size area: Qt.size(0, 0)
        readonly property point at: DateTimeSheetKit.dayPopupPosition(cell, area, height)
        parent: Overlay.overlay
        x: at.x
        y: at.y
        width: 268
        // At most 220 px: the heading stays in view and the entries under it scroll.
        height: Math.min(220, dayList.y + dayColumn.height + 8)
        padding: 0
        modal: true
        dim: true
        // Takes the keys while open: Escape closes it alone, and the focus goes back to the grid.
        focus: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.06) }
        // A card on the system background with a soft shadow; dark appearance adds a hairline,
        // since a black shadow does not show there.
        background: Item {
            BoxShadow {
                y: 6
                width: parent.width
                height: parent.height
                blur: 18
                radius: 14
                color: Qt.rgba(0, 0, 0, 0.16)
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: SystemColors.systemBackground
                border.width: SystemColors.dark ? 1 : 0
                border.color: SystemColors.separator
            }
        }
        contentItem: Item {
            Text {
                id: dayHeading
                objectName: "dayHeading"
                x: 14
                y: 8
                text: dayPopup.month + " 月 " + dayPopup.day + " 日 · " + dayPopup.entries.length + " 项安排"
                font.pointSize: 13
                font.weight: 600
                color: SystemColors.secondaryLabel
                bottomPadding: 4
            }
            // The entries end 8 px above the card's edge, so a row cut off at the bottom is cut
            // inside the card, beside a scroll bar that stays shown while rows lie out of view.
            Flickable {
                id: dayList
                objectName: "dayList"
                y: dayHeading.y + dayHeading.height
                width: parent.width
                height: Math.max(0, parent.height - y - 8)
                contentWidth: width
                contentHeight: dayColumn.height
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    objectName: "dayScrollBar"
                    policy: dayList.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                Column {
                    id: dayColumn
                    objectName: "dayRows"
                    width: dayList.width
                    Repeater {
                        model: dayPopup.entries
                        delegate: Item {
                            objectName: "eventRow"
                            width: dayColumn.width
                            height: rowText.implicitHeight + 10
                            readonly property bool known: modelData && (modelData.kind === "period" || modelData.kind === "task")
                            Rectangle {
                                visible: parent.known
                                x: 14
                                y: 5 + 6
                                width: 7; height: 7; radius: 3.5
                                color: popup.entryColor(modelData)
                            }
                            Column {
                                id: rowText
                                visible: parent.known
                                x: 14 + 7 + 8
                                y: 5
                                width: parent.width - x - 14
                                Text {
                                    objectName: "eventTitle"
                                    width: parent.width
                                    text: modelData.kind === "task" && !modelData.title ? "(未命名待办)" : (modelData.title || "")
                                    textFormat: Text.PlainText
                                    font.pointSize: 14
                                    color: SystemColors.label
                                    maximumLineCount: 2
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "eventTime"
                                    text: modelData.kind === "task" ? "截止 " + modelData.time : (modelData.time || "")
                                    textFormat: Text.PlainText
                                    font.pointSize: 12
                                    color: SystemColors.secondaryLabel
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
