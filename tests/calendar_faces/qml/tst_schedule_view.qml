import QtQuick
import QtTest
import QuickTestClock
import Miravet
import CalendarFacesTest

// The schedule face on a manual clock over a root navigator: the half the day falls in, the
// notice before a semester, no semester, the blocks of a column, the grid's height clamp and
// the scrolling; with the renders of the demo semester's first half, the dense week, the notice
// and no semester (<build>/screens/calendar_faces), 920 px wide.
Item {
    id: root
    width: 920
    height: 900

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: { SystemColors.dark; return SystemColors.pageBackground(false) } }
    }

    Component {
        id: scheduleComponent
        ScheduleView {}
    }

    StateTestCase {
        name: "ScheduleView"
        when: windowShown
        property var view: null

        function init() {
            DesignKit.animationsEnabled = false
        }
        function cleanup() {
            if (view)
                view.destroy()
            view = null
            Navigator.popUntilFirst()
            SystemColors.dark = false
            CourseCard.courseCardHideText = false
            DesignKit.animationsEnabled = true
            CalendarFacesEnv.tearDown()
        }

        function make(height) {
            view = scheduleComponent.createObject(Navigator.currentItem(), {
                width: 920, height: height, controller: CalendarFacesEnv.controller()
            })
            verify(view)
            waitForRendering(view)
            return view
        }
        function render(name) {
            const folder = CalendarFacesEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                view.Window.window.update()
                waitForRendering(view)
                grabImage(view).save(folder + "/" + name + (dark ? "_dark" : "_light") + ".png")
            }
            SystemColors.dark = false
        }
        function cards(weekday) {
            const column = findChild(view, "scheduleDay" + weekday)
            const list = []
            for (let i = 0; ; ++i) {
                const card = findChild(column, "scheduleCard" + weekday + "_" + i)
                if (!card)
                    return list
                list.push(card)
            }
        }
        function allCards() {
            let list = []
            for (let d = 1; d <= 7; ++d)
                list = list.concat(cards(d))
            return list
        }
        function names() {
            return allCards().map(function(c) { return c.sessions.map(function(s) { return s.name }).join("+") }).sort()
        }

        function test_halvesByTheDayAndTheBlocksOfEachColumn() {
            CalendarFacesEnv.setUp("demo")
            CalendarFacesEnv.setDay(55)
            make(900)
            compare(view.face.state, "running")
            compare(view.face.firstHalf, true)
            compare(findChild(view, "scheduleNotice").visible, false)
            compare(findChild(view, "scheduleEmpty").visible, false)
            const firstHalf = names()
            verify(firstHalf.length > 0)
            // Every card covers exactly the rows of its block in its own column.
            const rows = view.gridHeight / 13
            for (let d = 1; d <= 7; ++d) {
                const column = findChild(view, "scheduleDay" + d)
                compare(column.height, view.gridHeight)
                const model = view.face.week[d]
                const shown = cards(d)
                compare(shown.length, model.length)
                for (let i = 0; i < shown.length; ++i) {
                    fuzzyCompare(shown[i].y, (model[i].first - 1) * rows, 0.001)
                    fuzzyCompare(shown[i].height, (model[i].last - model[i].first + 1) * rows, 0.001)
                }
            }
            render("schedule_demo_first_half")

            // The day after: the second half, at the page's next rebuild.
            CalendarFacesEnv.setDay(56)
            view.rebuild()
            compare(view.face.firstHalf, false)
            verify(names().join() !== firstHalf.join(), names().join())
        }

        function test_noticeBeforeTheSemesterAndNothingAfterIt() {
            CalendarFacesEnv.setUp("demo")
            CalendarFacesEnv.setDay(-6)
            make(900)
            compare(view.face.state, "before")
            compare(view.face.firstHalf, true)
            const notice = findChild(view, "scheduleNotice")
            compare(notice.visible, true)
            verify(/^新学期 \d+ 月 \d+ 日开始，下面是它的课表$/.test(notice.text), notice.text)
            compare(notice.color, SystemColors.systemOrange)
            // The grid fills the rest of the area.
            fuzzyCompare(findChild(view, "scheduleGrid").height, view.gridHeight - notice.height, 0.001)
            verify(allCards().length > 0)
            render("schedule_before_semester")

            CalendarFacesEnv.setDay(400)
            view.rebuild()
            compare(view.face.state, "none")
            compare(findChild(view, "scheduleEmpty").visible, true)
            compare(findChild(view, "scheduleEmpty").text, "当前不在学期内")
            compare(findChild(view, "scheduleGrid").visible, false)
            compare(allCards().length, 0)
            render("schedule_no_semester")
        }

        function test_denseWeekCutsTheLateBlockAtTheColumnsBottom() {
            CalendarFacesEnv.setUp("dense")
            CalendarFacesEnv.setDay(3)
            make(900)
            const tuesday = cards(2)
            const late = tuesday.filter(function(c) { return c.y + c.height > view.gridHeight + 0.5 })
            compare(late.length, 1)
            compare(late[0].sessions.length, 2)
            compare(findChild(view, "scheduleDay2").clip, true)
            const conflicts = allCards().filter(function(c) { return c.sessions.length > 1 })
            verify(conflicts.length >= 14, conflicts.length)
            render("schedule_dense_week")

            // A right click on a card hides the texts of every card.
            mouseClick(tuesday[0], 10, 10, Qt.RightButton)
            tryCompare(CourseCard, "courseCardHideText", true)
            compare(findChild(cards(5)[0], "sessionCardTitle").text, "")
        }

        function test_gridHeightIsClampedAndTheFaceScrollsWhenItMust() {
            CalendarFacesEnv.setUp("demo")
            CalendarFacesEnv.setDay(10)
            make(400)
            compare(view.gridHeight, 380)
            compare(findChild(view, "scheduleGridArea").height, 380)
            const flick = findChild(view, "scheduleFlick")
            verify(flick.contentHeight > flick.height)
            compare(flick.interactive, true)
            view.destroy()

            make(1400)
            compare(view.gridHeight, 900)
            compare(findChild(view, "scheduleFlick").interactive, false)
            view.destroy()

            make(700)
            compare(view.gridHeight, 612)
            compare(findChild(view, "scheduleDay1").height, 612)
        }
    }
}
