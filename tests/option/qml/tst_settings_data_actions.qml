import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest

// The settings page's data actions in the running app over a real store, a scratch home, a
// scripted file picker and a recording share helper: the export handed to the share helper, the
// imports of bundle files and iCalendar files with their previews, a cancelled picker, the
// answers to files that are not ours, the merge made again when the list moved while the preview
// was open, and a page that went away while the picker was open.
Item {
    id: root
    width: 1500
    height: 1100

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "SettingsDataActions"
        when: windowShown

        property var app: null
        property var page: null

        function init() {
            DataActionsTestEnv.tearDown()
            OptionTestEnv.setUp()
            SettingsModTestEnv.reset()
            DataActionsTestEnv.setUp()
            DesignKit.animationsEnabled = false
            DesktopNav.switchTo(4)
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            closeApp()
            DataActionsTestEnv.tearDown()
            SettingsModTestEnv.reset()
        }

        function openApp() {
            app = appComponent.createObject(root, { width: root.width, height: root.height })
            waitForRendering(app)
            page = findChild(app, "tabPage4")
            verify(page !== null)
            return page
        }
        function closeApp() {
            if (app) {
                app.destroy()
                app = null
                page = null
                runPosted()
            }
        }
        function row(name) {
            const r = findChild(page, name)
            verify(r !== null, name)
            return r
        }
        function tap(name) {
            const item = row(name)
            const list = findChild(page, "optionList")
            const top = item.mapToItem(list.contentItem, 0, 0).y
            list.contentY = Math.max(0, Math.min(top - 100, list.contentHeight - list.height))
            waitForRendering(list)
            mouseClick(item, 20, item.height / 2)
        }
        function dialog() {
            tryVerify(function() { return ModalKit.topModal() !== null && ModalKit.topModal().objectName === "settingsDataAlert" })
            return ModalKit.topModal()
        }
        function choose(d, label) {
            const index = d.actions.indexOf(label)
            verify(index >= 0, label)
            d.finish(index)
            tryVerify(function() { return ModalKit.topModal() !== d })
        }
        function expectNothingShown() {
            runPosted()
            compare(ModalKit.openCount, 0)
            compare(Navigator.depth, 1)
        }

        // ---- export ----

        function test_exportHandsANewFileToTheShareHelper() {
            openApp()
            DataActionsTestEnv.addTask("t-1", "读论文")
            tap("exportDataRow")
            tryVerify(function() { return DataActionsTestEnv.shared().length === 1 })
            const shared = DataActionsTestEnv.shared()[0]
            compare(shared.subject, "Miravet 备份")
            compare(shared.paths.length, 1)
            const path = shared.paths[0]
            verify(path.indexOf(DataActionsTestEnv.backupFolder() + "/velkaro-backup-") === 0, path)
            verify(path.endsWith(".json"), path)
            verify(DataActionsTestEnv.fileText(path).indexOf("\"format\": \"velkaro-mod\"") > 0)
            verify(DataActionsTestEnv.fileText(path).indexOf("读论文") > 0)
            expectNothingShown()
        }

        // A success that says where the backup is, with no word of a failure.
        function test_anExportWithoutAFileManagerSaysWhereTheBackupWent() {
            openApp()
            DataActionsTestEnv.withoutFileManager()
            tap("exportDataRow")
            const d = dialog()
            compare(d.title, "已导出")
            const prefix = "备份已保存在：" + DataActionsTestEnv.backupFolder() + "/velkaro-backup-"
            verify(d.message.indexOf(prefix) === 0, d.message)
            verify(DataActionsTestEnv.fileExists(d.message.substring(d.message.indexOf("：") + 1)))
            compare(d.actions, ["好"])
        }

        // The backup carries the attached files in an archive beside it; a file that is gone is
        // named even though the file manager showed the backup.
        function test_exportCarriesTheFilesAndNamesOneLeftOut() {
            openApp()
            DataActionsTestEnv.addTaskWithFile("t-1", "交报告", "实验报告.pdf", "%PDF report")
            DataActionsTestEnv.addTaskWithFile("t-2", "拍照", "gone.png", "png")
            DataActionsTestEnv.removeFileOf("t-2")
            tap("exportDataRow")
            tryVerify(function() { return DataActionsTestEnv.shared().length === 1 })
            const paths = DataActionsTestEnv.shared()[0].paths
            compare(paths.length, 2)
            verify(paths[0].endsWith(".json"), paths[0])
            compare(paths[1], paths[0].replace(/\.json$/, ".zip"))
            const d = dialog()
            compare(d.title, "已导出")
            const zipName = paths[1].substring(paths[1].lastIndexOf("/") + 1)
            compare(d.message, "备份已保存在：" + paths[0] + "\n附件的文件在同一文件夹的 " + zipName +
                    " 里，拷贝或搬动备份时请把这两个文件放在一起。\n\n这些附件没能放进备份：\ngone.png（待办「拍照」）：附件文件已不存在")
        }

        // Exported, the computer set up anew, imported: the preview and the final alert name the
        // file the backup lacks, and the others open again.
        function test_importPutsTheFilesBackAndNamesWhatIsMissing() {
            openApp()
            DataActionsTestEnv.addTaskWithFile("t-1", "交报告", "实验报告.pdf", "%PDF report")
            DataActionsTestEnv.addTaskWithFile("t-2", "拍照", "gone.png", "png")
            DataActionsTestEnv.removeFileOf("t-2")
            const backup = DataActionsTestEnv.writeExport()
            DataActionsTestEnv.wipeTasksAndFiles()
            compare(DataActionsTestEnv.taskTitles(), [])
            DataActionsTestEnv.answerNextPick(backup)
            tap("importDataRow")
            const d = dialog()
            const missing = "这些附件的文件不在备份里，导入后打开会显示“附件文件已不存在”：\ngone.png（待办「拍照」）：附件包里没有这个文件"
            verify(d.message.indexOf("新增 2 条，更新 0 条，删除 0 条，保留 0 条\n\n" + missing + "\n\n导入前会自动在本地留一份备份。") > 0, d.message)
            choose(d, "导入")
            const done = dialog()
            compare(done.title, "导入完成")
            compare(done.message, "新增 2 条，更新 0 条，删除 0 条，保留 0 条\n\n这些附件的文件没能放回，打开时会显示“附件文件已不存在”：\n" +
                    "gone.png（待办「拍照」）：附件包里没有这个文件")
            compare(DataActionsTestEnv.openFileOf("t-1"), "%PDF report")
            compare(DataActionsTestEnv.openFileOf("t-2"), "附件文件已不存在")
        }

        // ---- pickers ----

        function test_cancelledPickersDoNothing_data() {
            return [
                { tag: "backup", row: "importDataRow", extensions: ["json"] },
                { tag: "iCal", row: "importIcalRow", extensions: [] },
            ]
        }
        function test_cancelledPickersDoNothing(data) {
            openApp()
            DataActionsTestEnv.addTask("t-1", "读论文")
            DataActionsTestEnv.cancelNextPick()
            tap(data.row)
            tryVerify(function() { return DataActionsTestEnv.picks() === 1 })
            compare(DataActionsTestEnv.lastExtensions(), data.extensions)
            expectNothingShown()
            compare(DataActionsTestEnv.taskTitles(), ["读论文"])
            verify(!DataActionsTestEnv.fileExists(DataActionsTestEnv.localBackupFolder() + "/before-import.json"))
        }

        function test_pageClosedWhileThePickerIsOpenChangesNothing_data() {
            return [ { tag: "backup", row: "importDataRow" }, { tag: "iCal", row: "importIcalRow" } ]
        }
        function test_pageClosedWhileThePickerIsOpenChangesNothing(data) {
            openApp()
            const file = data.tag === "iCal"
                ? DataActionsTestEnv.writeFile("seven.ics", DataActionsTestEnv.icsWithEvents(7, "课"))
                : DataActionsTestEnv.writeBundleWithTask("new-1", "新任务", false)
            DataActionsTestEnv.holdNextPick()
            tap(data.row)
            tryVerify(function() { return DataActionsTestEnv.pickHeld() })
            closeApp()
            DataActionsTestEnv.releasePick(file)
            runPosted()
            compare(ModalKit.openCount, 0)
            compare(DataActionsTestEnv.taskTitles(), [])
            verify(!DataActionsTestEnv.fileExists(DataActionsTestEnv.localBackupFolder() + "/before-import.json"))
        }

        // ---- backups ----

        function test_anotherProgramsJsonCannotBeImported() {
            openApp()
            DataActionsTestEnv.addTask("t-1", "读论文")
            DataActionsTestEnv.answerNextPick(DataActionsTestEnv.writeFile("other.json", "{\"format\": \"other-app\", \"tasks\": []}"))
            tap("importDataRow")
            const d = dialog()
            compare(d.title, "无法导入")
            compare(d.message, "这个文件不是 Miravet 导出的备份，或者内容已损坏。")
            compare(d.actions, ["好"])
            compare(DataActionsTestEnv.taskTitles(), ["读论文"])
            verify(!DataActionsTestEnv.fileExists(DataActionsTestEnv.localBackupFolder() + "/before-import.json"))
        }

        function test_ourExportOfAMomentAgoKeepsEverything() {
            openApp()
            DataActionsTestEnv.addTask("t-1", "读论文")
            DataActionsTestEnv.addTask("t-2", "交报告")
            DataActionsTestEnv.answerNextPick(DataActionsTestEnv.writeExport())
            tap("importDataRow")
            const d = dialog()
            compare(d.title, "导入备份")
            compare(d.actions, ["取消", "导入"])
            compare(d.defaultAction, 1)
            verify(d.message.indexOf("备份导出时间：") === 0, d.message)
            verify(d.message.indexOf("\n包含 2 条待办、0 个标签\n\n新增 0 条，更新 0 条，删除 0 条，保留 2 条\n\n导入前会自动在本地留一份备份。") > 0, d.message)
            choose(d, "导入")
            const done = dialog()
            compare(done.title, "导入完成")
            compare(done.message, "新增 0 条，更新 0 条，删除 0 条，保留 2 条")
            compare(DataActionsTestEnv.taskTitles().sort(), ["交报告", "读论文"])
            verify(DataActionsTestEnv.fileExists(DataActionsTestEnv.localBackupFolder() + "/before-import.json"))
        }

        function test_cancelLeavesDataAndTheBackupFileAlone() {
            openApp()
            DataActionsTestEnv.addTask("t-1", "读论文")
            DataActionsTestEnv.answerNextPick(DataActionsTestEnv.writeBundleWithTask("new-1", "新任务", false))
            tap("importDataRow")
            const d = dialog()
            verify(d.message.indexOf("新增 1 条，更新 0 条，删除 0 条，保留 1 条") > 0, d.message)
            choose(d, "取消")
            expectNothingShown()
            compare(DataActionsTestEnv.taskTitles(), ["读论文"])
            verify(!DataActionsTestEnv.fileExists(DataActionsTestEnv.localBackupFolder() + "/before-import.json"))
        }

        // A newer copy of the bundle's task arrives while the preview is open: the import merges
        // again and keeps it, and its final alert tells what was applied.
        function test_importMergesAgainWhenTheListMovedMeanwhile() {
            openApp()
            DataActionsTestEnv.answerNextPick(DataActionsTestEnv.writeBundleWithTask("new-1", "备份里的", false))
            tap("importDataRow")
            const d = dialog()
            verify(d.message.indexOf("新增 1 条，更新 0 条，删除 0 条，保留 0 条") > 0, d.message)
            DataActionsTestEnv.addTask("new-1", "同步来的")
            choose(d, "导入")
            const done = dialog()
            compare(done.title, "导入完成")
            compare(done.message, "新增 0 条，更新 0 条，删除 0 条，保留 1 条")
            compare(DataActionsTestEnv.taskTitles(), ["同步来的"])
        }

        // A write that fails while the import is applied is told; the backup written before stays.
        function test_aFailedApplyIsReported() {
            openApp()
            DataActionsTestEnv.addTask("t-1", "读论文")
            DataActionsTestEnv.answerNextPick(DataActionsTestEnv.writeBundleWithTask("new-1", "新任务", false))
            tap("importDataRow")
            const d = dialog()
            DataActionsTestEnv.closeTaskBox()
            choose(d, "导入")
            const failed = dialog()
            compare(failed.title, "导入失败")
            verify(failed.message.length > 0)
            verify(DataActionsTestEnv.fileExists(DataActionsTestEnv.localBackupFolder() + "/before-import.json"))
        }

        // The preview promises a backup of what the import replaces: when it cannot be written,
        // the import changes nothing and says why.
        function test_anImportWhoseBackupCannotBeWrittenChangesNothing() {
            openApp()
            DataActionsTestEnv.addTask("t-1", "读论文")
            DataActionsTestEnv.answerNextPick(DataActionsTestEnv.writeBundleWithTask("new-1", "新任务", false))
            tap("importDataRow")
            const d = dialog()
            DataActionsTestEnv.blockLocalBackupFolder()
            const stored = DataActionsTestEnv.storedTaskCount()
            choose(d, "导入")
            const failed = dialog()
            compare(failed.title, "导入失败")
            verify(failed.message.indexOf("导入前的备份没能保存（") === 0, failed.message)
            verify(failed.message.indexOf("所以这次没有导入，数据都没有改动。") > 0, failed.message)
            compare(DataActionsTestEnv.taskTitles(), ["读论文"])
            compare(DataActionsTestEnv.storedTaskCount(), stored)
        }

        // ---- iCalendar ----

        function test_sevenEventsPreviewFiveTitlesAndImportOnce() {
            openApp()
            const file = DataActionsTestEnv.writeFile("seven.ics", DataActionsTestEnv.icsWithEvents(7, "课"))
            DataActionsTestEnv.answerNextPick(file)
            tap("importIcalRow")
            const d = dialog()
            compare(d.title, "导入 iCal 日程")
            compare(d.actions, ["取消", "导入"])
            compare(d.paragraphs.length, 3)
            compare(d.paragraphs[0].text, "识别到 7 条日程")
            compare(d.paragraphs[0].size, 14)
            compare(d.paragraphs[1].text, "· 课 1\n· 课 2\n· 课 3\n· 课 4\n· 课 5\n…… 还有 2 条")
            compare(d.paragraphs[1].size, 13)
            compare(d.paragraphs[2].size, 12)
            choose(d, "导入")
            const done = dialog()
            compare(done.title, "导入完成")
            compare(done.message, "新增 7 条待办。")
            compare(DataActionsTestEnv.taskTitles().length, 7)
            tryVerify(function() { return DataActionsTestEnv.storedTaskCount() === 7 })
            choose(done, "好")

            // The same file again: only the alert, naming the skipped.
            DataActionsTestEnv.answerNextPick(file)
            tap("importIcalRow")
            const again = dialog()
            compare(again.title, "都导入过了")
            compare(again.message, "7 条已存在，将跳过。")
            compare(again.actions, ["好"])
            compare(DataActionsTestEnv.taskTitles().length, 7)
        }

        function test_aFileWithAByteOrderMarkImportsLikeOneWithout() {
            openApp()
            const text = DataActionsTestEnv.icsWithEvents(2, "会")
            const previews = []
            for (const bom of [false, true]) {
                DataActionsTestEnv.answerNextPick(DataActionsTestEnv.writeFile(bom ? "bom.ics" : "plain.ics", text, bom))
                tap("importIcalRow")
                const d = dialog()
                previews.push(d.message)
                choose(d, "取消")
            }
            compare(previews[1], previews[0])
            compare(previews[0].indexOf("识别到 2 条日程\n· 会 1\n· 会 2"), 0)
        }

        function test_icalAnswersForFilesWithoutEvents_data() {
            return [
                { tag: "no content", text: "BEGIN:VEVENT", withoutContent: true,
                  title: "读取失败", message: "拿不到文件内容，请换一个文件试试。" },
                { tag: "no events", text: "BEGIN:VCALENDAR\nEND:VCALENDAR\n", withoutContent: false,
                  title: "没找到日程", message: "这个文件里没有可识别的日程（VEVENT）。" },
                { tag: "not a calendar", text: "\u0000\u00ff garbage", withoutContent: false,
                  title: "没找到日程", message: "这个文件里没有可识别的日程（VEVENT）。" },
            ]
        }
        function test_icalAnswersForFilesWithoutEvents(data) {
            openApp()
            const file = DataActionsTestEnv.writeFile("x.ics", data.text)
            if (data.withoutContent)
                DataActionsTestEnv.answerNextPickWithoutContent(file)
            else
                DataActionsTestEnv.answerNextPick(file)
            tap("importIcalRow")
            const d = dialog()
            compare(d.title, data.title)
            compare(d.message, data.message)
            compare(DataActionsTestEnv.taskTitles(), [])
        }

        // A task with one of the file's uids arrives while the preview is open: it is not added twice.
        function test_icalPlansAgainWhenTheListMovedMeanwhile() {
            openApp()
            DataActionsTestEnv.answerNextPick(DataActionsTestEnv.writeFile("three.ics", DataActionsTestEnv.icsWithEvents(3, "课")))
            tap("importIcalRow")
            const d = dialog()
            compare(d.paragraphs[0].text, "识别到 3 条日程")
            DataActionsTestEnv.addTask(DataActionsTestEnv.localUidOf("课-2"), "同步来的")
            choose(d, "导入")
            const done = dialog()
            compare(done.message, "新增 2 条待办，跳过 1 条已存在的。")
            compare(DataActionsTestEnv.taskTitles().length, 3)
            compare(DataActionsTestEnv.taskTitles().filter(t => t === "同步来的").length, 1)
        }

        // The tasks imported from a fixture show on the to-do tab.
        function test_importedTasksShowOnTheToDoTab() {
            openApp()
            DataActionsTestEnv.answerNextPick(DataActionsTestEnv.fixturePath("ical_import/future_course_events.ics"))
            tap("importIcalRow")
            const d = dialog()
            compare(d.paragraphs[1].text, "· 编译原理\n· 实验报告截止\n· 借书")
            choose(d, "导入")
            compare(dialog().message, "新增 3 条待办。")
            choose(dialog(), "好")
            DesktopNav.switchTo(1)
            const todo = findChild(app, "tabPage1")
            for (const uid of ["future-lecture@example.edu", "future-deadline@example.edu"])
                tryVerify(function() { return findChild(todo, "taskCard_" + DataActionsTestEnv.localUidOf(uid)) !== null }, uid)
        }
    }
}
