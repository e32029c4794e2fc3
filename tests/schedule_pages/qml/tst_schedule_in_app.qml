import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest
import ScheduleTest

// The timetable and the exam list as the demo student reaches them in the running app: from the
// academic tab's semester card, its two half-term cards and its exams column.
Item {
    id: root
    width: 1200
    height: 900

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "ScheduleInApp"
        when: windowShown

        property var app

        function init() {
            DesignKit.animationsEnabled = false
            OptionTestEnv.setUp()
            OptionTestEnv.signIn("3917253846", false)
            ScheduleTestEnv.giveDemoData()
        }
        function cleanup() {
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            app = null
            ScheduleTestEnv.tearDown()
            OptionTestEnv.tearDown()
        }
        function openTab() {
            DesktopNav.switchTo(3)
            app = createTemporaryObject(appComponent, root, { width: 1200, height: 900 })
            waitForRendering(app)
            const page = findChild(app, "tabPage3")
            verify(page !== null)
            tryVerify(function() { return page.controller !== null })
            tryVerify(function() { return page.semesterNames.length > 0 })
            return page
        }
        function topPage(objectName, depth) {
            tryCompare(Navigator, "depth", depth)
            const page = Navigator.currentItem()
            compare(page.objectName, objectName)
            waitForRendering(page)
            return page
        }
        function cardsOf(page, weekday) {
            const column = findChild(page, "dayColumn" + weekday)
            const list = []
            for (let i = 0; ; ++i) {
                const card = findChild(column, "sessionCard" + weekday + "_" + i)
                if (!card)
                    return list
                list.push(card)
            }
        }
        function named(cards, name) {
            return cards.filter(function(c) {
                return c.sessions.some(function(s) { return s.name === name })
            })
        }

        function test_halfTermsAndExamsFromTheSemesterCard() {
            const tab = openTab()
            const semesterCard = findChild(tab, "semesterCard")
            const firstHalf = findChild(semesterCard, "firstHalf")
            compare(firstHalf.caption, "春学期课时")
            mouseClick(firstHalf)
            let page = topPage("courseSchedulePage", 2)
            compare(page.firstOrSecondSemester, true)
            compare(page.semesterNames[page.semesterIndex], "2024-2025春夏")
            const thursday = named(cardsOf(page, 4), "C程序设计基础")
            compare(thursday.length, 1)
            compare(thursday[0].sessions.length, 1)
            compare(thursday[0].sessions[0].time, [1, 2, 3])
            compare(thursday[0].y, 0)
            fuzzyCompare(thursday[0].height, 3 * 560 / 13, 0.01)
            Navigator.pop()

            mouseClick(findChild(semesterCard, "secondHalf"))
            page = topPage("courseSchedulePage", 2)
            compare(page.firstOrSecondSemester, false)
            const friday = named(cardsOf(page, 5), "数据结构基础")
            compare(friday.length, 1)
            compare(friday[0].sessions[0].time, [6, 7])
            fuzzyCompare(friday[0].y, 5 * 560 / 13, 0.01)
            for (let d = 1; d <= 7; ++d)
                compare(named(cardsOf(page, d), "工程图学").length, 0)
            Navigator.pop()

            mouseClick(findChild(findChild(semesterCard, "semesterColumns"), "column2"))
            const exams = topPage("examListPage", 2)
            const first = findChild(exams, "examDay0")
            compare(findChild(first, "examDayTitle").title, "4月16日")
            compare(findChild(findChild(first, "examEntry0"), "examName").text, "大学物理（甲）Ⅱ（期中）")
        }
    }
}
