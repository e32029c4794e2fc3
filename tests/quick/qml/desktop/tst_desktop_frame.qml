import QtQuick
import QtTest
import QuickTestClock
import Miravet

// The desktop frame around the root navigator: layout rule, rail, tab switch and drop hint.
Item {
    id: root
    width: 1500
    height: 900

    Component {
        id: appComponent
        VelkaroApp {}
    }
    Component {
        id: pushedPage
        Rectangle { property string label: "pushed"; color: "lightblue" }
    }

    StateTestCase {
        name: "DesktopFrame"
        when: windowShown

        property var app

        function init() {
            DesktopNav.switchTo(0)
            app = createTemporaryObject(appComponent, root, { width: 1500, height: 900 })
            verify(app !== null)
            waitForRendering(app)
        }

        function frame() { return findChild(app, "contentHost").parent.parent.parent.parent }
        function contentHost() { return findChild(app, "contentHost") }

        function test_contentWidthFollowsTheWindow_data() {
            return [
                { tag: "1500", width: 1500, expected: 920 },
                { tag: "1000", width: 1000, expected: 570.24 },
                { tag: "narrower than the column", width: 400, expected: 138.24 },
            ]
        }
        function test_contentWidthFollowsTheWindow(data) {
            app.width = data.width
            waitForRendering(app)
            fuzzyCompare(contentHost().width, data.expected, 0.001)
            // Top-centre in the area beside the 208 px rail.
            const area = contentHost().parent
            fuzzyCompare(contentHost().x, (area.width - contentHost().width) / 2, 0.001)
            compare(area.x, 208)
        }

        function test_railShowsFiveEntriesAndTheHint() {
            const labels = ["日程", "待办", "专注", "学业", "设置"]
            for (let i = 0; i < 5; ++i)
                verify(findChild(app, "railEntry" + i) !== null, "entry " + i)
            verify(findChild(app, "railEntry5") === null)
            compare(findChild(app, "dropHint").text, "把文件拖进窗口即可添加为待办附件")
            for (let i = 0; i < 5; ++i) {
                DesktopNav.switchTo(i)
                compare(findChild(app, "tabPage" + i).title, labels[i])
            }
        }

        function test_tappingAnEntrySwitchesTabAndClosesPushedPages() {
            Navigator.push(pushedPage)
            Navigator.push(pushedPage)
            compare(Navigator.depth, 3)
            mouseClick(findChild(app, "railEntry3"))
            compare(DesktopNav.index, 3)
            compare(Navigator.depth, 1)
            verify(findChild(app, "tabPage3").visible)
            verify(!findChild(app, "tabPage0").visible)

            // Tapping the selected entry also closes what was opened over the home.
            Navigator.push(pushedPage)
            mouseClick(findChild(app, "railEntry3"))
            compare(DesktopNav.index, 3)
            compare(Navigator.depth, 1)
        }

        // The tab on screen is built with the home, the other four in the background right after
        // the first frame; each is built once and stays, with its state, when the user moves on.
        function test_tabsAreBuiltOnceRightAfterTheFirstFrame() {
            verify(findChild(app, "tabPage0") !== null)
            tryVerify(function() {
                for (let i = 1; i < 5; ++i)
                    if (findChild(app, "tabPage" + i) === null)
                        return false
                return true
            })
            const academic = findChild(app, "tabPage3")
            verify(!academic.visible)
            mouseClick(findChild(app, "railEntry3"))
            verify(academic.visible)
            mouseClick(findChild(app, "railEntry0"))
            verify(!academic.visible)
            mouseClick(findChild(app, "railEntry3"))
            verify(findChild(app, "tabPage3") === academic)
        }

        function test_outOfRangeIndexChangesNothing_data() {
            return [{ tag: "5", index: 5 }, { tag: "-1", index: -1 }]
        }
        function test_outOfRangeIndexChangesNothing(data) {
            DesktopNav.switchTo(2)
            Navigator.push(pushedPage)
            DesktopNav.switchTo(data.index)
            compare(DesktopNav.index, 2)
            compare(Navigator.depth, 2)
        }

        function test_hiddenTabsStayAlive() {
            const calendar = findChild(app, "tabPage0")
            calendar.title = "kept"
            DesktopNav.switchTo(4)
            DesktopNav.switchTo(1)
            DesktopNav.switchTo(0)
            verify(findChild(app, "tabPage0") === calendar)
            compare(calendar.title, "kept")
        }

        function test_pagesAppearAndGoWithoutTransition() {
            const page = Navigator.push(pushedPage)
            verify(page !== null)
            // Fully there at once: no animation is running and the page is on top, opaque.
            compare(Navigator.currentItem(), page)
            compare(page.opacity, 1)
            compare(page.x, 0)
            verify(!Navigator.isFullscreenDialog(page))
            verify(Navigator.pop())
            compare(Navigator.depth, 1)
            verify(!Navigator.pop(), "the home is never popped")

            const dialog = Navigator.push(pushedPage, {}, true)
            verify(Navigator.isFullscreenDialog(dialog))
        }

        function test_dragShowsAndHidesTheHint() {
            const overlay = findChild(app, "dropOverlay")
            const state = frame().frameState
            verify(!overlay.visible)
            state.dragEntered()
            verify(overlay.visible)
            waitForRendering(app)
            state.dragExited()
            verify(!overlay.visible)
            compare(DesktopNav.index, 0)
        }
    }
}
