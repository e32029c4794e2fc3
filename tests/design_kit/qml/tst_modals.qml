import QtQuick
import QtTest
import QuickTestClock
import Miravet

// The modal kit over a root navigator in an 800 × 600 window: option sheet, info panel, both
// forms of the pop-up menu with the context-menu region, and the captcha dialog.
Item {
    id: root
    width: 800
    height: 600

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }

    Component {
        id: regionComponent
        ContextMenuRegion {
            anchors.fill: parent
        }
    }

    StateTestCase {
        name: "Modals"
        when: windowShown

        readonly property var pending: ({ pending: true })

        function init() {
            DesignKit.animationsEnabled = false
            ModalKit.clearRightClick()
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            const top = ModalKit.topModal()
            if (top)
                top.dismiss()
            tryCompare(ModalKit, "openCount", 0)
        }

        function open(request) {
            const modal = ModalKit.topModal()
            verify(modal !== null)
            tryCompare(modal, "opened", true)
            return modal
        }
        function part(modal, name) {
            const found = findChild(modal.contentItem, name)
            verify(found !== null, name)
            return found
        }

        // --- option sheet ---

        function test_sheetAnswers_data() {
            return [
                { tag: "second row", click: "sheetRow1", answer: 5 },
                { tag: "取消", click: "sheetCancel", answer: null },
                { tag: "backdrop", click: "", answer: null },
            ]
        }
        function test_sheetAnswers(data) {
            let answer = pending
            ModalKit.showBriselSheet([{ label: "不提醒", value: 0 }, { label: "5 分钟", value: 5 },
                                      { label: "10 分钟", value: 10 }, { label: "15 分钟", value: 15 }],
                                     "提前提醒", { current: 15, subtitle: "到点前提醒" })
                .then(v => answer = v)
            const sheet = open()
            for (let i = 0; i < 4; ++i)
                compare(findChild(part(sheet, "sheetRow" + i), "checkMark").visible, i === 3, "row " + i)
            compare(part(sheet, "sheetSubtitle").text, "到点前提醒")
            if (data.click)
                mouseClick(part(sheet, data.click))
            else
                mouseClick(root, 400, 10)
            tryVerify(() => answer !== pending)
            compare(answer, data.answer)
            tryCompare(ModalKit, "openCount", 0)
        }

        function test_sheetTicksEveryEqualValueAndNoneForUnknownCurrent() {
            ModalKit.showBriselSheet([{ label: "a", value: "x" }, { label: "b", value: "y" }, { label: "c", value: "x" }],
                                     "选择", { current: "x" })
            let sheet = open()
            compare([0, 1, 2].map(i => findChild(part(sheet, "sheetRow" + i), "checkMark").visible), [true, false, true])
            sheet.dismiss()
            tryCompare(ModalKit, "openCount", 0)
            ModalKit.showBriselSheet([{ label: "a", value: 1 }], "选择", { current: 7 })
            sheet = open()
            compare(findChild(part(sheet, "sheetRow0"), "checkMark").visible, false)
            verify(!part(sheet, "sheetSubtitle").visible, "no subtitle given")
        }

        function test_emptySheetShowsTitleAndCancel() {
            let answer = pending
            ModalKit.showBriselSheet([], "没有选项").then(v => answer = v)
            const sheet = open()
            verify(findChild(sheet.contentItem, "sheetRow0") === null)
            mouseClick(part(sheet, "sheetCancel"))
            tryCompare(ModalKit, "openCount", 0)
            compare(answer, null)
        }

        // --- info panel ---

        function test_panelParts() {
            ModalKit.showBriselPanel("连接状态", [{ note: "<b>不是富文本</b>" }, { label: "教务网", value: "正常", state: true }],
                                     { onPrimary: function() {} })
            const panel = open()
            verify(!part(panel, "panelPrimary").visible, "no primary without a label")
            verify(!part(panel, "panelPills").visible, "no pills without secondary actions")
            verify(part(panel, "panelClose").visible)
            compare(part(panel, "panelClose").label, "关闭")
        }

        function test_panelActions() {
            let copied = 0, confirmed = 0, answer = pending
            ModalKit.showBriselPanel("说明", [],
                                     { secondaryActions: [{ label: "复制", action: () => copied += 1 }],
                                       primaryLabel: "好",
                                       onPrimary: () => { confirmed += 1; ModalKit.closeTop() } })
                .then(v => answer = v)
            const panel = open()
            mouseClick(part(panel, "panelPill0"))
            compare(copied, 1)
            compare(ModalKit.openCount, 1, "a pill leaves the panel open")
            mouseClick(part(panel, "panelPrimary"))
            compare(confirmed, 1)
            tryCompare(ModalKit, "openCount", 0)
            compare(answer, null)
        }

        function test_panelCloses_data() {
            return [{ tag: "关闭", click: "panelClose" }, { tag: "backdrop", click: "" }]
        }
        function test_panelCloses(data) {
            let answer = pending
            ModalKit.showBriselPanel("说明", [{ note: "一段说明" }]).then(v => answer = v)
            const panel = open()
            if (data.click)
                mouseClick(part(panel, data.click))
            else
                mouseClick(root, 400, 10)
            tryCompare(ModalKit, "openCount", 0)
            compare(answer, null)
        }

        // --- pop-up menu and context-menu region ---

        function menuItems(log) {
            return [{ label: "编辑", icon: "pencil", onTap: () => log.push("edit:" + ModalKit.openCount) },
                    { label: "复制", icon: "copy", onTap: () => log.push("copy:" + ModalKit.openCount) },
                    { label: "删除", icon: "trash", destructive: true, onTap: () => log.push("delete:" + ModalKit.openCount) }]
        }

        function test_anchoredMenuPosition_data() {
            return [
                { tag: "top-left corner", at: [5, 5], header: false, card: [8, 8] },
                { tag: "bottom-right corner", at: [790, 590], header: false, card: [584, 464] },
                { tag: "bottom-right with a header", at: [790, 590], header: true, card: [584, 428] },
                { tag: "middle", at: [300, 200], header: false, card: [300, 200] },
            ]
        }
        function test_anchoredMenuPosition(data) {
            const log = []
            const region = createTemporaryObject(regionComponent, stack, {
                longPressAction: () => ModalKit.showBriselMenu(menuItems(log), data.header ? { title: "课程" } : {})
            })
            mouseClick(region, data.at[0], data.at[1], Qt.RightButton)
            const layer = open()
            const card = part(layer, "menuCard")
            const corner = card.mapToItem(null, 0, 0)
            compare([corner.x, corner.y], data.card)
            compare(card.width, 208)
            compare(card.height, (3 + (data.header ? 1 : 0)) * 36 + 20)
            verify(!ModalKit.hasRememberedRightClick(), "the position is used once")
        }

        // The mended anchored form: the call resolves after the choice, not at once.
        function test_anchoredMenuRowClosesRunsThenResolves() {
            const log = []
            const region = createTemporaryObject(regionComponent, stack, {
                longPressAction: () => ModalKit.showBriselMenu(menuItems(log)).then(item => log.push("resolved:" + (item ? item.label : null)))
            })
            mouseClick(region, 100, 100, Qt.RightButton)
            const layer = open()
            compare(log, [], "nothing resolves while the menu is open")
            mouseClick(part(layer, "menuRow2"))
            tryCompare(log, "length", 2)
            compare(log, ["delete:0", "resolved:删除"])
        }

        function test_anchoredMenuOutsideClickResolvesNull_data() {
            return [{ tag: "tap", button: Qt.LeftButton }, { tag: "right click", button: Qt.RightButton }]
        }
        function test_anchoredMenuOutsideClickResolvesNull(data) {
            const log = []
            let below = 0
            const region = createTemporaryObject(regionComponent, stack, {
                tapAction: () => below += 1,
                longPressAction: () => ModalKit.showBriselMenu(menuItems(log)).then(item => log.push("resolved:" + item))
            })
            mouseClick(region, 100, 100, Qt.RightButton)
            open()
            mouseClick(root, 700, 500, data.button)
            tryCompare(ModalKit, "openCount", 0)
            compare(log, ["resolved:null"])
            compare(below, 0, "the outside tap goes no further")
            verify(!ModalKit.hasRememberedRightClick())
        }

        function test_bottomSheetMenu_data() {
            return [
                { tag: "row", click: "menuRow0", log: ["edit:0", "resolved:编辑"] },
                { tag: "取消", click: "menuCancel", log: ["resolved:null"] },
                { tag: "backdrop", click: "", log: ["resolved:null"] },
            ]
        }
        function test_bottomSheetMenu(data) {
            const log = []
            ModalKit.showBriselMenu(menuItems(log), { title: "课程", message: "选择操作" })
                .then(item => log.push("resolved:" + (item ? item.label : null)))
            const sheet = open()
            verify(part(sheet, "menuHeader").visible)
            compare(log, [])
            if (data.click)
                mouseClick(part(sheet, data.click))
            else
                mouseClick(root, 400, 10)
            tryCompare(log, "length", data.log.length)
            compare(log, data.log)
        }

        function test_staleRightClickAnchorsTheNextMenu() {
            const region = createTemporaryObject(regionComponent, stack, { longPressAction: () => {} })
            mouseClick(region, 50, 60, Qt.RightButton)
            verify(ModalKit.hasRememberedRightClick())
            runPosted()
            ModalKit.showBriselMenu(menuItems([]))
            const layer = open()
            verify(findChild(layer.contentItem, "menuOutside") !== null, "anchored at the old click")
            compare(part(layer, "menuCard").mapToItem(null, 0, 0), Qt.point(50, 60))
        }

        function test_tapInARegionForgetsTheRightClick() {
            let taps = 0
            const region = createTemporaryObject(regionComponent, stack,
                                                 { longPressAction: () => {}, tapAction: () => taps += 1 })
            mouseClick(region, 50, 60, Qt.RightButton)
            mouseClick(region, 50, 60)
            compare(taps, 1)
            verify(!ModalKit.hasRememberedRightClick())
            ModalKit.showBriselMenu(menuItems([]))
            const sheet = open()
            verify(findChild(sheet.contentItem, "menuCancel") !== null, "bottom-sheet form")
        }

        function test_regionWithoutLongPressIgnoresRightClicks() {
            let taps = 0
            const region = createTemporaryObject(regionComponent, stack, { tapAction: () => taps += 1 })
            mouseClick(region, 50, 60, Qt.RightButton)
            verify(!ModalKit.hasRememberedRightClick())
            compare(taps, 0)
        }

        // --- captcha dialog ---

        function test_captchaAnswers_data() {
            return [
                { tag: "empty 确定", typed: "", click: "captchaConfirm", answer: "" },
                { tag: "untrimmed 确定", typed: " 7k3p ", click: "captchaConfirm", answer: " 7k3p " },
                { tag: "取消", typed: "7k3p", click: "captchaCancel", answer: null },
            ]
        }
        function test_captchaAnswers(data) {
            let answer = pending
            ImageCodePortal.show(new ArrayBuffer(0), () => new ArrayBuffer(0)).then(v => answer = v)
            const dialog = open()
            const field = part(dialog, "codeField")
            compare(field.text, "")
            compare(field.placeholderText, "请输入验证码")
            if (data.typed)
                field.text = data.typed
            mouseClick(part(dialog, data.click))
            tryVerify(() => answer !== pending)
            compare(answer, data.answer)
            if (data.answer === "")
                verify(answer !== null, "an empty code is not a cancel")
        }

        function test_captchaBackdropDoesNotClose() {
            let answer = pending
            ImageCodePortal.show(new ArrayBuffer(0), null).then(v => answer = v)
            const dialog = open()
            // A close, once begun, ends the opened state at once: still opened, none began.
            mouseClick(root, 400, 10)
            verify(dialog.opened)
            compare(answer, pending)
            verify(!ModalKit.closeTop(), "not closed by the kit either")
            mouseClick(part(dialog, "captchaCancel"))
            tryCompare(ModalKit, "openCount", 0)
        }

        function test_captchaImageTapRefreshesAndKeepsTheField() {
            let fetched = 0
            ImageCodePortal.show(new ArrayBuffer(0), () => { fetched += 1; return new ArrayBuffer(0) })
            const dialog = open()
            verify(part(dialog, "captchaRefreshIcon").visible, "undecodable bytes show the refresh icon")
            const field = part(dialog, "codeField")
            field.text = "ab"
            mouseClick(part(dialog, "captchaImage"))
            mouseClick(part(dialog, "captchaImage"))
            compare(fetched, 2)
            compare(field.text, "ab")
            mouseClick(part(dialog, "captchaCancel"))
        }

        function test_secondCaptchaClearsTheSharedField() {
            ImageCodePortal.show(new ArrayBuffer(0), null)
            const first = open()
            part(first, "codeField").text = "1234"
            ImageCodePortal.show(new ArrayBuffer(0), null)
            compare(part(first, "codeField").text, "", "one shared field")
            ModalKit.topModal().dismiss()
            first.dismiss()
        }
    }
}
