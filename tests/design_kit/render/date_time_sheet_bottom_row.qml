import QtQuick
import Miravet

// Gallery: the date-time sheet with the day pop-up of a day in the grid's bottom row, which opens
// above the day; its two entries make a card shorter than the largest, which sits against the day.
Item {
    id: gallery
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground }
    }
    function entries(y, m, d) {
        if (y !== 2025 || m !== 3)
            return []
        if (d === 31)
            return [{ kind: "period", periodType: 1, completed: false, title: "大学英语四级模拟考试（听力与阅读理解两部分）", time: "09:00 - 11:20" },
                    { kind: "task", periodType: -1, completed: false, title: "月度总结", time: "22:00" }]
        if (d === 12)
            return [{ kind: "period", periodType: 0, completed: false, title: "高等数学", time: "08:00 - 09:35" }]
        return []
    }
    Component {
        id: sheetComponent
        DateTimeSheetPopup {}
    }
    Timer {
        interval: 1
        running: true
        onTriggered: {
            const sheet = sheetComponent.createObject(gallery, {
                initialYear: 2025, initialMonth: 3, initialDay: 28, initialHour: 20, initialMinute: 5,
                eventsOfDay: gallery.entries })
            sheet.open()
            popupTimer.sheet = sheet
            popupTimer.start()
        }
    }
    Timer {
        id: popupTimer
        property var sheet: null
        interval: 40
        onTriggered: sheet.tapDay(2025, 3, 31)
    }
}
