import QtQuick
import QtTest
import QuickTestClock
import Miravet

// An action step inside the whole desktop frame: its button closes the tutorial page and the
// frame's router switches to the tab the step points at.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "TutorialTarget"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
            Tutorials.forgetProgress()
            DesktopNav.switchTo(3)
        }

        function test_actionStepClosesThePageAndSwitchesTab_data() {
            return [
                { tag: "tasks: 打开待办页", id: "tasks", last: 4, label: "打开待办页", tab: 1 },
                { tag: "data: 打开数据设置", id: "data", last: 5, label: "打开数据设置", tab: 4 },
            ]
        }
        function test_actionStepClosesThePageAndSwitchesTab(data) {
            const app = createTemporaryObject(appComponent, root, { width: 1200, height: 800 })
            verify(app !== null)
            waitForRendering(app)
            Tutorials.saveProgress(data.id, data.last)
            Tutorials.openTutorial(null, data.id)
            tryCompare(Navigator, "depth", 2)
            const page = Navigator.currentItem()
            waitForRendering(page)
            const button = findChild(page, "stepActionButton")
            verify(button !== null && button.visible)
            compare(button.Accessible.name, data.label)
            mouseClick(button)
            tryCompare(Navigator, "depth", 1)
            compare(DesktopNav.index, data.tab)
            // Leaving through the button does not count as having seen the tutorial.
            verify(!Tutorials.hasSeen(data.id))
        }
    }
}
