import QtQuick
import QtTest
import QuickTestClock
import Miravet

// The update dialog on its own: texts shown plainly, which taps close it and which only ask its
// owner to act. The forced dialog survives a tap outside, Escape and "去下载".
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: promptComponent
        UpdatePromptPopup {}
    }

    SignalSpy { id: downloads; signalName: "downloadRequested" }
    SignalSpy { id: quits; signalName: "quitRequested" }

    StateTestCase {
        name: "UpdatePrompt"
        when: windowShown

        function open(forced, message) {
            const popup = createTemporaryObject(promptComponent, root, {
                title: forced ? "需要更新后才能继续使用" : "更新可用",
                message: message,
                forced: forced,
            })
            verify(popup !== null)
            downloads.clear()
            quits.clear()
            downloads.target = popup
            quits.target = popup
            popup.open()
            tryCompare(popup, "opened", true)
            return popup
        }
        function tapOn(popup, name) {
            const item = findChild(popup.contentItem, name)
            verify(item !== null, name)
            mouseClick(item)
        }

        function test_dismissableClosesOnIgnoreAndOutsideTap() {
            let popup = open(false, "有新版本可用：v1.5.1\n<b>新功能</b>")
            compare(findChild(popup.contentItem, "updateTitle").text, "更新可用")
            compare(findChild(popup.contentItem, "updateMessage").textFormat, Text.PlainText)
            compare(findChild(popup.contentItem, "updateMessage").text, "有新版本可用：v1.5.1\n<b>新功能</b>")
            verify(findChild(popup.contentItem, "quitAction") === null)
            tapOn(popup, "ignoreAction")
            tryCompare(popup, "visible", false)
            compare(downloads.count, 0)

            popup = open(false, "有新版本可用：v1.5.1")
            mouseClick(root, 10, 10)
            tryCompare(popup, "visible", false)
        }

        function test_dismissableDownloadAsksTheOwner() {
            const popup = open(false, "有新版本可用：v1.5.1")
            tapOn(popup, "downloadAction")
            compare(downloads.count, 1)
            // The owner closes it once the page is open.
            verify(popup.visible)
        }

        function test_forcedSurvivesOutsideTapEscapeAndDownload() {
            const popup = open(true, "当前版本 1.5.0-miravet.1 已经太旧，请更新到 v2.0.0。\n\n新功能")
            verify(findChild(popup.contentItem, "ignoreAction") === null)
            // A close, once begun, takes the prompt out of its opened state at once (the leaving
            // transition only follows), so "opened" right after each try says none began.
            mouseClick(root, 10, 10)
            keyClick(Qt.Key_Escape)
            verify(popup.opened)
            tapOn(popup, "downloadAction")
            compare(downloads.count, 1)
            verify(popup.opened)
            tapOn(popup, "quitAction")
            compare(quits.count, 1)
            verify(popup.visible)
        }
    }
}
