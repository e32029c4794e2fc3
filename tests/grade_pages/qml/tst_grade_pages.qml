import QtQuick
import QtTest
import QuickTestClock
import Miravet
import GradeTest

// The grade page and the weighted GPA page over a root navigator with the fixture student
// (GradeTestEnv), the press windows stepped through the manual timer source. PNG renders go to
// <build>/screens/grade_pages.
Item {
    id: root
    width: 600
    height: 900

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }

    StateTestCase {
        name: "GradePages"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
            GradeTestEnv.setUp("fixture")
            GradeTestEnv.useSteppedTimers()
        }
        function cleanup() {
            Navigator.popUntilFirst()
            SystemColors.dark = false
            DesignKit.animationsEnabled = true
            GradeTestEnv.tearDown()
        }

        function topPage(objectName, depth) {
            tryCompare(Navigator, "depth", depth)
            const page = Navigator.currentItem()
            compare(page.objectName, objectName)
            waitForRendering(page)
            return page
        }
        function openGrades() {
            GradePages.openGradeDetail()
            const page = topPage("gradeDetailPage", 2)
            verify(Navigator.isFullscreenDialog(page))
            return page
        }
        function card(page, index) {
            const c = findChild(page, "gradeCard" + index)
            verify(c !== null, "gradeCard" + index)
            return c
        }
        // A left press held for `holdMs` of stepped time, then the window's rest.
        function press(item, holdMs) {
            mousePress(item, item.width / 2, 20)
            GradeTestEnv.advance(holdMs)
            mouseRelease(item, item.width / 2, 20)
            GradeTestEnv.advance(500)
        }
        function rightClick(item) {
            mouseClick(item, item.width / 2, 20, Qt.RightButton)
            GradeTestEnv.advance(125)
        }
        function render(item, name) {
            const folder = GradeTestEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                item.Window.window.update()
                waitForRendering(item)
                grabImage(item).save(folder + "/" + name + (dark ? "_dark" : "") + ".png")
            }
            SystemColors.dark = false
        }

        function test_normalModeCardsOpenTheCourse() {
            const page = openGrades()
            compare(findChild(page, "weightedButton").visible, true)
            compare(findChild(page, "clearButton").visible, false)
            compare(findChild(page, "gradeChip0").caption, "24-25春夏")
            compare(findChild(page, "gradeChip0").value, "3.90/20.0")
            compare(findChild(page, "gradeChip0").selected, true)
            compare(findChild(page, "briefFigure1").value, "3.90")
            compare(findChild(page, "gradeCheckBox").visible, false)
            render(page, "grades")

            // A quick tap opens the course at the end of its 125 ms window, not before.
            const first = card(page, 0)
            mousePress(first, 40, 20)
            GradeTestEnv.advance(40)
            mouseRelease(first, 40, 20)
            compare(Navigator.depth, 2)
            GradeTestEnv.advance(85)
            topPage("courseDetailPage", 3)
            Navigator.pop()
            compare(first.pressScale, 1)

            // A 300 ms press only springs back.
            mousePress(first, 40, 20)
            GradeTestEnv.advance(300)
            compare(first.pressScale, 0.95)
            mouseRelease(first, 40, 20)
            GradeTestEnv.advance(500)
            compare(first.pressScale, 1)
            compare(Navigator.depth, 2)

            // A chip tap chooses the semester; a right click outside custom mode ticks nothing.
            mouseClick(findChild(page, "gradeChip1"), 20, 20)
            compare(page.controller.selectedIndex, 1)
            compare(findChild(page, "briefFigure0").value, "40.0")
            compare(findChild(page, "briefFigure1").value, "3.25")
            rightClick(findChild(page, "gradeChip2"))
            compare(page.controller.selectedIndex, 1)
            compare(page.controller.isSemesterAllSelected(2), false)
        }

        function test_customModeTicks() {
            const page = openGrades()
            mouseClick(findChild(page, "customButton"))
            compare(page.controller.customMode, true)
            compare(findChild(page, "weightedButton").visible, false)
            compare(findChild(page, "clearButton").visible, true)
            compare(findChild(page, "briefFigure0").caption, "已选学分")
            compare(findChild(page, "gradeChip0").value, "0 / 4")

            // A tap on the card body flips its tick when it is released and opens nothing.
            const first = card(page, 0)
            const id = first.gradeId
            press(first, 40)
            compare(Navigator.depth, 2)
            compare(first.ticked, true)
            compare(findChild(page, "gradeChip0").value, "1 / 4")
            GradeTestEnv.settle()
            compare(GradeTestEnv.storedSelection()[id], true)

            // The check box belongs to itself: one flip, no press on the card.
            const second = card(page, 1)
            const box = findChild(second, "gradeCheckBox")
            verify(box.visible)
            mousePress(box, 16, 16)
            compare(second.pressScale, 1)
            mouseRelease(box, 16, 16)
            GradeTestEnv.advance(500)
            compare(second.ticked, true)
            compare(Navigator.depth, 2)
            GradeTestEnv.settle()
            compare(GradeTestEnv.storedSelection()[second.gradeId], true)

            // A right click opens the course in custom mode too, and leaves the tick alone.
            rightClick(first)
            topPage("courseDetailPage", 3)
            Navigator.pop()
            compare(first.ticked, true)
            render(page, "grades_custom")

            // A chip's right click in custom mode: selects it, then ticks it all (or clears it).
            rightClick(findChild(page, "gradeChip2"))
            compare(page.controller.selectedIndex, 2)
            compare(page.controller.isSemesterAllSelected(2), true)
            compare(findChild(page, "gradeChip2").value, "1 / 1")
            rightClick(findChild(page, "gradeChip2"))
            compare(page.controller.isSemesterAllSelected(2), false)

            // "长按清空": a tap changes nothing, a right click clears every semester.
            const clear = findChild(page, "clearButton")
            mouseClick(clear)
            compare(findChild(page, "gradeChip0").value, "2 / 4")
            mouseClick(clear, clear.width / 2, clear.height / 2, Qt.RightButton)
            compare(findChild(page, "gradeChip0").value, "0 / 4")
            GradeTestEnv.settle()
            compare(Object.keys(GradeTestEnv.storedSelection()).length, 0)

            // Leaving custom mode: every card is highlighted again.
            mouseClick(findChild(page, "customButton"))
            compare(findChild(page, "weightedButton").visible, true)
            compare(card(page, 0).highlighted, true)
        }

        // A drag that starts on a card scrolls the list: the press is the list's, not a tap, so
        // nothing is ticked and nothing is saved; a press that stays put until released ticks.
        function test_dragStartingOnACardTicksNothing() {
            const page = openGrades()
            mouseClick(findChild(page, "customButton"))
            compare(page.controller.customMode, true)
            GradeTestEnv.settle()
            const before = JSON.stringify(GradeTestEnv.storedSelection())
            const list = findChild(page, "gradeList")
            const first = card(page, 0)
            let moved = false
            const watch = function() { moved = true }
            list.movementStarted.connect(watch)
            // Pointed at through the list, which stays put while the card moves with it.
            const at = first.mapToItem(list, first.width / 2, 20)
            for (const dy of [-120, 120]) {
                mousePress(list, at.x, at.y)
                compare(first.ticked, false)
                for (let step = 1; step <= 12; ++step)
                    mouseMove(list, at.x, at.y + dy * step / 12)
                mouseRelease(list, at.x, at.y + dy)
                GradeTestEnv.advance(500)
                tryCompare(list, "moving", false)
                compare(first.ticked, false)
                compare(Navigator.depth, 2)
                compare(findChild(page, "gradeChip0").value, "0 / 4")
            }
            list.movementStarted.disconnect(watch)
            verify(moved, "the drags scrolled the list")
            GradeTestEnv.settle()
            compare(JSON.stringify(GradeTestEnv.storedSelection()), before)
            compare(first.pressScale, 1)

            // The same card, tapped: ticked and saved.
            press(first, 40)
            compare(first.ticked, true)
            GradeTestEnv.settle()
            compare(GradeTestEnv.storedSelection()[first.gradeId], true)
        }

        function test_refreshDropsTheChosenSemester() {
            const page = openGrades()
            mouseClick(findChild(page, "gradeChip3"), 20, 20)
            compare(page.controller.selectedIndex, 3)
            GradeTestEnv.keepSemesters(2)
            compare(page.controller.selectedIndex, 0)
            compare(findChild(page, "gradeChip0").selected, true)
            compare(findChild(page, "gradeChip2"), null)
            compare(page.cards.length, 4)
            compare(findChild(page, "briefFigure1").value, "3.90")
            GradeTestEnv.keepSemesters(0)
            waitForRendering(page)
            compare(page.cards.length, 0)
            compare(findChild(page, "gradeChip0"), null)
            compare(findChild(page, "briefFigure0").value, "0.0")
        }

        function test_emptyFace() {
            GradeTestEnv.setStudent("none")
            const page = openGrades()
            compare(findChild(page, "gradeEmpty").visible, true)
            compare(findChild(page, "gradeList").visible, false)
            compare(findChild(page, "emptyTitle").text, "还没有成绩")
            compare(findChild(page, "customButton"), null)
            compare(findChild(page, "weightedButton"), null)
            render(page, "grades_empty")
            // Decided when built: grades that arrive later do not change the face.
            GradeTestEnv.setStudent("fixture")
            compare(findChild(page, "gradeEmpty").visible, true)
        }

        function test_weightedPage() {
            const grades = openGrades()
            mouseClick(findChild(grades, "weightedButton"))
            const page = topPage("weightedGpaPage", 3)
            verify(!Navigator.isFullscreenDialog(page))
            verify(findChild(page, "weightedGpaBrief") !== null)
            compare(findChild(page, "weightedGpa").value, "3.90")
            compare(findChild(page, "weightedCredits").value, "20.0")
            compare(findChild(page, "modeButton").text, "全选")
            compare(page.cards.length, 3)
            compare(findChild(page, "weightedCard0").grade.name, "大学物理")

            // Drag the 线性代数 slider to its right end: 1.2 exactly, +0.20.
            const linear = findChild(page, "weightedCard2")
            compare(linear.grade.name, "线性代数")
            const linearId = linear.grade.id
            const slider = findChild(linear, "weightSlider")
            mousePress(slider, slider.width / 2, slider.height / 2)
            mouseMove(slider, slider.width * 3 / 4, slider.height / 2, 0, Qt.LeftButton)
            mouseMove(slider, slider.width - 2, slider.height / 2, 0, Qt.LeftButton)
            mouseRelease(slider, slider.width - 2, slider.height / 2)
            compare(page.controller.getWeight(linear.grade.id), 1.2)
            compare(findChild(linear, "weightText").text, "1.2")
            compare(findChild(page, "weightedGpa").value, "4.10")
            render(page, "weighted_semester")

            mouseClick(findChild(page, "modeButton"))
            compare(findChild(page, "modeButton").text, "按学期")
            compare(findChild(page, "weightedPicker").visible, false)
            compare(page.cards.length, 6)
            render(page, "weighted_all")

            mouseClick(findChild(page, "resetButton"))
            compare(page.controller.getWeight(linearId), 1.0)
            GradeTestEnv.settle()
            compare(Object.keys(GradeTestEnv.storedWeights()).length, 0)

            // A new opening starts at the first semester, by semester.
            Navigator.pop()
            mouseClick(findChild(grades, "weightedButton"))
            const again = topPage("weightedGpaPage", 3)
            compare(again.controller.allGradesMode, false)
            compare(findChild(again, "modeButton").text, "全选")
            verify(again.controller !== page.controller)
        }
    }
}
