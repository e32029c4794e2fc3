import QtQuick
import QtTest
import QuickTestClock
import Miravet
import TaskScreenTest

// The time panel with its kind control, and the filter and sort sheets, on fixture tasks and a
// bare view state.
Item {
    id: root
    width: 420
    height: 820

    Component {
        id: panelComponent
        TaskTimePanelPopup {}
    }
    Component {
        id: kindControlComponent
        TaskKindControl {}
    }
    Component {
        id: filterComponent
        TaskFilterSheetPopup {}
    }
    Component {
        id: sortComponent
        TaskSortSheetPopup {}
    }
    Component {
        id: kindSheetComponent
        TaskKindFilterSheetPopup {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    StateTestCase {
        name: "TaskSheets"
        when: windowShown

        property var sheet: null

        function init() {
            DesignKit.animationsEnabled = false
        }
        function cleanup() {
            if (sheet) {
                sheet.close()
                sheet = null
            }
        }
        function open(component, properties) {
            sheet = createTemporaryObject(component, root, properties)
            sheet.parent = root
            sheet.open()
            tryCompare(sheet, "opened", true)
            // Rows and columns place their children on the next polish.
            waitForRendering(sheet.contentItem)
            return sheet
        }
        function part(name) {
            tryVerify(() => findChild(sheet.contentItem, name) !== null, name)
            const found = findChild(sheet.contentItem, name)
            waitForItemPolished(found)
            return found
        }
        // An unset optional of the view state or the working copy.
        function unset(v) {
            return v === null || v === undefined
        }
        function value(rowName) {
            return findChild(part(rowName), "rowValue").text
        }

        // ---- the time panel ----

        function test_rowsOfEachKind_data() {
            return [
                { tag: "activity", kind: 1, rows: ["startRow", "endRow", "reminderRow", "repeatRow"] },
                { tag: "past copy", kind: 2, rows: ["startRow", "endRow", "reminderRow", "repeatRow"] },
                { tag: "deadline", kind: 0, rows: ["endRow", "reminderRow", "repeatRow"] },
                { tag: "reminder", kind: 3, rows: ["reminderRow", "repeatRow"] },
                { tag: "memo", kind: 4, rows: ["repeatRow"] },
            ]
        }
        function test_rowsOfEachKind(data) {
            open(panelComponent, { panel: TaskSheetFixture.timePanel(data.kind) })
            const shown = ["startRow", "endRow", "reminderRow", "repeatRow"].filter(n => part(n).visible)
            compare(shown, data.rows)
            compare(value("repeatRow"), "不重复")
        }

        function test_rowTexts() {
            open(panelComponent, { panel: TaskSheetFixture.timePanel(1) })
            compare(value("startRow"), "2025 年 3 月 4 日 14:00")
            compare(value("endRow"), "2025 年 3 月 4 日 16:00")
            compare(part("endRow").label, "结束时间")
            compare(part("reminderRow").label, "提醒时间")
            compare(value("reminderRow"), "未设置")
            sheet.close()
            open(panelComponent, { panel: TaskSheetFixture.timePanel(0) })
            compare(part("endRow").label, "截止时间")
            sheet.close()
            open(panelComponent, { panel: TaskSheetFixture.timePanel(3) })
            compare(part("reminderRow").label, "提醒我")
        }

        function test_clearingTheReminderShowsUnset() {
            open(panelComponent, { panel: TaskSheetFixture.timePanel(0, true) })
            compare(value("reminderRow"), "2025 年 3 月 4 日 17:30")
            verify(part("reminderRow").highlight)
            const clear = part("clearReminder")
            verify(clear.visible)
            mouseClick(clear)
            compare(value("reminderRow"), "未设置")
            verify(!part("reminderRow").highlight)
            verify(!clear.visible)
            verify(!TaskSheetFixture.taskReminderEnabled())
            compare(TaskSheetFixture.changes, 1)
        }

        function test_kindControlChangesTheTask() {
            open(panelComponent, { panel: TaskSheetFixture.timePanel(1) })
            mouseClick(part("kindSegment_4"))
            compare(sheet.panel.kind, 4)
            verify(!part("startRow").visible)
            verify(!part("reminderRow").visible)
            compare(findChild(part("kindControl"), "kindHint").text, "随手记下，不设时间、不提醒、永不逾期、不进日历")
            compare(TaskSheetFixture.changes, 1)
            // The shown kind again: nothing happens.
            mouseClick(part("kindSegment_4"))
            compare(TaskSheetFixture.changes, 1)
        }

        function test_pastCopyShowsAsActivity() {
            const control = createTemporaryObject(kindControlComponent, root, { width: 360, kind: 2 })
            const spy = createTemporaryObject(spyComponent, root, { target: control, signalName: "kindPicked" })
            waitForRendering(control)
            compare(control.shownKind, 1)
            compare(findChild(control, "kindThumb").x, 2)
            compare(findChild(control, "kindHint").text, "有开始和结束，占一段时间；提醒锚开始，日历里占时段")
            mouseClick(findChild(control, "kindSegment_1"))
            compare(spy.count, 0)
            mouseClick(findChild(control, "kindSegment_0"))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 0)
            compare(control.kind, 2, "the control itself changes nothing")
        }

        // ---- the filter sheet ----

        function test_closeButtonDiscardsAndResetClearsAtOnce() {
            const controller = TaskSheetFixture.controller()
            controller.filterPriorities = [3]
            open(filterComponent, { filter: TaskSheetFixture.filterState() })
            verify(part("priorityChip_3").selected)
            mouseClick(part("completedChip_true"))
            mouseClick(part("kindChip_0"))
            mouseClick(part("dueChip_today"))
            verify(part("kindChip_0").selected)
            mouseClick(part("filterClose"))
            tryCompare(sheet, "opened", false)
            verify(unset(controller.filterCompleted))
            compare(controller.filterKinds, [])
            verify(unset(controller.filterDue))
            compare(controller.filterPriorities, [3])

            // "重置" clears the list's filters at once; the close button then keeps them cleared.
            open(filterComponent, { filter: TaskSheetFixture.filterState() })
            verify(!part("kindChip_0").selected)
            mouseClick(part("filterReset"))
            compare(controller.filterPriorities, [])
            verify(!part("priorityChip_3").selected)
            verify(sheet.opened)
            mouseClick(part("filterClose"))
            compare(controller.hasActiveFilters, false)
        }

        function test_confirmWritesTheCopy() {
            const controller = TaskSheetFixture.controller()
            open(filterComponent, { filter: TaskSheetFixture.filterState() })
            mouseClick(part("completedChip_false"))
            mouseClick(part("kindChip_1"))
            mouseClick(part("kindChip_4"))
            mouseClick(part("priorityChip_2"))
            mouseClick(part("dueChip_none"))
            mouseClick(part("filterConfirm"))
            tryCompare(sheet, "opened", false)
            compare(controller.filterCompleted, false)
            compare(controller.filterKinds, [1, 4])
            compare(controller.filterPriorities, [2])
            compare(controller.filterDue, "none")
        }

        function test_completionChipsAreExclusive() {
            TaskSheetFixture.controller()
            open(filterComponent, { filter: TaskSheetFixture.filterState() })
            mouseClick(part("completedChip_true"))
            mouseClick(part("completedChip_false"))
            verify(part("completedChip_false").selected)
            verify(!part("completedChip_true").selected)
            compare(sheet.filter.completed, false)
            mouseClick(part("completedChip_false"))
            verify(!part("completedChip_false").selected)
            verify(unset(sheet.filter.completed))
            // The due window works the same way: the chosen chip again clears it.
            mouseClick(part("dueChip_week"))
            mouseClick(part("dueChip_tomorrow"))
            compare(sheet.filter.due, "tomorrow")
            mouseClick(part("dueChip_tomorrow"))
            verify(unset(sheet.filter.due))
        }

        function test_rangeRowTexts() {
            TaskSheetFixture.controller()
            open(filterComponent, { filter: TaskSheetFixture.filterState() })
            compare(part("rangeStartText").text, "开始日期")
            compare(part("rangeEndText").text, "结束日期")
            sheet.close()
            TaskSheetFixture.setFilterStart(2025, 3, 4)
            open(filterComponent, { filter: TaskSheetFixture.filterState() })
            compare(part("rangeStartText").text, "2025 年 3 月 4 日")
            compare(part("rangeEndText").text, "结束日期")
        }

        // ---- the sort and kind sheets ----

        function test_sortArrowsSetFieldAndDirection() {
            const controller = TaskSheetFixture.controller()
            open(sortComponent, { controller: controller })
            verify(part("sortRow_createdAt").current)
            verify(part("sort_createdAt_down").highlighted)
            mouseClick(part("sort_priority_down"))
            compare(controller.sortField, "priority")
            compare(controller.sortAscending, false)
            verify(part("sort_priority_down").highlighted)
            verify(!part("sort_priority_up").highlighted)
            verify(!part("sortRow_createdAt").current)
            mouseClick(part("sort_priority_up"))
            compare(controller.sortAscending, true)
            verify(part("sort_priority_up").highlighted)
            verify(sheet.opened, "the sort sheet stays open")
            // The to-do page's sort chip reads the field's label.
            compare(TaskSheetKit.sortLabel(controller.sortField), "优先级")
            mouseClick(part("sort_endTime_up"))
            compare(TaskSheetKit.sortLabel(controller.sortField), "截止时间")
        }

        function test_kindSheetResetAndDismiss() {
            const controller = TaskSheetFixture.controller()
            controller.filterKinds = [0, 3]
            open(kindSheetComponent, { kinds: TaskSheetFixture.kindFilterState() })
            verify(part("kindRow_0").chosen)
            verify(part("kindRow_3").chosen)
            mouseClick(part("kindRow_4"))
            verify(part("kindRow_4").chosen)
            compare(controller.filterKinds, [0, 3], "the copy is private until 确定")
            mouseClick(part("kindReset"))
            compare(controller.filterKinds, [])
            verify(!part("kindRow_0").chosen)
            sheet.close()
            open(filterComponent, { filter: TaskSheetFixture.filterState() })
            for (const k of [0, 1, 3, 4])
                verify(!part("kindChip_" + k).selected)
            sheet.close()
            open(kindSheetComponent, { kinds: TaskSheetFixture.kindFilterState() })
            mouseClick(part("kindRow_3"))
            mouseClick(part("kindRow_1"))
            mouseClick(part("kindConfirm"))
            tryCompare(sheet, "opened", false)
            compare(controller.filterKinds, [3, 1])
            compare(controller.kindFilterLabel, "提醒·活动")
        }
    }
}
