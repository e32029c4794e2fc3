import QtQuick
import QtTest
import QuickTestClock
import Miravet
import GradeTest

// The grade page as the demo student reaches it in the running app: from the academic tab's
// grade brief to 成绩 on 24-25春夏, from a grade to its course, and ticks that come back after
// the app and its stores are closed and opened again.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "GradePagesInApp"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
            GradeTestEnv.setUp("demo")
        }
        function cleanup() {
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            GradeTestEnv.tearDown()
        }
        function openTab() {
            DesktopNav.switchTo(3)
            const app = createTemporaryObject(appComponent, root, { width: 1200, height: 800 })
            waitForRendering(app)
            const tab = findChild(app, "tabPage3")
            verify(tab !== null)
            tryVerify(function() { return tab.controller !== null })
            return app
        }
        function topPage(objectName, depth) {
            tryCompare(Navigator, "depth", depth)
            const page = Navigator.currentItem()
            compare(page.objectName, objectName)
            waitForRendering(page)
            return page
        }
        function openGradesFromBrief(app) {
            const brief = findChild(findChild(app, "tabPage3"), "gradeCard")
            verify(brief !== null)
            tryVerify(function() { return brief.visible })
            mouseClick(brief, 40, brief.height - 30)
            return topPage("gradeDetailPage", 2)
        }
        // The first card of figures lies wholly below the page's header, as the page opens.
        function verifyBelowHeader(page, headerName, firstName, png) {
            const header = findChild(page, headerName)
            const first = findChild(page, firstName)
            verify(header !== null && first !== null)
            const top = first.mapToItem(page, 0, 0).y
            verify(top >= header.y + header.height,
                   firstName + " starts at " + top + ", under the header ending at " + (header.y + header.height))
            page.Window.window.update()
            waitForRendering(page)
            grabImage(page).save(GradeTestEnv.screensFolder() + "/" + png + ".png")
        }

        function test_figuresOpenBelowTheHeader() {
            const app = openTab()
            const page = openGradesFromBrief(app)
            verifyBelowHeader(page, "gradeHeader", "gradeBrief", "in_app_grades")
            mouseClick(findChild(page, "weightedButton"))
            const weighted = topPage("weightedGpaPage", 3)
            verifyBelowHeader(weighted, "weightedHeader", "weightedGpaBrief", "in_app_weighted")
        }

        function test_briefOpensGradesAndAGradeItsCourse() {
            const app = openTab()
            const page = openGradesFromBrief(app)
            verify(Navigator.isFullscreenDialog(page))
            compare(findChild(page, "gradeChip0").caption, "24-25春夏")
            compare(findChild(page, "gradeChip0").selected, true)
            // The year's major figures come from the grades the demo marks as the major's.
            compare(findChild(page, "briefFigure3").caption, "学年主修学分")
            compare(findChild(page, "briefFigure3").value, "21.0")
            compare(findChild(page, "briefFigure4").value, "4.57")
            let index = -1
            for (let i = 0; i < page.cards.length; ++i)
                if (page.cards[i].name === "线性代数")
                    index = i
            verify(index >= 0)
            const card = findChild(page, "gradeCard" + index)
            mouseClick(card, 40, 20)
            const detail = topPage("courseDetailPage", 3)
            compare(detail.found, true)
            compare(findChild(detail, "briefName").text, "线性代数")
        }

        function test_ticksSurviveARestart() {
            let app = openTab()
            let page = openGradesFromBrief(app)
            mouseClick(findChild(page, "customButton"))
            const card = findChild(page, "gradeCard2")
            const id = card.gradeId
            mouseClick(card, 40, 20)
            compare(card.ticked, true)
            const box = findChild(findChild(page, "gradeCard3"), "gradeCheckBox")
            mouseClick(box)
            const boxId = findChild(page, "gradeCard3").gradeId
            compare(page.controller.isTicked(boxId), true)
            GradeTestEnv.settle()

            // Close everything and open the same box files again.
            Navigator.popUntilFirst()
            app.destroy()
            runPosted()
            GradeTestEnv.reopen()
            app = openTab()
            page = openGradesFromBrief(app)
            compare(page.controller.customMode, false)
            compare(page.controller.isTicked(id), true)
            compare(page.controller.isTicked(boxId), true)
            mouseClick(findChild(page, "customButton"))
            compare(findChild(page, "gradeCard2").ticked, true)
        }
    }
}
