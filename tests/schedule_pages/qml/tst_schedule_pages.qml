import QtQuick
import QtTest
import QuickTestClock
import Miravet
import ScheduleTest

// The timetable page, its session cards and the exam list over a root navigator: the demo
// student's semester under several names, the dense week and the exam-week semester. PNG
// renders go to <build>/screens/schedule_pages.
Item {
    id: root
    width: 600
    height: 1200

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }

    StateTestCase {
        name: "SchedulePages"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
        }
        function cleanup() {
            Navigator.popUntilFirst()
            SystemColors.dark = false
            CourseCard.courseCardHideText = false
            DesignKit.animationsEnabled = true
            ScheduleTestEnv.tearDown()
        }

        function topPage(objectName, depth) {
            tryCompare(Navigator, "depth", depth)
            const page = Navigator.currentItem()
            compare(page.objectName, objectName)
            waitForRendering(page)
            return page
        }
        function openSchedule(name, firstHalf) {
            const depth = Navigator.depth
            SchedulePages.openCourseSchedule(name, firstHalf)
            return topPage("courseSchedulePage", depth + 1)
        }
        function openExams(name) {
            const depth = Navigator.depth
            SchedulePages.openExamList(name)
            return topPage("examListPage", depth + 1)
        }
        function render(item, name) {
            const folder = ScheduleTestEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                item.Window.window.update()
                waitForRendering(item)
                grabImage(item).save(folder + "/" + name + (dark ? "_dark" : "") + ".png")
            }
            SystemColors.dark = false
        }
        // The cards of one weekday column, in block order.
        function cards(page, weekday) {
            const column = findChild(page, "dayColumn" + weekday)
            const list = []
            for (let i = 0; ; ++i) {
                const card = findChild(column, "sessionCard" + weekday + "_" + i)
                if (!card)
                    return list
                list.push(card)
            }
        }
        function allCards(page) {
            let list = []
            for (let d = 1; d <= 7; ++d)
                list = list.concat(cards(page, d))
            return list
        }
        function names(card) {
            return card.sessions.map(function(s) { return s.name })
        }
        function colorText(c) {
            return c.toString()
        }

        // ---- timetable ----

        function test_demoHalves() {
            ScheduleTestEnv.setUpDemo(3)
            const page = openSchedule(ScheduleTestEnv.semesterNameAt(1), true)
            compare(page.semesterIndex, 1)
            compare(findChild(page, "semesterChip1").selected, true)
            const first = findChild(page, "firstHalf")
            const second = findChild(page, "secondHalf")
            compare(first.caption, "春学期课时")
            compare(second.caption, "夏学期课时")
            verify(/^\d+\.\d+节\/两周$/.test(first.value), first.value)
            compare(colorText(first.lightColor), "#e6ffe2")
            compare(colorText(first.darkColor), "#93fb38")
            compare(second.lightColor, SystemColors.secondaryFill)
            const thursday = cards(page, 4)
            const programming = thursday.filter(function(c) { return names(c).indexOf("C程序设计基础") >= 0 })
            compare(programming.length, 1)
            compare(names(programming[0]), ["C程序设计基础"])
            compare(programming[0].sessions[0].time, [1, 2, 3])
            compare(programming[0].y, 0)
            fuzzyCompare(programming[0].height, 3 * 560 / 13, 0.01)
            compare(findChild(programming[0], "sessionCardSubtitle").text, "东一教-101")
            const monday = cards(page, 1).map(function(c) { return names(c).join("+") })
            verify(monday.indexOf("工程图学") >= 0, monday.join(","))
            render(page, "schedule_demo_first_half")

            mouseClick(second)
            tryCompare(page, "firstOrSecondSemester", false)
            compare(colorText(second.lightColor), "#ffdaee")
            compare(colorText(second.darkColor), "#ff1945")
            compare(first.lightColor, SystemColors.secondaryFill)
            const friday = cards(page, 5).filter(function(c) { return names(c).indexOf("数据结构基础") >= 0 })
            compare(friday.length, 1)
            compare(friday[0].sessions[0].time, [6, 7])
            for (const card of allCards(page))
                compare(names(card).indexOf("工程图学"), -1)
            render(page, "schedule_demo_second_half")
        }

        // An autumn-winter semester's second half-term: the right card in blue, the left in the
        // fill colour.
        function test_autumnPair() {
            ScheduleTestEnv.setUpDemo(3)
            const page = openSchedule(ScheduleTestEnv.semesterNameAt(0), true)
            const first = findChild(page, "firstHalf")
            const second = findChild(page, "secondHalf")
            compare(first.caption, "秋学期课时")
            compare(colorText(first.lightColor), "#ffeae6")
            mouseClick(second)
            tryCompare(page, "firstOrSecondSemester", false)
            compare(second.caption, "冬学期课时")
            compare(colorText(second.lightColor), "#e2efff")
            compare(colorText(second.darkColor), "#00b7fb")
            compare(first.lightColor, SystemColors.secondaryFill)
            compare(first.darkColor, SystemColors.secondaryFill)
            render(findChild(page, "schedulePicker"), "schedule_picker_autumn_second_half")
        }

        function test_denseWeek() {
            ScheduleTestEnv.setUpDenseWeek()
            const page = openSchedule("2024-2025秋冬", true)
            // Monday: 1-2 one entry of two sessions, 3-5 two courses, 6-8 three, 9-11 one, 12-13.
            const monday = cards(page, 1)
            compare(monday.map(function(c) { return c.sessions.length }), [1, 2, 3, 1, 1])
            compare(findChild(monday[1], "sessionCardTitle").text.split("\n")[0], "冲突课程")
            compare(findChild(monday[2], "sessionCardTitle").maximumLineCount, 6)
            compare(findChild(monday[1], "sessionCardTitle").maximumLineCount, 4)
            compare(monday[3].sessions[0].time, [9, 10, 11])
            // Tuesday's evening block reaches past period 13 and is cut by the column.
            const tuesday = cards(page, 2)
            const evening = tuesday[tuesday.length - 1]
            compare(evening.sessions.length, 2)
            verify(evening.y + evening.height > 560)
            verify(findChild(page, "dayColumn2").clip)
            compare(evening.cardColor, CoursePalette.of(evening.sessions[0].id))
            render(page, "schedule_dense_week")
        }

        function test_rightClickHidesEveryCardsText() {
            ScheduleTestEnv.setUpDenseWeek()
            const page = openSchedule("2024-2025秋冬", true)
            const list = allCards(page)
            const before = list.map(function(c) { return [c.x, c.y, c.height, colorText(c.cardColor)].join(",") })
            const toggle = findChild(page, "hideTextSwitch")
            compare(toggle.checked, false)
            mouseClick(cards(page, 3)[0], 10, 10, Qt.RightButton)
            compare(CourseCard.courseCardHideText, true)
            compare(toggle.checked, true)
            for (let i = 0; i < list.length; ++i) {
                compare(findChild(list[i], "sessionCardTitle").text, "")
                compare(findChild(list[i], "sessionCardSubtitle").visible, false)
                compare([list[i].x, list[i].y, list[i].height, colorText(list[i].cardColor)].join(","), before[i])
            }
            compare(Navigator.depth, 2, "a right click opens nothing")
            render(page, "schedule_dense_week_hidden")
            mouseClick(toggle)
            compare(CourseCard.courseCardHideText, false)
            compare(findChild(cards(page, 1)[0], "sessionCardTitle").text, cards(page, 1)[0].sessions[0].name)
            ModalKit.clearRightClick()
        }

        function test_conflictChooser() {
            ScheduleTestEnv.setUpDenseWeek()
            const page = openSchedule("2024-2025秋冬", true)
            const conflict = cards(page, 1)[2]
            compare(conflict.sessions.length, 3)
            mouseClick(conflict, 10, 10)
            const chooser = findChild(page, "sessionChooser")
            verify(chooser !== null)
            compare(Navigator.depth, 2)
            compare(findChild(findChild(chooser, "chooserEntry1"), "chooserEntryName").text, conflict.sessions[1].name)
            render(page, "schedule_chooser")

            mouseClick(findChild(chooser, "chooserEntry1"))
            const detail = topPage("courseDetailPage", 3)
            compare(findChild(detail, "briefName").text, conflict.sessions[1].name)
            Navigator.pop()
            topPage("courseSchedulePage", 2)
            verify(findChild(page, "sessionChooser") !== null, "the chooser is still open under the detail page")
            verify(chooser.visible)

            mouseClick(findChild(chooser, "chooserBack"))
            tryVerify(function() { return findChild(page, "sessionChooser") === null })
            compare(Navigator.depth, 2)
        }

        // A 60 ms tap keeps the pressed look for the 125 ms window and opens the page once.
        function test_quickTapOpensOnce() {
            ScheduleTestEnv.setUpDemo(2)
            const page = openSchedule(ScheduleTestEnv.semesterNameAt(1), true)
            const card = cards(page, 4)[0]
            compare(card.sessions.length, 1)
            // The tap window's delay on a stepped clock: the press lasts 60 ms however busy the
            // machine is.
            ScheduleTestEnv.stepTimers()
            mousePress(card, 10, 10)
            compare(card.pressScale, 0.95)
            ScheduleTestEnv.advanceTimers(60)
            mouseRelease(card, 10, 10)
            compare(card.pressScale, 0.95, "the pressed look stays for the window")
            const detail = topPage("courseDetailPage", 3)
            compare(findChild(detail, "briefName").text, "C程序设计基础")
            ScheduleTestEnv.advanceTimers(65)
            tryCompare(card, "pressScale", 1)
            ScheduleTestEnv.advanceTimers(200)
            compare(Navigator.depth, 3)
        }

        function test_outOfRangePositionShowsNothing() {
            ScheduleTestEnv.setUpDemo(3)
            const unknown = openSchedule("2030-2031秋冬", true)
            compare(unknown.semesterIndex, -1)
            compare(allCards(unknown).length, 0)
            compare(findChild(unknown, "semesterChip0").selected, false)
            compare(findChild(unknown, "firstHalf").caption, "上半学期课时")
            Navigator.pop()

            const page = openSchedule(ScheduleTestEnv.semesterNameAt(2), true)
            verify(allCards(page).length > 0)
            ScheduleTestEnv.setSemesterCount(1)
            compare(page.semesterIndex, 2)
            compare(allCards(page).length, 0)
            compare(page.semesterNames.length, 3, "the chips stay as the page was built")
            verify(findChild(page, "semesterChip2") !== null)
            Navigator.pop()

            const exams = openExams("2030-2031秋冬")
            compare(exams.semesterIndex, -1)
            compare(exams.days.length, 0)
            verify(findChild(exams, "examDay0") === null)
        }

        function test_chipSwitchesSemesterAndPageReplacesController() {
            ScheduleTestEnv.setUpDemo(3)
            const first = openSchedule(ScheduleTestEnv.semesterNameAt(0), false)
            verify(ScheduleTestEnv.isRegisteredSchedule(first.controller))
            mouseClick(findChild(first, "semesterChip2"))
            compare(first.semesterIndex, 2)
            compare(first.firstOrSecondSemester, false)
            const second = openSchedule(ScheduleTestEnv.semesterNameAt(1), true)
            verify(ScheduleTestEnv.isRegisteredSchedule(second.controller))
            verify(first.controller !== second.controller)
            Navigator.pop()
            compare(first.semesterIndex, 2, "the page under keeps its own controller")
            verify(ScheduleTestEnv.isRegisteredSchedule(second.controller), "the timetable never removes its controller")
        }

        // ---- exam list ----

        function test_demoExams() {
            ScheduleTestEnv.setUpDemo(3)
            const page = openExams(ScheduleTestEnv.semesterNameAt(1))
            verify(ScheduleTestEnv.isRegisteredExamList(page.controller))
            const day = findChild(page, "examDay0")
            compare(findChild(day, "examDayTitle").title, "4月16日")
            const entry = findChild(day, "examEntry0")
            compare(findChild(entry, "examName").text, "大学物理（甲）Ⅱ（期中）")
            compare(findChild(entry, "examMark").radius, 6)
            const later = findChild(findChild(page, "examDay1"), "examEntry0")
            compare(findChild(later, "examMark").radius, 0)
            compare(findChild(findChild(page, "examDay2"), "examDayTitle").title, "6月18日")
            compare(findChild(findChild(findChild(page, "examDay2"), "examEntry0"), "examSeat").text, " 座位：未知")
            render(page, "exam_list_demo")
            Navigator.pop()
            tryVerify(function() { return !ScheduleTestEnv.examListRegistered() },
                      "the page removes its controller when it goes")
        }

        function test_examWeek() {
            ScheduleTestEnv.setUpExamWeek()
            const page = openExams("2024-2025秋冬")
            compare(page.days.length, 4)
            const first = findChild(page, "examDay0")
            compare(findChild(first, "examDayTitle").title, "考试周第2天")
            compare(findChild(findChild(first, "examEntry1"), "examName").text, "程序设计基础")
            compare(findChild(findChild(page, "examDay3"), "examDayTitle").title, "6月20日下午")
            render(page, "exam_list_exam_week")

            // No exams: the header and the picker only.
            mouseClick(findChild(page, "semesterChip2"))
            compare(page.semesterIndex, 2)
            compare(page.days.length, 0)
            verify(findChild(page, "examDay0") === null)
            render(page, "exam_list_empty")

            mouseClick(findChild(page, "semesterChip1"))
            compare(findChild(findChild(page, "examDay0"), "examDayTitle").title, "4月16日")
            const stored = ScheduleTestEnv.storedExamNames(1)
            compare(stored[0], "大学物理（甲）Ⅱ")
            compare(stored[stored.length - 1], "思想道德与法治")
        }

        function test_examListReplacesItsPredecessor() {
            ScheduleTestEnv.setUpExamWeek()
            const first = openExams("2024-2025秋冬")
            verify(ScheduleTestEnv.isRegisteredExamList(first.controller))
            const second = openExams("2024-2025春夏")
            verify(ScheduleTestEnv.isRegisteredExamList(second.controller))
            verify(first.controller !== second.controller)
            Navigator.pop()
            tryVerify(function() { return !ScheduleTestEnv.examListRegistered() })
            compare(first.days.length, 4, "the page under keeps its own controller")
        }
    }
}
