import QtQuick
import QtTest
import QuickTestClock
import Miravet

// The tutorial centre, the tutorial pages and the picture views over a root navigator, with the
// progress held in memory (no database). Pictures come from the sample beside this file.
Item {
    id: root
    width: 900
    height: 700

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }

    Component {
        id: pageComponent
        TutorialPage {}
    }
    Component {
        id: sectionComponent
        TutorialSettingsSection { width: 600 }
    }
    Component {
        id: fullScreenComponent
        TutorialImageFullScreen {}
    }

    StateTestCase {
        name: "TutorialPages"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
            ModalKit.clearRightClick()
            Tutorials.forgetProgress()
            Tutorials.assetBase = Qt.resolvedUrl(".")
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            tryCompare(ModalKit, "openCount", 0)
            Tutorials.assetBase = ""
        }

        function openTutorial(id) {
            Tutorials.openTutorial(null, id)
            tryCompare(Navigator, "depth", 2)
            const page = Navigator.currentItem()
            compare(page.objectName, "tutorialPage")
            waitForRendering(page)
            return page
        }
        function openCentre() {
            Tutorials.openCenter(null)
            tryCompare(Navigator, "depth", 2)
            const page = Navigator.currentItem()
            compare(page.objectName, "tutorialCenterPage")
            waitForRendering(page)
            return page
        }
        function part(item, name) {
            const found = findChild(item, name)
            verify(found !== null, name)
            return found
        }
        function fillShare(page) {
            return part(page, "tutorialProgressFill").width / part(page, "tutorialProgressTrack").width
        }
        function openMore(page) {
            mouseClick(part(page, "tutorialMore"))
            tryVerify(() => ModalKit.topModal() !== null)
            const modal = ModalKit.topModal()
            tryCompare(modal, "opened", true)
            return modal
        }

        // --- the page ---

        function test_firstStepHasNoPreviousAndTheMainButtonSpansTheRow() {
            const page = openTutorial("tasks")
            compare(page.controller.index, 0)
            verify(!part(page, "tutorialPrevious").visible)
            compare(part(page, "tutorialMain").width, part(page, "tutorialButtons").width)
            compare(part(page, "tutorialMainLabel").text, "下一步")
            compare(part(page, "tutorialCounter").text, "1 / 5")
            fuzzyCompare(fillShare(page), 0.2, 0.001)
            compare(part(page, "stepTitle").text, "先选对类型")
        }

        function test_arrowKeysPageThroughTheSteps() {
            const page = openTutorial("tasks")
            tryCompare(page, "activeFocus", true)
            keyClick(Qt.Key_Right)
            compare(page.controller.index, 1)
            keyClick(Qt.Key_Right)
            compare(part(page, "tutorialCounter").text, "3 / 5")
            keyClick(Qt.Key_Left)
            compare(page.controller.index, 1)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            compare(page.controller.index, 0, "← stops at the first step")
            for (let i = 0; i < 6; ++i)
                keyClick(Qt.Key_Right)
            compare(page.controller.index, 4, "→ stops at the last step")
            compare(Navigator.currentItem(), page, "only the main button finishes")
        }

        function test_oneStepTutorialShowsAFullBarAndFinishes() {
            const page = createTemporaryObject(pageComponent, root, { width: 900, height: 700 })
            verify(page.controller.loadTutorialJson(JSON.stringify([{
                id: "one", title: "只有一步", summary: "", group: "basics", audience: "everyone", version: 1,
                steps: [{ kind: "text", title: "唯一一步", paragraphs: ["就这些。"] }] }])))
            waitForRendering(page)
            compare(part(page, "tutorialCounter").text, "1 / 1")
            compare(part(page, "tutorialMainLabel").text, "看完了")
            fuzzyCompare(fillShare(page), 1, 0.001)
            verify(!part(page, "tutorialPrevious").visible)
        }

        function test_savedAtTheLastStepReopensThere() {
            Tutorials.saveProgress("tasks", 4)
            const page = openTutorial("tasks")
            compare(part(page, "tutorialCounter").text, "5 / 5")
            compare(part(page, "tutorialMainLabel").text, "看完了")
            fuzzyCompare(fillShare(page), 1, 0.001)
            // Both buttons share the row.
            verify(part(page, "tutorialPrevious").visible)
            fuzzyCompare(part(page, "tutorialPrevious").width, part(page, "tutorialMain").width, 0.5)

            // "看完了" marks it seen and closes the page.
            verify(!Tutorials.hasSeen("tasks"))
            mouseClick(part(page, "tutorialMain"))
            tryCompare(Navigator, "depth", 1)
            verify(Tutorials.hasSeen("tasks"))
        }

        function test_stepsMoveAndAreSavedAsTheLastShown() {
            let page = openTutorial("data")
            mouseClick(part(page, "tutorialMain"))
            waitForRendering(page)
            mouseClick(part(page, "tutorialMain"))
            compare(part(page, "tutorialCounter").text, "3 / 6")
            waitForRendering(page)
            mouseClick(part(page, "tutorialPrevious"))
            compare(part(page, "tutorialCounter").text, "2 / 6")
            // Leaving with the back control keeps the step for next time.
            mouseClick(part(page, "tutorialBack"))
            tryCompare(Navigator, "depth", 1)
            page = openTutorial("data")
            compare(part(page, "tutorialCounter").text, "2 / 6")
            compare(part(page, "stepTitle").text, "两个导出，用途不同")
        }

        function test_moreSheetGoesBackToTheFirstStep() {
            Tutorials.saveProgress("focus", 6)
            const page = openTutorial("focus")
            compare(part(page, "tutorialCounter").text, "7 / 9")
            const modal = openMore(page)
            mouseClick(part(modal.contentItem, "menuRow0"))
            tryCompare(ModalKit, "openCount", 0)
            compare(part(page, "tutorialCounter").text, "1 / 9")
            compare(Navigator.depth, 2)
        }

        function test_muteLowersThePendingCountAndTheRowStaysListed() {
            compare(Tutorials.pendingCount(), 7)
            const page = openTutorial("basics")
            const modal = openMore(page)
            mouseClick(part(modal.contentItem, "menuRow1"))
            tryCompare(Navigator, "depth", 1)
            compare(Tutorials.pendingCount(), 6)
            verify(!Tutorials.hasSeen("basics"))

            const centre = openCentre()
            const row = part(centre, "tutorialRow-basics")
            compare(row.seen, false)
            compare(part(row, "tutorialRowSubtitle").text, "许多操作不是通过文字引导的按键实现的，掌握这些手势能提升效率")
        }

        function test_cancelInTheMoreSheetChangesNothing() {
            const page = openTutorial("courses")
            mouseClick(part(page, "tutorialMain"))
            const modal = openMore(page)
            mouseClick(part(modal.contentItem, "menuCancel"))
            tryCompare(ModalKit, "openCount", 0)
            compare(part(page, "tutorialCounter").text, "2 / 2")
            compare(Navigator.depth, 2)
            compare(Tutorials.pendingCount(), 7)
        }

        // --- the settings row ---

        function test_settingsRowCountsWhatIsLeftAndOpensTheCentre() {
            const section = createTemporaryObject(sectionComponent, root)
            const row = part(section, "tutorialSettingsRow")
            compare(row.title, "使用教程")
            compare(row.subtitle, "共 7 篇，还有 7 篇没看")
            Tutorials.mute("basics")
            Tutorials.markSeen("setup")
            compare(row.subtitle, "共 7 篇，还有 5 篇没看")
            for (const id of ["basics", "tasks", "courses", "focus", "data", "sync-webdav"])
                Tutorials.markSeen(id)
            compare(row.subtitle, "共 7 篇，都看过了")
            mouseClick(row)
            tryCompare(Navigator, "depth", 2)
            compare(Navigator.currentItem().objectName, "tutorialCenterPage")
        }

        // --- the centre ---

        function test_centreListsTheGroupsInOrder() {
            const centre = openCentre()
            compare(part(centre, "tutorialCenterNote").text, "边用边看，一篇一个功能。看过的会打勾，随时可以重看。")
            verify(!part(centre, "tutorialCenterEmpty").visible)
            const labels = ["入门", "待办", "课表与日程", "专注", "数据与备份", "多端与同步"]
            for (let i = 0; i < labels.length; ++i)
                compare(part(part(centre, "tutorialGroup" + i), "tutorialGroupLabel").text, labels[i])
            verify(findChild(centre, "tutorialGroup6") === null)
            for (const id of ["setup", "basics", "tasks", "courses", "focus", "data", "sync-webdav"])
                part(centre, "tutorialRow-" + id)
        }

        function test_seenRowsRebuildAndRightClickResetsThem() {
            Tutorials.markSeen("setup")
            const centre = openCentre()
            const seen = part(centre, "tutorialRow-setup")
            compare(seen.seen, true)
            compare(part(seen, "tutorialRowSubtitle").text, "想要把Miravet变得更加顺手，使用前请注意更改几个设置（已看过）")

            // Finishing elsewhere shows at once.
            Tutorials.markSeen("focus")
            tryVerify(() => findChild(centre, "tutorialRow-focus").seen)

            waitForRendering(centre)
            mouseClick(part(centre, "tutorialRow-setup"), 30, 20, Qt.RightButton)
            tryVerify(() => !findChild(centre, "tutorialRow-setup").seen)
            verify(!Tutorials.hasSeen("setup"))
            compare(part(part(centre, "tutorialRow-setup"), "tutorialRowSubtitle").text,
                    "想要把Miravet变得更加顺手，使用前请注意更改几个设置")
        }

        function test_rightClickOnAnUnseenRowDoesNothing() {
            const centre = openCentre()
            const before = Tutorials.revision
            mouseClick(part(centre, "tutorialRow-tasks"), 30, 20, Qt.RightButton)
            runPosted()
            compare(Tutorials.revision, before)
            compare(ModalKit.openCount, 0)
            compare(Navigator.depth, 2)
            verify(!ModalKit.hasRememberedRightClick())
        }

        function test_aTapOnARowOpensTheTutorial() {
            const centre = openCentre()
            mouseClick(part(centre, "tutorialRow-courses"))
            tryCompare(Navigator, "depth", 3)
            compare(Navigator.currentItem().tutorialId, "courses")
            mouseClick(part(Navigator.currentItem(), "tutorialBack"))
            tryCompare(Navigator, "depth", 2)
        }

        // --- steps and pictures ---

        function test_compareStepHighlightsTheRightColumn() {
            Tutorials.saveProgress("data", 4)
            const page = openTutorial("data")
            const left = part(page, "compareLeft"), right = part(page, "compareRight")
            verify(left.visible && right.visible)
            compare(right.highlighted, true)
            compare(left.highlighted, false)
            fuzzyCompare(left.width, right.width, 0.5)
            compare(String(part(right, "compareTitle").color), String(AppAccent.text))
            compare(part(right, "compareTitle").text, "iCal（.ics）")
            compare(part(left, "compareTitle").text, "JSON（导出数据）")
        }

        function test_missingPictureShowsItsPath() {
            Tutorials.saveProgress("tasks", 2)
            const page = openTutorial("tasks")
            const image = part(page, "tutorialImage")
            tryCompare(image, "missing", true)
            compare(part(image, "missingImageText").text, "这张图还没放进来")
            compare(part(image, "missingImagePath").text, "assets/tutorial/tasks/types.png")
            verify(part(image, "tutorialMissingImage").visible)
            compare(part(page, "stepCaption").text, "最上面那一行就是类型；下面填标题、时间、地点。点图可以放大看。")
        }

        function test_pictureOpensFullScreenAndZoomStaysInBounds() {
            const page = Navigator.push(pageComponent)
            verify(page.controller.loadTutorialJson(JSON.stringify([{
                id: "pic", title: "图", summary: "", group: "basics", audience: "everyone", version: 1,
                steps: [{ kind: "image", images: ["assets/tutorial/sample.png"], paragraphs: ["看图。"] }] }])))
            const image = part(page, "tutorialImage")
            tryCompare(part(image, "tutorialPicture"), "status", Image.Ready)
            verify(!image.missing)
            mouseClick(part(image, "tutorialImageTap"))
            tryCompare(Navigator, "depth", 3)
            const full = Navigator.currentItem()
            compare(full.objectName, "tutorialImageFullScreen")
            verify(Navigator.isFullscreenDialog(full))
            tryCompare(part(full, "fullScreenPicture"), "status", Image.Ready)
            compare(part(full, "fullScreenTitle").text, "捏合放大 · 拖动查看")

            const viewer = part(full, "fullScreenViewer")
            for (let i = 0; i < 30; ++i)
                mouseWheel(viewer, viewer.width / 2, viewer.height / 2, 0, 120)
            compare(full.zoom, 6)
            for (let i = 0; i < 60; ++i)
                mouseWheel(viewer, viewer.width / 2, viewer.height / 2, 0, -120)
            compare(full.zoom, 0.8)
            full.zoomTo(100)
            compare(full.zoom, 6)
            full.zoomTo(0.01)
            compare(full.zoom, 0.8)

            mouseClick(part(full, "fullScreenDone"))
            tryCompare(Navigator, "depth", 2)
        }

        function test_fullScreenOfAMissingPicture() {
            const full = Navigator.push(fullScreenComponent, { path: "assets/tutorial/nope.png" }, true)
            verify(full !== null)
            tryCompare(full, "missing", true)
            const missing = part(full, "fullScreenMissing")
            verify(missing.visible)
            compare(part(missing, "missingImagePath").text, "assets/tutorial/nope.png")
            mouseClick(part(full, "fullScreenBack"))
            tryCompare(Navigator, "depth", 1)
        }
    }
}
