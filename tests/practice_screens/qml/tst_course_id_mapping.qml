import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest
import PracticeTest

// The course-code mapping editor in the running app, opened from the settings row, over the
// real settings controller and a store on real box files: saving and deleting mappings, the
// alert for an incomplete form, what the store holds, the regrouping of a student whose course
// is filed under two codes as the 学业 tab shows it, and PNG renders in
// <build>/screens/practice, light and dark.
Item {
    id: root
    width: 1200
    height: 1100

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "CourseIdMappingEditor"
        when: windowShown

        property var app
        property var editorPage

        function init() {
            DesignKit.animationsEnabled = false
            OptionTestEnv.setUp()
            PracticeTestEnv.loadStudent("student_one_course_two_codes.json", "3200100001")
        }
        function cleanup() {
            const form = ModalKit.topModal()
            if (form && form.currentAlert)
                form.currentAlert.close()
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            SystemColors.dark = false
            OptionTestEnv.settle()
            app = null
            editorPage = null
        }
        function child(parent, name) {
            const found = findChild(parent, name)
            verify(found !== null, name)
            return found
        }
        // The settings tab, then its row "自定义课程代码映射". A tab is built when first shown:
        // `shownFirst` is a tab to show before the settings tab, so that it is there too.
        function openEditor(shownFirst) {
            DesktopNav.switchTo(shownFirst === undefined ? 4 : shownFirst)
            app = createTemporaryObject(appComponent, root, { width: root.width, height: root.height })
            waitForRendering(app)
            DesktopNav.switchTo(4)
            waitForRendering(app)
            const settings = child(app, "tabPage4")
            const row = child(settings, "courseIdMappingRow")
            verify(row.visible)
            const list = child(settings, "optionList")
            const top = row.mapToItem(list.contentItem, 0, 0).y
            list.contentY = Math.max(0, Math.min(top - 100, list.contentHeight - list.height))
            waitForRendering(list)
            mouseClick(row, 20, row.height / 2)
            editorPage = Navigator.currentItem()
            compare(editorPage.objectName, "courseIdMappingEditPage")
            waitForRendering(editorPage)
            compare(child(editorPage, "headerTitle").text, "自定义课程代码映射")
            return editorPage
        }
        function openForm() {
            mouseClick(child(editorPage, "mappingAddButton"))
            const form = ModalKit.topModal()
            verify(form !== null)
            compare(form.objectName, "courseIdMappingEditForm")
            tryVerify(function() { return form.opened })
            compare(child(form.contentItem, "mappingFormTitle").text, "添加新的映射关系")
            return form
        }
        function fill(form, id1, id2, comment) {
            compare(form.originalField.text, "")
            compare(form.newField.text, "")
            compare(form.commentField.text, "")
            form.originalField.text = id1
            form.newField.text = id2
            form.commentField.text = comment
            mouseClick(child(form.contentItem, "mappingSaveButton"))
        }
        function shownRows() {
            const rows = []
            for (let i = 0; ; ++i) {
                const row = findChild(editorPage, "mappingRow" + i)
                if (row === null)
                    break
                rows.push(child(row, "mappingText").text)
            }
            return rows
        }
        function render(name) {
            const folder = PracticeTestEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                app.Window.window.update()
                waitForRendering(app)
                grabImage(app).save(folder + "/" + name + (dark ? "_dark" : "") + ".png")
            }
            SystemColors.dark = false
        }

        // Each step is a save of the form ([original, new, note]) or a delete of a row (a number).
        function test_edits_data() {
            return [
                { tag: "A to B, then B to C", steps: [["A1", "B1", "甲"], ["B1", "C1", "乙"]],
                  rows: ["乙： B1 <-> C1"] },
                { tag: "A to B, then A to C", steps: [["A1", "B1", "甲"], ["A1", "C1", "乙"]],
                  rows: ["乙： A1 <-> C1"] },
                { tag: "spaces are kept as typed", steps: [["  ", " B ", " "]], rows: [" ：    <->  B "] },
                { tag: "deleting the only mapping", steps: [["A1", "B1", "甲"], 0], rows: [] },
                { tag: "three mappings", steps: [["C1", "X1", "丙"], ["A1", "X2", "甲"], ["B1", "X3", "乙"]],
                  rows: ["丙： C1 <-> X1", "甲： A1 <-> X2", "乙： B1 <-> X3"], render: "mapping_editor_three" },
            ]
        }
        function test_edits(data) {
            openEditor()
            for (let i = 0; i < data.steps.length; ++i) {
                const step = data.steps[i]
                if (typeof step === "number") {
                    mouseClick(child(child(editorPage, "mappingRow" + step), "mappingDelete"))
                    continue
                }
                const form = openForm()
                fill(form, step[0], step[1], step[2])
                tryVerify(function() { return ModalKit.topModal() === null })
            }
            compare(shownRows(), data.rows)
            verify(child(editorPage, "mappingAddButton").visible)
            OptionTestEnv.settle()
            compare(OptionTestEnv.storedMappingRows(), data.rows.length)
            if (data.rows.length === 0)
                render("mapping_editor_empty")
            if (data.render)
                render(data.render)
        }

        // An empty field: the alert, then the form is still there with what was typed, and the
        // list is unchanged.
        function test_incomplete_form_data() {
            return [
                { tag: "no original code", fields: ["", "B1", "甲"] },
                { tag: "no new code", fields: ["A1", "", "甲"] },
                { tag: "no note", fields: ["A1", "B1", ""] },
            ]
        }
        function test_incomplete_form(data) {
            openEditor()
            const form = openForm()
            fill(form, data.fields[0], data.fields[1], data.fields[2])
            const alert = form.currentAlert
            verify(alert !== null)
            tryVerify(function() { return alert.opened })
            compare(child(alert.contentItem, "alertTitle").text, "错误")
            compare(child(alert.contentItem, "alertMessage").text, "请填写所有字段")
            compare(alert.actions, ["确定"])
            verify(findChild(alert.contentItem, "alertAction1") === null)
            if (data.tag === "no note")
                render("mapping_editor_form_alert")
            mouseClick(child(alert.contentItem, "alertAction0"))
            tryVerify(function() { return form.currentAlert === null })
            compare(ModalKit.topModal(), form)
            verify(form.opened)
            compare([form.originalField.text, form.newField.text, form.commentField.text], data.fields)
            compare(shownRows(), [])
            OptionTestEnv.settle()
            verify(OptionTestEnv.storedMappingRows() <= 0)
        }

        // One course under two codes of 3 credits each: 6.0 credits, 3.0 once one code maps to
        // the other (the holder is told and the 学业 tab shows it), 6.0 again after the delete.
        function test_mapping_regroups_the_grades() {
            openEditor(3)
            const home = child(app, "tabPage3")
            const credit = child(home, "credit")
            compare(credit.value, "6.0")
            compare(PracticeTestEnv.credit(), 6.0)
            const form = openForm()
            fill(form, "KVU1001A", "KVU1001B", "程序设计")
            tryVerify(function() { return PracticeTestEnv.credit() === 3.0 })
            tryVerify(function() { return PracticeTestEnv.scholarNotifications() >= 1 })
            compare(PracticeTestEnv.gradeGroups(), 1)
            tryCompare(credit, "value", "3.0")
            mouseClick(child(child(editorPage, "mappingRow0"), "mappingDelete"))
            tryVerify(function() { return PracticeTestEnv.credit() === 6.0 })
            compare(PracticeTestEnv.gradeGroups(), 2)
            tryCompare(credit, "value", "6.0")
        }
    }
}
