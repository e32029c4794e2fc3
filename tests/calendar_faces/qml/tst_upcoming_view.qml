import QtQuick
import QtTest
import QuickTestClock
import Miravet
import CalendarFacesTest

// The upcoming face on a manual clock over a root navigator: the deck and the running picker,
// the pin and its end, the sheets of a class and of an exam, a task's page, the empty state;
// with the renders of a class running over a deck of two, the picker, a class's sheet and the
// empty state (<build>/screens/calendar_faces), 920 px wide.
Item {
    id: root
    width: 920
    height: 900

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: { SystemColors.dark; return SystemColors.pageBackground(false) } }
    }

    Component {
        id: upcomingComponent
        UpcomingView {}
    }

    StateTestCase {
        name: "UpcomingView"
        when: windowShown
        property var view: null
        property int addTaskCalls: 0
        readonly property string course: "C程序设计基础"

        function init() {
            DesignKit.animationsEnabled = false
            addTaskCalls = 0
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            if (view)
                view.destroy()
            view = null
            Navigator.popUntilFirst()
            SystemColors.dark = false
            DesignKit.animationsEnabled = true
            CalendarFacesEnv.tearDown()
        }

        function make() {
            view = upcomingComponent.createObject(Navigator.currentItem(), {
                width: 920, height: 900, items: CalendarFacesEnv.items()
            })
            verify(view)
            view.addTask.connect(function() { ++addTaskCalls })
            waitForRendering(view)
            return view
        }
        function renderItem(item, name) {
            const folder = CalendarFacesEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                runPosted()
                // A frame even when nothing changed: waitForRendering waits for the next one.
                item.Window.window.update()
                waitForRendering(item)
                grabImage(item).save(folder + "/" + name + (dark ? "_dark" : "_light") + ".png")
            }
            SystemColors.dark = false
            runPosted()
        }
        function topModal() {
            tryVerify(function() { return ModalKit.topModal() !== null })
            const modal = ModalKit.topModal()
            tryCompare(modal, "opened", true)
            return modal
        }
        function part(modal, name) {
            return findChild(modal.contentItem, name)
        }
        // A class of the demo course and a midterm, both running; a deadline later.
        function classAndExam() {
            CalendarFacesEnv.setUp("demo")
            CalendarFacesEnv.setDay(3, 10, 20)
            CalendarFacesEnv.addPeriod("exam", "exam-1", "线性代数期中考试", -30, 60, "西二教-203",
                                       "线性代数期中考试 - 期中考试\n座位号：17")
            CalendarFacesEnv.addPeriod("class", "class-1", course, -20, 75, "东一教-101", "教师: 王老师")
            CalendarFacesEnv.addTask("deadline", "t-1", "交实验报告", 180)
        }

        function test_deckOpensThePickerAndAChoiceIsPinnedUntilItEnds() {
            classAndExam()
            make()
            compare(view.face.head.key, "period:class-1")
            compare(view.face.head.countdown, "进行中")
            compare(view.face.deck.length, 1)
            compare(findChild(view, "deckLayer0").height, 13)
            compare(findChild(view, "deckLayer0").x, 5)
            compare(view.face.rows.length, 1)
            compare(view.face.rows[0].title, "交实验报告")

            mouseClick(findChild(view, "running-stack"))
            const picker = topModal()
            compare(part(picker, "pickerTitle").text, "同时进行中")
            compare(part(picker, "pickerHint").text, "点一条把它放到顶层")
            const examRow = part(picker, "running-pick-period:exam-1")
            const classRow = part(picker, "running-pick-period:class-1")
            verify(examRow && classRow)
            compare(findChild(classRow, "pickCurrent").visible, true)
            compare(findChild(examRow, "pickCurrent").visible, false)
            mouseClick(examRow)
            tryCompare(view.faceState, "pinnedKey", "period:exam-1")
            tryCompare(ModalKit, "openCount", 0)
            compare(view.face.head.key, "period:exam-1")
            compare(view.face.deck.length, 1)
            compare(findChild(view, "upcomingHeadTitle").text, "线性代数期中考试")

            // A new list while the exam runs keeps it on top.
            CalendarFacesEnv.advanceMinutes(20)
            view.items = CalendarFacesEnv.items()
            compare(view.face.head.key, "period:exam-1")
            // After the exam's end the page hands a new list: the pin goes, the class is on top.
            CalendarFacesEnv.advanceMinutes(45)
            view.items = CalendarFacesEnv.items()
            compare(view.faceState.pinnedKey, "")
            compare(view.face.head.key, "period:class-1")
            compare(view.face.deck.length, 0)
        }

        function test_cancelAndAnAnswerAfterTheFaceHasGoneChangeNothing() {
            classAndExam()
            make()
            mouseClick(findChild(view, "running-stack"))
            let picker = topModal()
            mouseClick(part(picker, "pickerCancel"))
            tryCompare(ModalKit, "openCount", 0)
            compare(view.faceState.pinnedKey, "")

            mouseClick(findChild(view, "running-stack"))
            picker = topModal()
            const row = part(picker, "running-pick-period:exam-1")
            view.destroy()
            view = null
            runPosted()
            mouseClick(row)
            tryCompare(ModalKit, "openCount", 0)
            // A new face starts without a pin.
            make()
            compare(view.faceState.pinnedKey, "")
            compare(view.face.head.key, "period:class-1")
        }

        function test_classSheetOpensTheCourseAfterClosingAndAnExamSheetHasNoButton() {
            classAndExam()
            make()
            mouseClick(findChild(view, "upcomingHead"))
            let sheet = topModal()
            compare(part(sheet, "periodTitle").text, course)
            compare(findChild(part(sheet, "periodTime"), "iconLineText").text, "10:00 - 11:35")
            compare(findChild(part(sheet, "periodLocation"), "iconLineText").text, "东一教-101")
            compare(part(sheet, "periodCourse").visible, true)
            mouseClick(part(sheet, "periodCourse"))
            tryCompare(Navigator, "depth", 2)
            compare(ModalKit.openCount, 0)
            const page = Navigator.currentItem()
            compare(page.objectName, "courseDetailPage")
            compare(page.found, true)
            compare(page.courseId, CalendarFacesEnv.courseId(course))
            Navigator.popUntilFirst()
            tryCompare(Navigator, "depth", 1)

            // The exam: no course button; "知道了" closes the sheet.
            mouseClick(findChild(view, "running-stack"))
            mouseClick(part(topModal(), "running-pick-period:exam-1"))
            tryVerify(function() { return view.face.head.key === "period:exam-1" })
            tryCompare(ModalKit, "openCount", 0)
            mouseClick(findChild(view, "upcomingHead"))
            sheet = topModal()
            compare(part(sheet, "periodCourse").visible, false)
            compare(findChild(part(sheet, "periodDescription"), "iconLineText").text,
                    "线性代数期中考试 - 期中考试\n座位号：17")
            mouseClick(part(sheet, "periodDismiss"))
            tryCompare(ModalKit, "openCount", 0)
            compare(Navigator.depth, 1)
        }

        function test_taskRowOpensTheLiveTaskAndTheEditReachesTheList() {
            classAndExam()
            make()
            const row = findChild(view, "upcomingRow0")
            compare(findChild(row, "upcomingRowLine").text, "今天 13:20 · 还有 3 小时")
            mouseClick(row)
            tryCompare(Navigator, "depth", 2)
            const page = Navigator.currentItem()
            compare(page.objectName, "taskEditPage")
            tryCompare(page.controller, "summary", "交实验报告")
            page.controller.summary = "交物理实验报告"
            page.controller.saveAndExit()
            tryCompare(Navigator, "depth", 1)
            tryVerify(function() { return CalendarFacesEnv.taskSummary("t-1") === "交物理实验报告" })

            // The item holds a copy: once the live task has gone, a tap opens nothing.
            CalendarFacesEnv.removeTask("t-1")
            const gone = findChild(view, "upcomingRow0")
            mouseClick(gone)
            compare(gone.pressScale, 0.95)
            // The card is back at full size only after its tap window ended and ran the action.
            tryCompare(gone, "pressScale", 1)
            compare(Navigator.depth, 1)
            compare(ModalKit.openCount, 0)
        }

        function test_emptyStateCallsAddTaskOncePerTap() {
            CalendarFacesEnv.setUp("demo")
            make()
            compare(view.face.empty, true)
            compare(findChild(view, "upcomingEmpty").visible, true)
            compare(findChild(view, "upcomingList").visible, false)
            const button = findChild(view, "upcomingAddTask")
            mouseClick(button)
            compare(addTaskCalls, 1)
            mouseClick(button)
            compare(addTaskCalls, 2)
            renderItem(view, "upcoming_empty")
        }

        function test_renders() {
            CalendarFacesEnv.setUp("demo")
            CalendarFacesEnv.setDay(3, 10, 20)
            CalendarFacesEnv.addPeriod("class", "class-1", course, -20, 75, "东一教-101", "教师: 王老师")
            CalendarFacesEnv.addPeriod("exam", "exam-1", "线性代数期中考试", -30, 60, "西二教-203",
                                       "线性代数期中考试 - 期中考试\n座位号：17")
            CalendarFacesEnv.addTask("activity", "a-1", "社团招新值班", -50, 70, "学生活动中心 204", "带上报名表和签字笔")
            CalendarFacesEnv.addPeriod("class", "class-2", "工程图学", 205, 300, "东二教-204", "教师: 李老师")
            CalendarFacesEnv.addTask("deadline", "t-1", "交大学物理实验报告", 819, 0, "", "第三次实验：示波器的使用")
            CalendarFacesEnv.addTask("remind", "r-1", "给辅导员交奖学金材料", 1500, 0, "行政楼 305")
            CalendarFacesEnv.addPeriod("exam", "exam-2", "微积分（甲）Ⅰ期末考试", 4180, 4300, "紫金港东三-115")
            make()
            compare(view.face.head.title, course)
            compare(view.face.deck.length, 2)
            compare(view.face.rows.length, 4)
            renderItem(view, "upcoming_running_deck")

            mouseClick(findChild(view, "running-stack"))
            topModal()
            renderItem(root, "upcoming_picker")
            ModalKit.closeTop()
            tryCompare(ModalKit, "openCount", 0)

            mouseClick(findChild(view, "upcomingHead"))
            topModal()
            renderItem(root, "upcoming_class_sheet")
        }
    }
}
