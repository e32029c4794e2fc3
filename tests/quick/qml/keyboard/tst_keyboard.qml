import QtQuick
import QtQuick.Controls
import QtTest
import Miravet

// The keyboard and the wheel over a root navigator, as a student without a mouse (or with an
// ordinary wheel mouse) meets them: the first field of a page or sheet takes the focus, Escape
// closes what is on top as its cancel would, the paging keys scroll the top page or sheet, and
// one wheel notch moves a few lines.
Item {
    id: root
    width: 900
    height: 680

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }

    // A page with two fields, the first one below a title.
    Component {
        id: formPage
        Rectangle {
            objectName: "formPage"
            color: "white"
            Column {
                y: 60
                spacing: 12
                Text { text: "标题" }
                TextField { objectName: "firstField"; width: 300 }
                TextField { objectName: "secondField"; width: 300 }
            }
        }
    }
    // A page whose own field asks for the focus a moment after it is built (the search pages).
    Component {
        id: ownFocusPage
        Rectangle {
            objectName: "ownFocusPage"
            color: "white"
            Column {
                TextField { objectName: "otherField"; width: 300 }
                TextField { id: wanted; objectName: "wantedField"; width: 300 }
            }
            Component.onCompleted: Qt.callLater(function() { wanted.forceActiveFocus() })
        }
    }
    // A long list under a pinned header, and a small strip in it that scrolls sideways.
    Component {
        id: listPage
        Rectangle {
            objectName: "listPage"
            color: "white"
            property alias list: list
            ListView {
                id: list
                objectName: "longList"
                anchors.fill: parent
                model: 200
                header: ListView {
                    objectName: "strip"
                    width: list.width
                    height: 60
                    orientation: ListView.Horizontal
                    model: 30
                    delegate: Rectangle { width: 120; height: 60; border.width: 1 }
                }
                delegate: Text {
                    required property int index
                    width: list.width
                    height: 30
                    text: "第 " + index + " 行"
                }
            }
            VelkaroSliverTextHeader {
                flickable: list
                title: "列表"
            }
        }
    }
    // A page that asks before it goes (the focus page's way out).
    Component {
        id: guardedPage
        Rectangle {
            objectName: "guardedPage"
            property int backs: 0
            function goBack() { backs += 1 }
        }
    }
    Component {
        id: alertComponent
        KitAlertPopup {}
    }
    Component {
        id: fieldAlertComponent
        TextFieldAlertPopup {}
    }

    TestCase {
        name: "Keyboard"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            tryCompare(ModalKit, "openCount", 0)
        }
        function push(component) {
            const page = Navigator.push(component)
            verify(page !== null)
            waitForRendering(page)
            return page
        }
        function activeName() {
            const item = root.Window.window.activeFocusItem
            return item ? item.objectName : ""
        }

        // --- the first field takes the focus ---

        function test_firstFieldOfAPageHasTheFocus() {
            const page = push(formPage)
            tryCompare(findChild(page, "firstField"), "activeFocus", true)
            keyClick(Qt.Key_A)
            compare(findChild(page, "firstField").text, "a")
        }

        function test_aPageThatChoosesItsOwnFieldKeepsIt() {
            const page = push(ownFocusPage)
            tryCompare(findChild(page, "wantedField"), "activeFocus", true)
            wait(20)
            compare(activeName(), "wantedField")
        }

        function test_firstFieldOfASheetHasTheFocus() {
            const page = push(formPage)
            tryCompare(findChild(page, "firstField"), "activeFocus", true)
            const alert = createTemporaryObject(fieldAlertComponent, root, { title: "重命名", text: "报告" })
            alert.parent = root
            alert.open()
            tryCompare(alert, "opened", true)
            tryVerify(function() { return activeName() !== "firstField" })
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_Return)
            tryCompare(alert, "opened", false)
            compare(alert.answer, "报告2")
        }

        // --- Escape closes the top page, sheet or alert ---

        function test_escapeClosesTheTopPage() {
            push(formPage)
            push(listPage)
            compare(Navigator.depth, 3)
            keyClick(Qt.Key_Escape)
            compare(Navigator.depth, 2)
            // Also from inside a field.
            tryCompare(Navigator.currentItem(), "objectName", "formPage")
            tryCompare(findChild(Navigator.currentItem(), "firstField"), "activeFocus", true)
            keyClick(Qt.Key_Escape)
            compare(Navigator.depth, 1)
            // The first page stays.
            keyClick(Qt.Key_Escape)
            compare(Navigator.depth, 1)
        }

        function test_escapeRunsThePagesOwnWayBack() {
            const page = push(guardedPage)
            keyClick(Qt.Key_Escape)
            compare(page.backs, 1)
            compare(Navigator.depth, 2)
        }

        function test_escapeClosesTheTopSheetWithoutAnAnswer() {
            push(formPage)
            let answer = "none"
            ModalKit.showBriselSheet([{ label: "5 分钟", value: 5 }, { label: "10 分钟", value: 10 }], "提醒")
                .then(function(value) { answer = value })
            tryCompare(ModalKit, "openCount", 1)
            keyClick(Qt.Key_Escape)
            tryCompare(ModalKit, "openCount", 0)
            tryVerify(function() { return answer === null })
            compare(Navigator.depth, 2, "the page under the sheet stays")
        }

        function test_escapeAnswersAnAlertAsDismissed() {
            push(formPage)
            const alert = createTemporaryObject(alertComponent, root,
                { title: "导出完成", message: "课程表已保存", actions: ["打开所在文件夹", "好"], defaultAction: 1 })
            alert.parent = root
            alert.open()
            tryCompare(alert, "opened", true)
            // Focus elsewhere than the alert (a click on the page before it opened).
            findChild(Navigator.currentItem(), "secondField").forceActiveFocus()
            keyClick(Qt.Key_Escape)
            tryCompare(alert, "opened", false)
            compare(alert.answer, null)
            compare(Navigator.depth, 2)

            // An alert that must be answered stays, and so does the page under it.
            const forced = createTemporaryObject(alertComponent, root,
                { title: "必须更新", message: "", actions: ["更新"], dismissable: false })
            forced.parent = root
            forced.open()
            tryCompare(forced, "opened", true)
            keyClick(Qt.Key_Escape)
            wait(20)
            compare(forced.opened, true)
            compare(Navigator.depth, 2)
            forced.close()
        }

        // --- the paging keys scroll ---

        function test_pagingKeysScrollTheTopPage() {
            const page = push(listPage)
            const list = page.list
            const top = list.contentY
            keyClick(Qt.Key_Down)
            verify(list.contentY > top, "down: " + list.contentY)
            keyClick(Qt.Key_Up)
            compare(list.contentY, top)
            keyClick(Qt.Key_PageDown)
            const paged = list.contentY - top
            verify(paged > list.height / 2 && paged < list.height, "page down moved " + paged)
            keyClick(Qt.Key_PageUp)
            compare(list.contentY, top)
            keyClick(Qt.Key_End)
            tryVerify(function() { return list.atYEnd }, 2000, "end")
            verify(list.itemAtIndex(199) !== null)
            keyClick(Qt.Key_Home)
            tryVerify(function() { return Math.abs(list.contentY - (list.originY - list.topMargin)) < 1 }, 2000, "home")
        }

        function test_pagingKeysScrollTheTopSheetNotThePage() {
            const page = push(listPage)
            const list = page.list
            const top = list.contentY
            // The option sheet with more rows than fit.
            const options = []
            for (let i = 0; i < 60; ++i)
                options.push({ label: "选项 " + i, value: i })
            ModalKit.showBriselSheet(options, "很多选项")
            tryCompare(ModalKit, "openCount", 1)
            const sheet = ModalKit.topModal()
            tryCompare(sheet, "opened", true)
            keyClick(Qt.Key_PageDown)
            compare(list.contentY, top, "the page under the sheet stays")
            let moved = false
            const flicks = []
            function collect(item) {
                if (item.contentY !== undefined && item.contentHeight !== undefined)
                    flicks.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    collect(item.children[i])
            }
            collect(sheet.contentItem)
            for (let i = 0; i < flicks.length; ++i)
                if (flicks[i].contentY > flicks[i].originY - flicks[i].topMargin + 1)
                    moved = true
            verify(moved, "the sheet's rows scrolled")
        }

        // --- the wheel ---

        function test_oneWheelNotchScrollsAFewLines() {
            const page = push(listPage)
            const list = page.list
            const top = list.contentY
            mouseWheel(list, list.width / 2, list.height / 2, 0, -120)
            wait(50)
            const moved = list.contentY - top
            verify(moved >= 40 && moved <= 120, "one notch moved " + moved)
            verify(moved < list.height / 3)
            // No flick carries on after the notch.
            wait(300)
            compare(list.contentY - top, moved)
            mouseWheel(list, list.width / 2, list.height / 2, 0, 120)
            wait(50)
            compare(list.contentY, top)
        }
    }
}
