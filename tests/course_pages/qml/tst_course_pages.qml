import QtQuick
import QtTest
import QuickTestClock
import Miravet
import CourseTest

// The course list, the course detail page and the course search over a root navigator, with
// the demo student's semester copied under several names. PNG renders go to
// <build>/screens/course_pages.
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
        name: "CoursePages"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
            CourseTestEnv.setUp(3)
        }
        function cleanup() {
            Navigator.popUntilFirst()
            SystemColors.dark = false
            DesignKit.animationsEnabled = true
            CourseTestEnv.tearDown()
        }

        function topPage(objectName, depth) {
            tryCompare(Navigator, "depth", depth)
            const page = Navigator.currentItem()
            compare(page.objectName, objectName)
            waitForRendering(page)
            return page
        }
        function openList(name) {
            const depth = Navigator.depth
            CoursePages.openCourseList(name)
            return topPage("courseListPage", depth + 1)
        }
        function cardNames(page) {
            const names = []
            for (let i = 0; i < page.cards.length; ++i)
                names.push(page.cards[i].name)
            return names
        }
        function tap(item) {
            mouseClick(item, 10, 10)
        }
        function render(item, name) {
            const folder = CourseTestEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                item.Window.window.update()
                waitForRendering(item)
                grabImage(item).save(folder + "/" + name + (dark ? "_dark" : "") + ".png")
            }
            SystemColors.dark = false
        }

        function test_chipShowsItsSemester() {
            CourseTestEnv.removeCourse("线性代数", 2)
            const page = openList(CourseTestEnv.semesterNameAt(0))
            compare(page.semesterIndex, 0)
            verify(cardNames(page).indexOf("线性代数") >= 0)
            const chip = findChild(page, "semesterChip2")
            compare(chip.text, CourseTestEnv.semesterNameAt(2).substring(2, 5) + CourseTestEnv.semesterNameAt(2).substring(7, 11))
            tap(chip)
            tryCompare(page, "semesterIndex", 2)
            compare(cardNames(page).indexOf("线性代数"), -1)
            verify(findChild(page, "courseCard0") !== null)
            compare(findChild(page, "semesterChip2").selected, true)
            compare(findChild(page, "semesterChip0").selected, false)
            render(page, "course_list")

            // A new list page starts at its own semester, with its own controller.
            const again = openList(CourseTestEnv.semesterNameAt(1))
            compare(again.semesterIndex, 1)
            compare(page.semesterIndex, 2)
            verify(again.controller !== page.controller)
        }

        function test_positionNamingNoSemester() {
            const unknown = openList("1999-2000秋冬")
            compare(unknown.semesterIndex, -1)
            compare(unknown.cards.length, 0)
            compare(findChild(unknown, "semesterChip0").selected, false)
            tap(findChild(unknown, "semesterChip1"))
            tryCompare(unknown, "semesterIndex", 1)
            verify(unknown.cards.length > 0)
            Navigator.pop()

            const page = openList(CourseTestEnv.semesterNameAt(2))
            const count = page.cards.length
            CourseTestEnv.setSemesterCount(1)
            compare(page.semesterNames.length, 1)
            compare(page.cards.length, 0)
            compare(page.semesterIndex, 2)
            CourseTestEnv.setSemesterCount(3)
            compare(page.cards.length, count)
            tryVerify(function() { return findChild(page, "semesterChip2") !== null && findChild(page, "semesterChip2").selected })
        }

        function test_cardOpensDetailWhoseCardIgnoresTaps() {
            const list = openList(CourseTestEnv.semesterNameAt(0))
            let card = null
            for (let i = 0; i < list.cards.length; ++i)
                if (list.cards[i].name === "C程序设计基础")
                    card = findChild(list, "courseCard" + i)
            verify(card !== null)
            tap(card)
            const detail = topPage("courseDetailPage", 3)
            compare(detail.found, true)
            compare(findChild(detail, "briefName").text, "C程序设计基础")
            const first = findChild(detail, "sessionEntry0")
            compare(findChild(first, "sessionTime").text, "双 - 周四第1, 2, 3节")
            compare(findChild(first, "sessionClock").visible, true)
            compare(findChild(findChild(detail, "sessionEntry1"), "sessionTime").text, "单 - 周四第2, 3节")
            compare(findChild(detail, "examCard").visible, true)
            // The brief on the course's own page opens nothing: once the card is at full size again
            // any tap window it had has ended and run its action.
            const brief = findChild(detail, "detailBriefCard")
            tap(brief)
            tryCompare(brief, "pressScale", 1)
            compare(Navigator.depth, 3)
        }

        function test_detailFaces() {
            CoursePages.openCourse(CourseTestEnv.courseId("大学物理（甲）Ⅱ"))
            const detail = topPage("courseDetailPage", 2)
            const midterm = findChild(detail, "examEntry0")
            compare(findChild(midterm, "examType").visible, true)
            compare(findChild(midterm, "examDot").radius, 6)
            const final_ = findChild(detail, "examEntry1")
            compare(findChild(final_, "examType").visible, false)
            compare(findChild(final_, "examDot").radius, 0)
            compare(findChild(detail, "courseNotFound").visible, false)
            render(detail, "course_detail")

            // A course gone after a refresh opens the not-found face.
            const id = CourseTestEnv.courseId("线性代数")
            CourseTestEnv.removeCourse("线性代数", -1)
            CoursePages.openCourse(id)
            const gone = topPage("courseDetailPage", 3)
            compare(gone.found, false)
            compare(findChild(gone, "courseNotFound").visible, true)
            compare(findChild(gone, "detailBriefCard").visible, false)
            compare(findChild(gone, "notFoundTitle").text, "课表里没有这门课")
            render(gone, "course_not_found")

            CoursePages.openCourse("")
            compare(topPage("courseDetailPage", 4).found, false)
        }

        function test_search() {
            CoursePages.openSearch()
            const page = topPage("searchPage", 2)
            tryCompare(page.field, "activeFocus", true)
            compare(page.controller.resultCards.length, 0)
            page.field.text = "线性"
            compare(page.controller.resultCards.length, 3)
            page.field.text = "线性 "
            compare(page.controller.resultCards.length, 0)
            page.field.text = "数"
            compare(page.controller.resultCards.length, 9)
            render(page, "search_results")
            // A refresh while the page is open changes the result without retyping.
            CourseTestEnv.setSemesterCount(1)
            compare(page.controller.resultCards.length, 3)

            page.field.text = "线性"
            const card = findChild(page, "resultCard0")
            verify(card !== null)
            tap(card)
            const detail = topPage("courseDetailPage", 3)
            compare(findChild(detail, "briefName").text, "线性代数")
        }
    }
}
