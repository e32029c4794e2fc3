import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest
import CourseTest

// The course pages as the student reaches them in the running app: from the academic tab's
// semester card to the course list and a course's detail page, and from the header's search
// field to a found course.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "CoursePagesInApp"
        when: windowShown

        property var app

        function init() {
            DesignKit.animationsEnabled = false
            OptionTestEnv.setUp()
            OptionTestEnv.signIn("3200100001", false)
            CourseTestEnv.setUp(2)
        }
        function cleanup() {
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            app = null
            CourseTestEnv.tearDown()
            OptionTestEnv.tearDown()
        }
        function openTab() {
            DesktopNav.switchTo(3)
            app = createTemporaryObject(appComponent, root, { width: 1200, height: 800 })
            waitForRendering(app)
            const page = findChild(app, "tabPage3")
            verify(page !== null)
            tryVerify(function() { return page.controller !== null })
            return page
        }
        function topPage(objectName, depth) {
            tryCompare(Navigator, "depth", depth)
            const page = Navigator.currentItem()
            compare(page.objectName, objectName)
            waitForRendering(page)
            return page
        }

        function test_fromSemesterCardToCourse() {
            const tab = openTab()
            tab.controller.selectedSemesterIndex = 1
            const column = findChild(findChild(tab, "semesterColumns"), "column0")
            verify(column !== null)
            mouseClick(column)
            const list = topPage("courseListPage", 2)
            compare(list.semesterIndex, 1)
            compare(list.cards.length, 12)
            let index = -1
            for (let i = 0; i < list.cards.length; ++i)
                if (list.cards[i].name === "C程序设计基础")
                    index = i
            const card = findChild(list, "courseCard" + index)
            mouseClick(card, 20, 20)
            const detail = topPage("courseDetailPage", 3)
            compare(findChild(findChild(detail, "sessionEntry0"), "sessionTime").text, "双 - 周四第1, 2, 3节")
            compare(findChild(findChild(detail, "sessionEntry1"), "sessionTime").text, "单 - 周四第2, 3节")
            verify(findChild(findChild(detail, "sessionEntry0"), "sessionClock").visible)
            verify(findChild(detail, "examEntry0") !== null)
        }

        function test_searchFromHeader() {
            const tab = openTab()
            mouseClick(findChild(tab, "scholarSearch"))
            const search = topPage("searchPage", 2)
            tryCompare(search.field, "activeFocus", true)
            search.field.text = "线性"
            const card = findChild(search, "resultCard0")
            verify(card !== null)
            mouseClick(card, 20, 20)
            const detail = topPage("courseDetailPage", 3)
            compare(findChild(detail, "briefName").text, "线性代数")
        }
    }
}
