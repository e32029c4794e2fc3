import QtQuick
import QtTest
import Miravet
import OptionTest

// The academic tab in the running app: its placeholders with and without pull-to-refresh, the
// sections of an undergraduate and a graduate account, and PNG renders in <build>/screens/option.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: appComponent
        VelkaroApp {}
    }

    TestCase {
        name: "ScholarPage"
        when: windowShown

        property var app

        function init() {
            DesignKit.animationsEnabled = false
            OptionTestEnv.setUp()
            LoginTestEnv.setUp()
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            app = null
            LoginTestEnv.tearDown()
        }
        function openTab() {
            DesktopNav.switchTo(3)
            app = createTemporaryObject(appComponent, root, { width: 1200, height: 800 })
            waitForRendering(app)
            const page = findChild(app, "tabPage3")
            verify(page !== null)
            tryVerify(function() { return page.controller !== null })
            return page
        }

        function test_sections_data() {
            return [
                { tag: "signed out", user: "", semester: "", placeholder: "未登录", pull: false,
                  grade: false, practice: false, render: "scholar_page_signed_out" },
                { tag: "signed in, nothing fetched", user: "3200100001", semester: "", placeholder: "下拉刷新以获取数据",
                  pull: true, grade: false, practice: false, render: "" },
                { tag: "undergraduate", user: "3200100001", semester: "2024-2025春夏", placeholder: "",
                  pull: true, grade: true, practice: true, render: "scholar_page_undergraduate" },
                { tag: "graduate", user: "2200100001", semester: "2024-2025秋冬", placeholder: "",
                  pull: true, grade: false, practice: false, render: "scholar_page_graduate" },
            ]
        }
        function test_sections(data) {
            if (data.user.length > 0)
                OptionTestEnv.signIn(data.user, false)
            if (data.semester.length > 0)
                LoginTestEnv.giveSemester(data.semester)
            const page = openTab()
            compare(page.pullEnabled, data.pull)
            const placeholder = findChild(page, "scholarPlaceholder")
            compare(placeholder.visible, data.placeholder.length > 0)
            if (data.placeholder.length > 0)
                compare(findChild(page, "placeholderText").text, data.placeholder)
            compare(findChild(page, "gradeSection").visible, data.grade)
            compare(findChild(page, "practiceSection").visible, data.practice)
            compare(findChild(page, "semesterSection").visible, data.semester.length > 0)
            if (data.semester.length > 0) {
                compare(findChild(page, "semesterChip0").text, data.semester.substring(2, 5) + data.semester.substring(7, 11))
                compare(findChild(page, "todoEnd").text, "无")
            }
            if (data.render.length > 0) {
                const folder = LoginTestEnv.screensFolder()
                for (let dark = 0; dark < 2; ++dark) {
                    SystemColors.dark = dark === 1
                    waitForRendering(app)
                    grabImage(app).save(folder + "/" + data.render + (dark ? "_dark" : "") + ".png")
                }
                SystemColors.dark = false
            }
        }

    }
}
