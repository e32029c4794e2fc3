import QtQuick
import QtTest
import QuickTestClock
import Miravet
import CourseTest

// The course detail page's own sections (materials, comments, linked to-dos, focus time) and
// the picture view, over a root navigator with a real store in a home of its own
// (CourseSectionsEnv). PNG renders go to <build>/screens/course_pages.
Item {
    id: root
    width: 600
    height: 2000

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }

    StateTestCase {
        name: "CourseSections"
        when: windowShown

        property string courseId: ""

        function init() {
            DesignKit.animationsEnabled = false
            CourseTestEnv.setUp(1)
            CourseSectionsEnv.setUp()
            courseId = CourseTestEnv.courseId("线性代数")
            verify(courseId.length > 0)
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            SystemColors.dark = false
            DesignKit.animationsEnabled = true
            CourseSectionsEnv.tearDown()
            CourseTestEnv.tearDown()
        }

        function openDetail() {
            const depth = Navigator.depth
            CoursePages.openCourse(courseId)
            tryCompare(Navigator, "depth", depth + 1)
            const page = Navigator.currentItem()
            compare(page.objectName, "courseDetailPage")
            waitForRendering(page)
            return page
        }
        function tap(item) {
            mouseClick(item, item.width / 2, item.height / 2)
        }
        function addButtonText(page) {
            return findChild(findChild(page, "addMaterialButton"), "pillLabel").text
        }
        function rowOf(page, name, index) {
            return findChild(page, name + index)
        }
        // A part of a popup (its items live under the content item).
        function part(modal, name) {
            tryCompare(modal, "opened", true)
            const found = findChild(modal.contentItem, name)
            verify(found !== null, name)
            return found
        }
        function render(item, name) {
            const folder = CourseSectionsEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                item.Window.window.update()
                waitForRendering(item)
                runPosted()
                grabImage(item).save(folder + "/" + name + (dark ? "_dark" : "") + ".png")
            }
            SystemColors.dark = false
        }

        function test_noSecondAddWhileThePickerIsOpen() {
            const page = openDetail()
            compare(addButtonText(page), "添加图片 / 文件")
            CourseSectionsEnv.pickFiles([CourseSectionsEnv.makeSource("板书.png", "png"),
                                         CourseSectionsEnv.makeSource("讲义.pdf", "pdf", 4096)])
            CourseSectionsEnv.holdPicker(true)
            tap(findChild(page, "addMaterialButton"))
            compare(CourseSectionsEnv.pickerCalls, 1)
            compare(addButtonText(page), "正在添加…")
            tap(findChild(page, "addMaterialButton"))
            page.mountSections.add()
            compare(CourseSectionsEnv.pickerCalls, 1)
            CourseSectionsEnv.releasePicker()
            tryCompare(page.mountSections, "busy", false)
            compare(addButtonText(page), "添加图片 / 文件")
            const first = rowOf(page, "attachmentRow", 0)
            compare(findChild(first, "attachmentName").text, "板书.png")
            tryCompare(findChild(first, "attachmentThumbnail"), "visible", true)
            compare(findChild(rowOf(page, "attachmentRow", 1), "attachmentHint").text, "4.0 KB · 长按可重命名")
            verify(CourseSectionsEnv.storedMount(courseId).indexOf("讲义.pdf") >= 0)
        }

        function test_aFailingCopyEndsTheBusyState() {
            const page = openDetail()
            CourseSectionsEnv.pickFiles([CourseSectionsEnv.screensFolder() + "/没有这个文件.pdf"])
            tap(findChild(page, "addMaterialButton"))
            compare(CourseSectionsEnv.pickerCalls, 1)
            tryCompare(page.mountSections, "busy", false)
            compare(addButtonText(page), "添加图片 / 文件")
            compare(rowOf(page, "attachmentRow", 0), null)
            compare(findChild(page, "materialsHint").visible, true)
        }

        function test_missingAndForeignPicturesShowTheIconAndTapToTheAlert() {
            CourseSectionsEnv.seedMount(courseId)
            const page = openDetail()
            const spy = Qt.createQmlObject("import QtTest; SignalSpy {}", root)
            spy.target = page.mountSections
            spy.signalName = "openFailed"
            for (const index of [2, 3]) {
                const row = rowOf(page, "attachmentRow", index)
                compare(findChild(row, "attachmentThumbnail").visible, false)
                compare(findChild(row, "attachmentUndecodable").visible, false)
                const icon = findChild(row, "attachmentIcon")
                compare(icon.visible, true)
                compare(icon.name, "photo")
                compare(findChild(row, "attachmentHint").text, "长按可重命名")
                tap(findChild(row, "attachmentName"))
                tryCompare(spy, "count", index - 1)
                tryVerify(() => ModalKit.topModal() !== null)
                compare(ModalKit.topModal().title, "打不开这个附件")
                compare(ModalKit.topModal().message, "文件可能已被删除或移动。")
                if (index === 2)
                    render(root, "course_sections_open_failed")
                verify(ModalKit.closeTop())
                tryCompare(ModalKit, "openCount", 0)
            }
            compare(CourseSectionsEnv.shared, 0)
            // The PDF opens in the default application.
            tap(findChild(rowOf(page, "attachmentRow", 1), "attachmentName"))
            tryCompare(CourseSectionsEnv, "shared", 1)
            compare(findChild(rowOf(page, "attachmentRow", 1), "attachmentIcon").name, "doc_text")
            spy.destroy()
        }

        function test_rightClickMenuRenamesAndDeletes() {
            CourseSectionsEnv.seedMount(courseId)
            const page = openDetail()
            const row = rowOf(page, "attachmentRow", 1)
            mouseClick(findChild(row, "attachmentName"), 5, 5, Qt.RightButton)
            tryVerify(() => ModalKit.topModal() !== null)
            let menu = ModalKit.topModal()
            compare(menu.title, "第三章 课件.pdf")
            compare(menu.rows.map(r => r.label), ["重命名", "用其它应用打开", "删除"])
            compare(menu.rows.map(r => !!r.destructive), [false, false, false])
            mouseClick(part(menu, "menuRow0"))
            tryVerify(() => ModalKit.topModal() !== null && ModalKit.topModal().title === "重命名")
            const alert = ModalKit.topModal()
            part(alert, "alertField").text = "  期中复习  "
            mouseClick(part(alert, "alertAction1"))
            tryCompare(findChild(rowOf(page, "attachmentRow", 1), "attachmentName"), "text", "期中复习.pdf")
            tryVerify(() => CourseSectionsEnv.storedMount(courseId).indexOf("期中复习.pdf") >= 0)
            tryCompare(ModalKit, "openCount", 0)

            // The rows were laid out anew.
            waitForRendering(page)
            mouseClick(findChild(rowOf(page, "attachmentRow", 1), "attachmentName"), 5, 5, Qt.RightButton)
            tryVerify(() => ModalKit.topModal() !== null)
            menu = ModalKit.topModal()
            compare(menu.title, "期中复习.pdf")
            mouseClick(part(menu, "menuRow2"))
            tryCompare(findChild(rowOf(page, "attachmentRow", 1), "attachmentName"), "text", "丢了的照片.jpg")
            compare(findChild(rowOf(page, "attachmentRow", 0), "attachmentName").text, "黑板.png")
            tryVerify(() => CourseSectionsEnv.storedMount(courseId).indexOf("期中复习.pdf") < 0)
        }

        function test_linkedTasks() {
            CourseSectionsEnv.seedTasks(courseId)
            const page = openDetail()
            const rows = []
            for (let i = 0; ; ++i) {
                const row = rowOf(page, "taskRow", i)
                if (row === null)
                    break
                rows.push(row)
            }
            compare(rows.length, 5)
            compare(findChild(rows[0], "taskSummary").text, "交第三章习题")
            compare(findChild(rows[0], "taskDue").text, "今天 23:59")
            compare(findChild(rows[1], "taskDue").text, "3 月 12 日")
            const done = findChild(rows[2], "taskSummary")
            compare(done.text, "预习第二章")
            compare(done.font.strikeout, true)
            compare(findChild(rows[2], "taskStatusIcon").name, "check_circle_fill")
            compare(findChild(rows[0], "taskSummary").font.strikeout, false)
            compare(findChild(rows[3], "taskDue").text, "备忘")
            compare(findChild(rows[4], "taskSummary").text, "未命名待办")
            compare(findChild(page, "tasksEmpty").visible, false)
        }

        function test_createLinksANewRunningTask() {
            const page = openDetail()
            compare(findChild(page, "tasksEmpty").visible, true)
            // A sheet closed without saving changes nothing.
            CourseSectionsEnv.scriptSheet("")
            tap(findChild(page, "createTaskButton"))
            tryCompare(CourseSectionsEnv, "sheetCalls", 1)
            compare(CourseSectionsEnv.listedTasks(), [])
            compare(CourseSectionsEnv.storedTaskCount(), 0)
            compare(findChild(page, "tasksEmpty").visible, true)

            CourseSectionsEnv.scriptSheet("复习第四章")
            tap(findChild(page, "createTaskButton"))
            tryCompare(CourseSectionsEnv, "sheetCalls", 2)
            compare(CourseSectionsEnv.lastDraftCourseId(), courseId)
            tryVerify(() => rowOf(page, "taskRow", 0) !== null)
            compare(findChild(rowOf(page, "taskRow", 0), "taskSummary").text, "复习第四章")
            compare(CourseSectionsEnv.listedTasks(), ["复习第四章|0"])
            compare(CourseSectionsEnv.storedTaskCount(), 1)
        }

        function test_wheelZoomStopsAtOneAndSix() {
            CourseSectionsEnv.seedMount(courseId)
            const page = openDetail()
            const depth = Navigator.depth
            tap(findChild(rowOf(page, "attachmentRow", 0), "attachmentName"))
            tryCompare(Navigator, "depth", depth + 1)
            const preview = Navigator.currentItem()
            compare(preview.objectName, "courseImagePreview")
            compare(findChild(preview, "previewTitle").text, "黑板.png")
            compare(findChild(preview, "previewHint").text, "捏合放大 · 拖动查看")
            tryCompare(preview, "failed", false)
            compare(preview.zoom, 1)
            render(preview, "course_picture_view")
            // The wheel over the middle of the view, wherever the zoomed picture has moved.
            const viewer = findChild(preview, "previewViewer")
            const x = viewer.width / 2, y = viewer.height / 2
            mouseWheel(viewer, x, y, 0, 120)
            verify(preview.zoom > 1)
            for (let i = 0; i < 20; ++i)
                mouseWheel(viewer, x, y, 0, 120)
            compare(preview.zoom, 6)
            mouseWheel(viewer, x, y, 0, 120)
            compare(preview.zoom, 6)
            for (let i = 0; i < 30; ++i)
                mouseWheel(viewer, x, y, 0, -120)
            compare(preview.zoom, 1)
            tap(findChild(preview, "previewDone"))
            tryCompare(Navigator, "depth", depth)
        }

        function test_undecodablePicture() {
            // A file with a picture's name that is no picture: grey square in the row, the
            // failure text in the picture view.
            CourseSectionsEnv.pickFiles([CourseSectionsEnv.makeSource("坏图.png", "bytes", 100)])
            const page = openDetail()
            tap(findChild(page, "addMaterialButton"))
            tryVerify(() => rowOf(page, "attachmentRow", 0) !== null)
            const row = rowOf(page, "attachmentRow", 0)
            tryCompare(findChild(row, "attachmentUndecodable"), "visible", true)
            tap(findChild(row, "attachmentName"))
            tryCompare(Navigator.currentItem(), "objectName", "courseImagePreview")
            const preview = Navigator.currentItem()
            tryCompare(preview, "failed", true)
            compare(findChild(preview, "previewFailure").visible, true)
            compare(findChild(preview, "previewFailure").text, "这张图打不开了")
        }

        function test_commentsNewestFirstAndBlankIgnored() {
            CourseSectionsEnv.seedMount(courseId)
            const page = openDetail()
            const field = findChild(page, "commentField")
            field.text = "   "
            tap(findChild(page, "commentSend"))
            compare(field.text, "   ")
            compare(findChild(rowOf(page, "commentRow", 0), "commentContent").text, "<b>习题课</b> 改到周四")
            compare(findChild(rowOf(page, "commentRow", 0), "commentContent").textFormat, Text.PlainText)
            compare(findChild(rowOf(page, "commentRow", 0), "commentStamp").text, "今天 08:30")
            compare(findChild(rowOf(page, "commentRow", 1), "commentStamp").text, "3 月 2 日 14:05")
            field.text = " 带计算器 "
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(field.text, "")
            compare(findChild(rowOf(page, "commentRow", 0), "commentContent").text, "带计算器")
            tryVerify(() => CourseSectionsEnv.storedMount(courseId).indexOf("带计算器") >= 0)
            // The materials are still in the record the comment saved.
            verify(CourseSectionsEnv.storedMount(courseId).indexOf("第三章 课件.pdf") >= 0)
        }

        function test_renders() {
            CourseSectionsEnv.seedMount(courseId)
            CourseSectionsEnv.seedTasks(courseId)
            CourseSectionsEnv.seedFocus(courseId, 6)
            let page = openDetail()
            const focus = findChild(page, "courseFocusSection")
            compare(findChild(focus, "focusCount").text, "6 次")
            compare(findChild(focus, "focusMore").visible, true)
            compare(findChild(focus, "focusRow5"), null)
            compare(findChild(findChild(focus, "focusRow0"), "focusStart").text, "3-8 09:00")
            tryCompare(findChild(rowOf(page, "attachmentRow", 0), "attachmentThumbnail"), "visible", true)
            findChild(page, "courseDetailFlick").contentY = findChild(page, "courseMaterialsSlot").y - 80
            render(page, "course_sections")

            // The rename alert of the PDF.
            page.mountSections.rename(1)
            tryVerify(() => ModalKit.topModal() !== null)
            const alert = ModalKit.topModal()
            compare(alert.title, "重命名")
            compare(alert.text, "第三章 课件")
            compare(alert.note, "后缀 .pdf 会保留")
            compare(alert.placeholder, "新名字")
            compare(alert.confirmLabel, "保存")
            render(root, "course_sections_rename")
            ModalKit.closeTop()
            tryCompare(ModalKit, "openCount", 0)

            // The same course empty, with linking on and off.
            Navigator.popUntilFirst()
            CourseSectionsEnv.tearDown()
            CourseSectionsEnv.setUp()
            page = openDetail()
            let hint = findChild(page, "focusHint")
            compare(hint.visible, true)
            compare(hint.text, "这门课还没有专注记录。\n专注自动计入课程是开着的：上课时段里开始的自由专注，结束后会自动算到这门课上。")
            findChild(page, "courseDetailFlick").contentY = findChild(page, "courseMaterialsSlot").y - 80
            render(page, "course_sections_empty")
            CourseSectionsEnv.setAttributeToCourse(false)
            Navigator.popUntilFirst()
            page = openDetail()
            hint = findChild(page, "focusHint")
            compare(hint.text, "这门课还没有专注记录。\n专注自动计入课程：已关闭（设置 → 专注里可打开）")
            findChild(page, "courseDetailFlick").contentY = findChild(page, "courseMaterialsSlot").y - 80
            render(page, "course_sections_empty_linking_off")
        }
    }
}
