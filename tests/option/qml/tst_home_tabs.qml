import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest

// The tabs the desktop home builds in the background, in the running app over a real store: each
// has made, registered and started its controller before it is first shown, but not its visual
// body; the body is built in the very call that shows the tab (so the frame drawn next has it),
// also when the tab's background build is still under way, and stays, with its scroll position,
// when the user moves on and back.
Item {
    id: root
    width: 1200
    height: 500

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "HomeTabs"
        when: windowShown

        property var app: null

        function init() {
            DataActionsTestEnv.tearDown()
            OptionTestEnv.setUp()
            DataActionsTestEnv.setUp()
            for (let i = 0; i < 15; ++i)
                DataActionsTestEnv.addTask("tab-task-" + i, "待办 " + i)
            DesignKit.animationsEnabled = false
            DesktopNav.switchTo(0)
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            app = null
            DataActionsTestEnv.tearDown()
        }

        // Shown right after the first frame, while the background build is still under way: the
        // build is finished at once, body included.
        function test_tabShownDuringItsBackgroundBuild_data() {
            return [
                { tag: "待办", index: 1, list: "taskList" },
                { tag: "专注", index: 2, list: "focusHomeList" },
                { tag: "学业", index: 3, list: "scholarList" },
                { tag: "设置", index: 4, list: "optionList" },
            ]
        }
        function test_tabShownDuringItsBackgroundBuild(data) {
            app = createTemporaryObject(appComponent, root, { width: root.width, height: root.height })
            waitForRendering(app)
            DesktopNav.switchTo(data.index)
            const page = findChild(app, "tabPage" + data.index)
            verify(page !== null && page.visible)
            const list = findChild(page, data.list)
            verify(list !== null && list.visible)
            waitForRendering(app)
            verify(findChild(app, "tabPage" + data.index) === page)
            verify(findChild(page, data.list) === list)
        }

        function test_hiddenTabBuildsItsBodyWhenFirstShown_data() {
            return [
                { tag: "待办", index: 1, list: "taskList",
                  started: page => page.controller.ready && page.controller.cards.length === 15 },
                { tag: "专注", index: 2, list: "focusHomeList",
                  started: page => page.controller.todayLine === "今天还没有专注记录" },
                // Signed out, the list holds only the placeholder, whose height follows its
                // visibility: hidden, the list is too short to stay scrolled.
                { tag: "学业", index: 3, list: "scholarList", keepsScroll: false,
                  started: page => page.controller !== null },
                { tag: "设置", index: 4, list: "optionList",
                  started: page => page.controller !== null && OptionTestEnv.registeredController() === page.controller },
            ]
        }
        function test_hiddenTabBuildsItsBodyWhenFirstShown(data) {
            app = createTemporaryObject(appComponent, root, { width: root.width, height: root.height })
            verify(app !== null)
            let page = null
            tryVerify(function() {
                page = findChild(app, "tabPage" + data.index)
                return page !== null && data.started(page)
            }, "the hidden tab's page with its controller registered and started")
            verify(!page.visible)
            compare(findChild(page, data.list), null, "no body while never shown")
            runPostedAndAFrame(app)
            compare(findChild(page, data.list), null, "nor a moment later")

            DesktopNav.switchTo(data.index)
            const list = findChild(page, data.list)
            verify(list !== null, "the body is built in the call that shows the tab")
            verify(list.visible)
            verify(list.width > 0 && list.height > 0)
            waitForRendering(app)
            verify(list.contentHeight > list.height + 60, "the list scrolls")
            const scrolled = list.contentY + 60
            list.contentY = scrolled

            DesktopNav.switchTo(0)
            verify(!page.visible)
            waitForRendering(app)
            verify(findChild(page, data.list) === list, "kept while hidden")
            DesktopNav.switchTo(data.index)
            verify(findChild(app, "tabPage" + data.index) === page)
            verify(findChild(page, data.list) === list)
            waitForRendering(app)
            if (data.keepsScroll !== false)
                compare(list.contentY, scrolled)
        }
    }
}
