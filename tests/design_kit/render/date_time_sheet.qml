import QtQuick
import Miravet

// Gallery: the date-time sheet with entry dots on three days and the day pop-up of the busiest.
Item {
    id: gallery
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground }
    }
    function entries(y, m, d) {
        if (y !== 2025 || m !== 3)
            return []
        if (d === 12) {
            return [
                { kind: "period", periodType: 0, completed: false, title: "高等数学", time: "08:00 - 09:35" },
                { kind: "period", periodType: 1, completed: false, title: "线性代数期中考试", time: "10:00 - 12:00" },
                { kind: "period", periodType: 2, completed: false, title: "社团招新", time: "14:00 - 16:00" },
                { kind: "task", periodType: -1, completed: true, title: "提交实验报告", time: "18:00" },
                { kind: "task", periodType: -1, completed: false, title: "", time: "23:59" },
                { kind: "task", periodType: -1, completed: false, title: "预习第五章", time: "23:59" },
            ]
        }
        if (d === 4)
            return [{ kind: "task", periodType: -1, completed: false, title: "交电费", time: "12:00" }]
        if (d === 20)
            return [{ kind: "period", periodType: 0, completed: false, title: "大学物理", time: "13:30 - 15:05" },
                    { kind: "task", periodType: -1, completed: true, title: "借书", time: "17:00" }]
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
                initialYear: 2025, initialMonth: 3, initialDay: 4, initialHour: 9, initialMinute: 41,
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
        onTriggered: sheet.tapDay(2025, 3, 12)
    }
}
