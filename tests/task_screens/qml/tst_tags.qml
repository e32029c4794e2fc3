import QtQuick
import QtTest
import QuickTestClock
import Miravet
import TaskScreenTest

// The tag manager with its colour pop-up and the tag picker, on a real store.
Item {
    id: root
    width: 420
    height: 760

    Component {
        id: managerComponent
        TagManagerPopup {}
    }
    Component {
        id: pickerComponent
        TagPickerPopup {}
    }
    Component {
        id: spyComponent
        SignalSpy { signalName: "changeReported" }
    }

    StateTestCase {
        name: "TagSheets"
        when: windowShown

        property var sheet: null

        function init() {
            DesignKit.animationsEnabled = false
            TestStore.attach()
        }
        function cleanup() {
            if (sheet) {
                sheet.close()
                sheet = null
            }
        }
        function openManager() {
            sheet = createTemporaryObject(managerComponent, root, { manager: TagSheetKit.createManager() })
            sheet.parent = root
            sheet.open()
            tryCompare(sheet, "opened", true)
            const list = findChild(sheet.contentItem, "tagList")
            waitForItemPolished(list)
            // The rows stand where a tap reaches them once the list lies below the input row.
            tryVerify(() => list.mapToItem(root, 0, 0).y > 60)
            return sheet
        }
        // Waits for the part: list rows are made when the list is first laid out.
        function part(name) {
            tryVerify(() => findChild(sheet.contentItem, name) !== null, name)
            const found = findChild(sheet.contentItem, name)
            waitForItemPolished(found)
            return found
        }
        function type(text) {
            const input = part("tagInput")
            input.text = text
        }
        function settle() {
            tryCompare(sheet.manager, "pendingSaves", 0)
        }
        function add(text) {
            type(text)
            mouseClick(part("tagAdd"))
            settle()
        }
        function shown() {
            return sheet.manager.tags
        }

        function test_inputIsTrimmedAndDuplicatesOnlyClearIt() {
            openManager()
            verify(part("tagManagerEmpty").visible)
            add("  论文 ")
            compare(TestStore.library(), ["论文"])
            compare(part("tagInput").text, "")
            add("论文")
            compare(part("tagInput").text, "")
            compare(TestStore.library(), ["论文"])
            type("   ")
            mouseClick(part("tagAdd"))
            compare(part("tagInput").text, "   ")
        }

        function test_removedAndAddedAgainKeepsItsColour() {
            TestStore.setLibrary(["实验"])
            openManager()
            mouseClick(part("tagDot_实验"))
            const colors = sheet.colorPopup
            tryCompare(colors, "opened", true)
            mouseClick(findChild(colors.contentItem, "colorDisc1"))
            tryCompare(colors, "opened", false)
            settle()
            compare(String(part("tagDot_实验").color), String(TagSheetKit.palette[1]))
            mouseClick(part("tagRemove_实验"))
            settle()
            compare(TestStore.library(), [])
            add("实验")
            tryCompare(part("tagDot_实验"), "color", TagSheetKit.palette[1])
        }

        function test_newOrderSurvivesReopening() {
            TestStore.setLibrary(["甲", "乙", "丙"])
            openManager()
            const handle = part("tagHandle_丙")
            mousePress(handle, handle.width / 2, handle.height / 2)
            mouseMove(handle, handle.width / 2, handle.height / 2 - 50)
            mouseMove(handle, handle.width / 2, handle.height / 2 - 100)
            mouseRelease(handle, handle.width / 2, handle.height / 2 - 100)
            settle()
            compare(shown(), ["丙", "甲", "乙"])
            sheet.close()
            sheet = null
            openManager()
            compare(shown(), ["丙", "甲", "乙"])
            // A press on the row outside the handle moves nothing.
            const row = part("tagRow_甲")
            mouseDrag(row, 80, row.height / 2, 0, 60)
            compare(shown(), ["丙", "甲", "乙"])
        }

        function test_withoutAStoreEditsRunNoCallback() {
            TestStore.detach()
            openManager()
            const spy = createTemporaryObject(spyComponent, root, { target: sheet.manager })
            add("论文")
            add("实验")
            mouseClick(part("tagRemove_论文"))
            settle()
            compare(shown(), ["实验"])
            compare(spy.count, 0)
            compare(TestStore.library(), [])
        }

        function openPicker(taskTags) {
            sheet = createTemporaryObject(pickerComponent, root, { offer: TagSheetKit.pickerOffer(taskTags) })
            sheet.parent = root
            sheet.open()
            tryCompare(sheet, "opened", true)
            return sheet
        }

        function test_pickerHidesTheTasksTags() {
            TestStore.setLibrary(["论文", "实验", "社团"])
            openPicker(["实验"])
            verify(part("tagLibraryCaption").visible)
            verify(findChild(sheet.contentItem, "tagChip_论文") !== null)
            compare(findChild(sheet.contentItem, "tagChip_实验"), null)
            mouseClick(part("tagChip_社团"))
            tryCompare(sheet, "opened", false)
            compare(sheet.answer, "社团")
            sheet = null
            openPicker(["论文", "实验", "社团"])
            verify(!part("tagLibraryCaption").visible)
        }

        function test_typedTagIsReturnedNotStored() {
            TestStore.setLibrary(["论文"])
            openPicker([])
            part("tagPickerInput").text = "   "
            mouseClick(part("tagPickerPlus"))
            verify(sheet.opened)
            part("tagPickerInput").text = " 新的 "
            mouseClick(part("tagPickerPlus"))
            tryCompare(sheet, "opened", false)
            compare(sheet.answer, "新的")
            compare(TestStore.library(), ["论文"])
        }

        function test_pickerCancelAnswersNothing() {
            openPicker([])
            mouseClick(part("tagPickerCancel"))
            tryCompare(sheet, "opened", false)
            compare(sheet.answer, null)
        }
    }
}
