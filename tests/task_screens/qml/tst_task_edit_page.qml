import QtQuick
import QtTest
import QuickTestClock
import Miravet
import TaskScreenTest

// The task detail page's time card, status line, reminder row, focus chip and comment input on
// fixture tasks.
Item {
    id: root
    width: 480
    height: 900

    Component {
        id: pageComponent
        TaskEditPage { anchors.fill: parent }
    }

    StateTestCase {
        name: "TaskEditPage"
        when: windowShown

        function openPage(kind, focusMinutes, reminderOn) {
            const page = createTemporaryObject(pageComponent, root)
            TaskSheetFixture.loadEdit(page.controller, kind, focusMinutes || 0, reminderOn || false)
            waitForRendering(page)
            return page
        }
        function part(page, name) {
            const found = findChild(page, name)
            verify(found !== null, name)
            return found
        }
        function pillText(page, name) {
            return findChild(part(page, name), "pillText").text
        }

        function test_memoShowsOnlyTheKindControl() {
            const page = openPage(4)
            verify(part(page, "kindControl").visible)
            verify(!part(page, "timeRows").visible)
            verify(!part(page, "statusLine").visible)
            compare(findChild(part(page, "kindControl"), "kindHint").text, "随手记下，不设时间、不提醒、永不逾期、不进日历")
        }

        function test_reminderTaskReadsItsMoment() {
            const page = openPage(3, 0, true)
            verify(part(page, "timeRows").visible)
            verify(!part(page, "endRow").visible)
            verify(!part(page, "startRow").visible)
            compare(part(page, "reminderText").text, "到点提醒：2025 年 3 月 4 日 18:00")
            verify(part(page, "clearReminder").visible)
            mouseClick(part(page, "clearReminder"))
            compare(part(page, "reminderText").text, "添加提醒")
            verify(!part(page, "clearReminder").visible)
        }

        function test_activityRows() {
            const page = openPage(1)
            verify(part(page, "endRow").visible)
            verify(part(page, "startRow").visible)
            compare(pillText(page, "endChip"), "2025 年 3 月 4 日 18:00 结束")
            compare(part(page, "reminderText").text, "添加提醒")
            // A kind change from the control: a deadline ends in "截止" and has no start row.
            mouseClick(findChild(part(page, "kindControl"), "kindSegment_0"))
            compare(pillText(page, "endChip"), "2025 年 3 月 4 日 18:00 截止")
            verify(!part(page, "startRow").visible)
        }

        function test_focusChipReadsTheRecordedTime_data() {
            return [
                { tag: "none", minutes: 0, text: "开始专注" },
                { tag: "65 minutes", minutes: 65, text: "开始专注 · 已记 1 小时 5 分" },
                { tag: "2 hours", minutes: 120, text: "开始专注 · 已记 2 小时" },
                { tag: "5 minutes", minutes: 5, text: "开始专注 · 已记 5 分" },
            ]
        }
        function test_focusChipReadsTheRecordedTime(data) {
            const page = openPage(0, data.minutes)
            compare(pillText(page, "focusChip"), data.text)
        }

        // A comment of blanks is not added and the input keeps its text; the send button and the
        // submit key add a trimmed one and clear the input.
        function test_blankCommentIsNotAdded() {
            const page = openPage(0)
            const scroller = part(page, "scroller")
            scroller.contentY = scroller.contentHeight - scroller.height
            waitForRendering(page)
            const input = part(page, "commentInput")
            verify(part(page, "noComments").visible)
            input.text = "   "
            mouseClick(part(page, "sendComment"))
            compare(input.text, "   ")
            verify(part(page, "noComments").visible)
            input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(input.text, "   ")
            compare(page.c.comments.length, 0)
            input.text = " 带伞 "
            keyClick(Qt.Key_Return)
            compare(input.text, "")
            compare(page.c.comments.length, 1)
            compare(page.c.comments[0].content, "带伞")
            verify(!part(page, "noComments").visible)
        }

        function test_titleIsPlainText() {
            const page = openPage(0)
            const title = part(page, "titleField")
            compare(title.text, "<b>实验报告</b>")
            compare(title.textFormat, TextEdit.PlainText)
            compare(pillText(page, "completionChip"), "完成待办")
            compare(pillText(page, "priorityChip"), "优先级：普通")
            compare(pillText(page, "repeatChip"), "设置重复：不重复")
        }
    }
}
