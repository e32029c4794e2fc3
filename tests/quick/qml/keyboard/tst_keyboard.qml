import QtQuick
import QtQuick.Controls
import QtTest
import QuickTestClock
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
    // A page with a way out of its own (the focus page's, which asks about its run).
    Component {
        id: guardedPage
        Rectangle {
            objectName: "guardedPage"
            property int backs: 0
            function leave() { backs += 1 }
        }
    }
    // A page of every kind of control, the header declared last but lying on top, and things
    // that look like controls to the pointer only: a disabled area, an area nobody listens to,
    // a card without an action and a backdrop over the whole page.
    Component {
        id: controlsPage
        Rectangle {
            objectName: "controlsPage"
            color: "white"
            property int backs: 0
            // The header's back arrow goes through the same door as Escape, to this.
            function leave() { backs += 1 }
            property var clicks: []
            property bool switchOn: false
            property int cardTaps: 0
            property int handlerTaps: 0
            property alias list: list
            MouseArea {
                anchors.fill: parent
                onClicked: parent.clicks = parent.clicks.concat(["backdrop"])
            }
            ListView {
                id: list
                anchors.fill: parent
                topMargin: 48
                model: 30
                header: Column {
                    width: list.width
                    spacing: 8
                    OptionSwitch {
                        objectName: "switch"
                        checked: list.parent.switchOn
                        onToggled: (value) => { list.parent.switchOn = value }
                    }
                    TextField { objectName: "field"; width: 200 }
                    Rectangle {
                        objectName: "handlerButton"
                        width: 80; height: 30
                        TapHandler { onTapped: list.parent.handlerTaps += 1 }
                    }
                    Rectangle {
                        objectName: "disabledButton"
                        width: 80; height: 30
                        MouseArea { anchors.fill: parent; enabled: false; onClicked: {} }
                    }
                    Rectangle {
                        objectName: "deafArea"
                        width: 80; height: 30
                        MouseArea { anchors.fill: parent }
                    }
                    RoundRectangleCard {
                        objectName: "card"
                        width: 200; height: 60
                        tapAction: function() { list.parent.cardTaps += 1 }
                    }
                    RoundRectangleCard {
                        objectName: "quietCard"
                        width: 200; height: 60
                    }
                }
                delegate: OptionRow {
                    objectName: "row" + index
                    width: list.width
                    title: "第 " + index + " 行"
                    onTapped: list.parent.clicks = list.parent.clicks.concat([index])
                }
            }
            VelkaroHeader {
                objectName: "header"
                width: parent.width
                title: "控件"
            }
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

    StateTestCase {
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
            runPosted()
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

        // The header's back arrow is the same back as Escape: the page's own way back, and
        // without one the page goes.
        function test_theHeadersBackArrowIsTheBackOfEscape() {
            const page = push(controlsPage)
            mouseClick(findChild(page, "backButton"))
            compare(page.backs, 1)
            keyClick(Qt.Key_Escape)
            compare(page.backs, 2)
            compare(Navigator.depth, 2)
            const plain = push(listPage)
            compare(Navigator.depth, 3)
            mouseClick(findChild(plain, "backButton"))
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
            // A close, once begun, ends the opened state at once: still opened, none began.
            keyClick(Qt.Key_Escape)
            compare(forced.opened, true)
            compare(Navigator.depth, 2)
            forced.close()
        }

        // --- Tab, Return and Space ---

        // The name a control goes by: its own or its nearest named parent's.
        function controlName(item) {
            for (let i = item; i; i = i.parent)
                if (i.objectName !== "")
                    return i.objectName
            return ""
        }
        function focusedName() {
            return controlName(root.Window.activeFocusItem)
        }
        function ringShown() {
            const focused = root.Window.activeFocusItem
            if (!focused)
                return false
            for (let i = 0; i < focused.children.length; ++i)
                if (focused.children[i].objectName === "keyFocusRing" && focused.children[i].visible)
                    return true
            return false
        }

        function test_tabVisitsTheControlsInReadingOrder() {
            const page = push(controlsPage)
            tryVerify(function() { return focusedName() === "field" }, "the page opens on its field")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            compare(focusedName(), "backButton")
            const expected = ["switch", "field", "handlerButton", "card", "row0", "row1"]
            for (let i = 0; i < expected.length; ++i) {
                keyClick(Qt.Key_Tab)
                compare(focusedName(), expected[i], "stop " + i)
                verify(ringShown(), "the ring on " + expected[i])
            }
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            compare(focusedName(), "card", "Shift+Tab goes back")

            // Down the list: every row in turn, each scrolled into view above the bottom edge.
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            for (let i = 2; i < 30; ++i) {
                keyClick(Qt.Key_Tab)
                compare(focusedName(), "row" + i)
                const focused = root.Window.activeFocusItem
                const at = focused.mapToItem(page, 0, 0)
                verify(at.y >= 48 && at.y + focused.height <= page.height, "row " + i + " shown at " + at.y)
            }
            keyClick(Qt.Key_Tab)
            compare(focusedName(), "backButton", "round again")
            compare(page.clicks, [], "nothing was clicked on the way")
        }

        function test_returnAndSpaceDoWhatAClickDoes() {
            const page = push(controlsPage)
            tryVerify(function() { return focusedName() === "field" })
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            keyClick(Qt.Key_Return)
            compare(page.backs, 1, "the header's back button")
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Space)
            compare(page.switchOn, true, "Space toggles the switch")
            keyClick(Qt.Key_Return)
            compare(page.switchOn, false, "so does Return")
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Space)
            compare(findChild(page, "field").text, " ", "a field keeps its own keys")
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            compare(page.handlerTaps, 1, "a tap handler taps")
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            tryCompare(page, "cardTaps", 1)  // after the card's press window, as for a quick click
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Enter)
            compare(page.clicks, [0], "a row runs its tap, the page behind it nothing")
            compare(Navigator.depth, 2)
        }

        function test_theRingIsForTheKeyboardOnly() {
            const page = push(controlsPage)
            const row = findChild(page, "row0")
            tryVerify(function() { return focusedName() === "field" })
            mouseClick(row)
            compare(page.clicks, [0])
            verify(!ringShown())
            keyClick(Qt.Key_Tab)
            verify(ringShown())
            mousePress(page, 5, page.height - 5)
            verify(!ringShown(), "a press of the mouse takes it away")
            mouseRelease(page, 5, page.height - 5)
            keyClick(Qt.Key_Tab)
            verify(ringShown(), "until the next Tab")
        }

        function test_aSheetKeepsTheFocusAndGivesItBack() {
            const page = push(controlsPage)
            tryVerify(function() { return focusedName() === "field" })
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            compare(focusedName(), "switch")
            let answer = "none"
            ModalKit.showBriselSheet([{ label: "5 分钟", value: 5 }, { label: "10 分钟", value: 10 }], "提醒")
                .then(function(value) { answer = value })
            tryCompare(ModalKit, "openCount", 1)
            const seen = []
            for (let i = 0; i < 4; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(focusedName())
            }
            compare(seen, ["sheetRow0", "sheetRow1", "sheetCancel", "sheetRow0"])
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            compare(focusedName(), "sheetCancel")
            keyClick(Qt.Key_Escape)
            tryCompare(ModalKit, "openCount", 0)
            tryVerify(function() { return focusedName() === "switch" }, "back on the switch")
            verify(ringShown())
            compare(answer, null)
            // And with a choice made with the keyboard.
            ModalKit.showBriselSheet([{ label: "5 分钟", value: 5 }, { label: "10 分钟", value: 10 }], "提醒")
                .then(function(value) { answer = value })
            tryCompare(ModalKit, "openCount", 1)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Space)
            tryCompare(ModalKit, "openCount", 0)
            tryVerify(function() { return answer === 10 })
            tryVerify(function() { return focusedName() === "switch" }, "back on the switch again")
            compare(page.switchOn, false, "the keys went to the sheet, not the switch")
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
            tryVerify(function() { return list.atYEnd }, "end")
            verify(list.itemAtIndex(199) !== null)
            keyClick(Qt.Key_Home)
            tryVerify(function() { return Math.abs(list.contentY - (list.originY - list.topMargin)) < 1 }, "home")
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
            // Where the list comes to rest after the notch: a flick carrying on would still be
            // moving it, and would leave it further down once it stopped.
            tryVerify(function() { return list.contentY !== top && !list.moving })
            const moved = list.contentY - top
            verify(moved >= 40 && moved <= 120, "one notch moved " + moved)
            verify(moved < list.height / 3)
            mouseWheel(list, list.width / 2, list.height / 2, 0, 120)
            tryVerify(function() { return list.contentY !== top + moved && !list.moving })
            compare(list.contentY, top)
        }
    }
}
