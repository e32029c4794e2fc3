import QtQuick
import QtTest
import QuickTestClock
import Miravet

// The date-time sheet in a 420 × 760 window: the result rules, the month arrows, the entry dots
// and the day pop-up (shown whole, wherever its day lies), and the pop-up's placement as a table.
Item {
    id: root
    width: 420
    height: 760

    Component {
        id: sheetComponent
        DateTimeSheetPopup {}
    }

    function sixEntries(y, m, d) {
        if (y !== 2025 || m !== 3 || d !== 12)
            return []
        const out = []
        for (let i = 0; i < 5; ++i)
            out.push({ kind: "period", periodType: i % 3, completed: false, title: "课程 " + i, time: "0" + (8 + i) + ":00" })
        out.push({ kind: "task", periodType: -1, completed: false, title: "", time: "23:59" })
        return out
    }

    // So many entries on these days of March 2025: the 12th lies in the grid's third row, the
    // 31st in its last.
    property var entryCounts: ({})
    function countedEntries(y, m, d) {
        const n = y === 2025 && m === 3 ? (entryCounts[d] || 0) : 0
        const out = []
        for (let i = 0; i < n; ++i)
            out.push({ kind: "period", periodType: i % 3, completed: false, title: "课程 " + i, time: "0" + (8 + i) + ":00" })
        return out
    }

    StateTestCase {
        name: "DateTimeSheet"
        when: windowShown

        property var sheet: null

        function init() {
            DesignKit.animationsEnabled = false
        }
        function cleanup() {
            if (sheet) {
                sheet.close()
                sheet = null
            }
        }
        function openSheet(props) {
            sheet = createTemporaryObject(sheetComponent, root, props)
            sheet.parent = root
            sheet.open()
            tryCompare(sheet, "opened", true)
            return sheet
        }
        function part(name) {
            const found = findChild(sheet.contentItem, name)
            verify(found !== null, name)
            return found
        }
        function tapDay(y, m, d) {
            const cell = part("day_" + y + "_" + m + "_" + d)
            const g = part("monthGrid")
            waitForItemPolished(g.contentItem)
            mouseClick(cell, cell.width / 2, 10)
        }

        function test_wheels() {
            openSheet({ initialYear: 2025, initialMonth: 3, initialDay: 4, initialHour: 23, initialMinute: 59 })
            verify(part("minuteWheel").wrap)
            verify(!part("hourWheel").wrap)
            compare(part("hourWheel").count, 24)
            compare(part("minuteWheel").count, 60)
        }

        function test_previousMonthFromJanuary() {
            openSheet({ initialYear: 2025, initialMonth: 1, initialDay: 15, initialHour: 8, initialMinute: 0 })
            compare(part("monthTitle").text, "2025年1月")
            mouseClick(part("previousMonth"))
            compare(part("monthTitle").text, "2024年12月")
            const a = sheet.result()
            compare([a.touched, a.year, a.month, a.day], [false, 2025, 1, 15])
        }

        function test_monthsStayWithinTheGridRange_data() {
            return [
                { tag: "before 2020", year: 2020, month: 1, delta: -1, title: "2020年1月" },
                { tag: "after 2035", year: 2035, month: 12, delta: 1, title: "2035年12月" },
                { tag: "initial outside", year: 2040, month: 5, delta: 0, title: "2035年12月" },
            ]
        }
        function test_monthsStayWithinTheGridRange(data) {
            openSheet({ initialYear: data.year, initialMonth: data.month, initialDay: 1 })
            if (data.delta < 0)
                mouseClick(part("previousMonth"))
            if (data.delta > 0)
                mouseClick(part("nextMonth"))
            compare(part("monthTitle").text, data.title)
        }

        function test_tapDayThenWheelHour() {
            openSheet({ initialYear: 2025, initialMonth: 3, initialDay: 4, initialHour: 9, initialMinute: 41 })
            tapDay(2025, 3, 10)
            let a = sheet.result()
            compare([a.touched, a.year, a.month, a.day, a.hour, a.minute], [true, 2025, 3, 10, 9, 41])
            part("hourWheel").currentIndex = 18
            a = sheet.result()
            compare([a.day, a.hour, a.minute], [10, 18, 41])
        }

        function test_dotsAndDayPopup() {
            openSheet({ initialYear: 2025, initialMonth: 3, initialDay: 4, eventsOfDay: root.sixEntries })
            const cell = part("day_2025_3_12")
            const dots = findChild(cell, "dots")
            let count = 0
            for (let i = 0; i < dots.children.length; ++i)
                if (dots.children[i].objectName === "dot")
                    ++count
            compare(count, 4)
            verify(findChild(cell, "more").visible)
            tapDay(2025, 3, 12)
            const day = findChild(sheet, "dayPopup")
            tryCompare(day, "opened", true)
            compare(findChild(day.contentItem, "dayHeading").text, "3 月 12 日 · 6 项安排")
        }

        function windowRect(item) {
            const at = item.mapToItem(null, 0, 0)
            return Qt.rect(at.x, at.y, item.width, item.height)
        }
        // The day pop-up shown whole: inside the window, above everything of the sheet, its heading
        // kept in view, its entries all reachable (by the scroll bar it shows when they do not
        // fit), and its card against the tapped day, below it or, low in the window, above it.
        function test_dayPopupWhole_data() {
            return [
                { tag: "six entries below the day", day: 12, count: 6, below: true, fits: false },
                { tag: "six entries in the bottom row", day: 31, count: 6, below: false, fits: false },
                { tag: "two entries in the bottom row", day: 31, count: 2, below: false, fits: true },
                { tag: "one entry fits below the bottom row", day: 31, count: 1, below: true, fits: true },
            ]
        }
        function test_dayPopupWhole(data) {
            root.entryCounts = { [data.day]: data.count }
            openSheet({ initialYear: 2025, initialMonth: 3, initialDay: 4, initialHour: 9, initialMinute: 41,
                        eventsOfDay: root.countedEntries })
            tapDay(2025, 3, data.day)
            const day = findChild(sheet, "dayPopup")
            tryCompare(day, "opened", true)
            const list = findChild(day.contentItem, "dayList")
            verify(list !== null, "dayList")
            const rows = findChild(list, "dayRows")
            waitForItemPolished(rows)
            const card = windowRect(day.contentItem)
            const cell = windowRect(part("day_2025_3_" + data.day))

            verify(card.x >= 0 && card.y >= 0 && card.x + card.width <= root.width && card.y + card.height <= root.height,
                   "the card lies inside the window")
            if (data.below)
                compare(card.y, cell.y + cell.height + 6)
            else
                compare(card.y + card.height, cell.y - 6)
            // Nothing of the sheet lies over the card: not its middle, nor where it covers a wheel.
            const overlay = day.parent
            const popupItem = day.contentItem.parent
            const probes = [Qt.point(card.x + card.width / 2, card.y + card.height / 2)]
            for (const name of ["hourWheel", "minuteWheel"]) {
                const w = windowRect(part(name))
                const left = Math.max(w.x, card.x), right = Math.min(w.x + w.width, card.x + card.width)
                const top = Math.max(w.y, card.y), bottom = Math.min(w.y + w.height, card.y + card.height)
                if (left < right && top < bottom)
                    probes.push(Qt.point((left + right) / 2, (top + bottom) / 2))
            }
            compare(probes.length > 1, data.below, "the card lies over the wheels")
            for (const p of probes)
                verify(overlay.childAt(p.x, p.y) === popupItem, "the pop-up is on top at " + p.x + "," + p.y)

            const heading = findChild(day.contentItem, "dayHeading")
            const bar = findChild(list, "dayScrollBar")
            verify(bar !== null, "dayScrollBar")
            const fits = data.fits
            compare(bar.visible, !fits, "a scroll bar shows that the list scrolls")
            if (!fits) {
                // The handle dragged to the end of its track shows the last entry whole.
                const handle = bar.contentItem
                mouseDrag(bar, bar.width / 2, handle.y + handle.height / 2, 0, bar.height)
                tryCompare(list, "atYEnd", true)
            }
            const eventRows = []
            for (let i = 0; i < rows.children.length; ++i)
                if (rows.children[i].objectName === "eventRow")
                    eventRows.push(rows.children[i])
            compare(eventRows.length, data.count)
            const last = eventRows[eventRows.length - 1].mapToItem(list, 0, 0)
            verify(last.y >= 0 && last.y + eventRows[eventRows.length - 1].height <= list.height, "the last entry is in view")
            const head = heading.mapToItem(day.contentItem, 0, 0)
            const listTop = list.mapToItem(day.contentItem, 0, 0).y
            verify(head.y >= 0 && head.y + heading.height <= listTop, "the heading stays above the entries")
            // The card ends 8 px under the list, which ends with its last entry when all fit.
            compare(listTop + list.height + 8, card.height)
            if (fits)
                compare(list.height, rows.height)
        }

        function test_swipeChangesTheMonth() {
            openSheet({ initialYear: 2025, initialMonth: 1, initialDay: 15 })
            const g = part("monthGrid")
            waitForItemPolished(g.contentItem)
            mouseDrag(g, g.width * 0.8, g.height / 2, -g.width / 2, 0)
            compare(part("monthTitle").text, "2025年2月")
            mouseDrag(g, g.width * 0.2, g.height / 2, g.width / 2, 0)
            mouseDrag(g, g.width * 0.2, g.height / 2, g.width / 2, 0)
            compare(part("monthTitle").text, "2024年12月")
            compare(sheet.result().touched, false)
        }

        function test_noEntriesNoPopup() {
            openSheet({ initialYear: 2025, initialMonth: 3, initialDay: 4, eventsOfDay: root.sixEntries })
            tapDay(2025, 3, 13)
            compare(findChild(sheet, "dayPopup").visible, false)
        }

        function test_popupPlacement_data() {
            return [
                { tag: "centred below", cell: Qt.rect(200, 300, 60, 42), win: Qt.size(800, 700), x: 96, y: 348 },
                { tag: "near the left edge", cell: Qt.rect(0, 300, 60, 42), win: Qt.size(800, 700), x: 12, y: 348 },
                { tag: "near the right edge", cell: Qt.rect(760, 300, 40, 42), win: Qt.size(800, 700), x: 520, y: 348 },
                { tag: "bottom row opens upwards", cell: Qt.rect(200, 500, 60, 42), win: Qt.size(800, 700), x: 96, y: 274 },
                { tag: "upwards but not above 60", cell: Qt.rect(200, 200, 60, 42), win: Qt.size(800, 400), x: 96, y: 60 },
                { tag: "window under 292 px", cell: Qt.rect(100, 100, 40, 42), win: Qt.size(280, 700), x: 12, y: 148 },
                { tag: "a short card upwards sits above the day", cell: Qt.rect(200, 500, 60, 42), win: Qt.size(800, 700), h: 100, x: 96, y: 394 },
                { tag: "a short card that fits below opens below", cell: Qt.rect(200, 400, 60, 42), win: Qt.size(800, 700), h: 100, x: 96, y: 448 },
                { tag: "a card taller than 220 counts as 220", cell: Qt.rect(200, 500, 60, 42), win: Qt.size(800, 700), h: 400, x: 96, y: 274 },
            ]
        }
        function test_popupPlacement(data) {
            const at = data.h === undefined ? DateTimeSheetKit.dayPopupPosition(data.cell, data.win)
                                             : DateTimeSheetKit.dayPopupPosition(data.cell, data.win, data.h)
            compare(at.x, data.x)
            compare(at.y, data.y)
        }
    }
}
