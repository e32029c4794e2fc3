import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest

// The sign-in form in the running app, opened from the settings row "点击登录", with a scripted
// data provider behind the sign-in factory: the prefill, the masked password and its eye, and
// what one press of the login button leads to for each login result.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "LoginForm"
        when: windowShown

        property var app

        function init() {
            DesignKit.animationsEnabled = false
            OptionTestEnv.setUp()
            LoginTestEnv.setUp()
            DesktopNav.switchTo(4)
        }
        function cleanup() {
            LoginTestEnv.release()
            while (ModalKit.closeTop()) {}
            closeAlert()
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            app = null
            LoginTestEnv.tearDown()
        }

        function openForm() {
            app = createTemporaryObject(appComponent, root, { width: 1200, height: 800 })
            waitForRendering(app)
            const row = findChild(app, "signInRow")
            verify(row !== null)
            mouseClick(row)
            tryVerify(function() { return ModalKit.topModal() !== null && ModalKit.topModal().objectName === "loginForm" })
            const form = ModalKit.topModal()
            tryVerify(function() { return form.opened })
            return form
        }
        function alert() {
            const top = ModalKit.topModal()
            return top && top.objectName !== "loginForm" && top.title !== undefined && top.actions !== undefined ? top : null
        }
        function closeAlert() {
            const a = alert()
            if (a)
                a.finish(0)
        }
        function type(field, text) {
            field.text = text
        }
        function press(form) {
            const button = findChild(form.contentItem, "loginButton")
            mouseClick(button)
        }

        function test_prefill_data() {
            return [
                { tag: "user name without password", username: "3200100001", password: "",
                  fields: ["3200100001", ""] },
                { tag: "both remembered", username: "3200100001", password: "pw-1",
                  fields: ["3200100001", "pw-1"] },
                { tag: "nothing remembered", username: "", password: "", fields: ["", ""] },
            ]
        }
        function test_prefill(data) {
            if (data.username.length > 0)
                OptionTestEnv.setSecureValue("mod_last_username", data.username)
            if (data.password.length > 0)
                OptionTestEnv.setSecureValue("mod_last_password", data.password)
            const form = openForm()
            tryCompare(form.usernameField, "text", data.fields[0])
            compare(form.passwordField.text, data.fields[1])
        }

        function test_fieldsAndEye() {
            const form = openForm()
            compare(findChild(form.contentItem, "loginHeading").text, "统一身份认证登录")
            const password = form.passwordField
            verify(form.usernameField.inputMethodHints & Qt.ImhDigitsOnly)
            verify(password.inputMethodHints & Qt.ImhSensitiveData)
            verify(password.inputMethodHints & Qt.ImhNoPredictiveText)
            type(password, "s3cret")
            password.cursorPosition = 3
            compare(password.echoMode, TextInput.Password)
            compare(password.passwordCharacter, "•")
            compare(password.displayText, "••••••")
            const eye = findChild(form.contentItem, "passwordEye")
            mouseClick(eye)
            compare(password.echoMode, TextInput.Normal)
            compare(password.text, "s3cret")
            compare(password.displayText, "s3cret")
            mouseClick(eye)
            compare(password.echoMode, TextInput.Password)
            compare(password.text, "s3cret")
            compare(findChild(form.contentItem, "loginButtonText").visible, true)
            compare(findChild(form.contentItem, "loginSpinner").visible, false)
        }

        // One press with each login result; the fields hold "3200100001" and "pw-1".
        function test_signIn_data() {
            return [
                { tag: "empty result list", result: [], closes: false, alertTitle: "登录失败",
                  alertMessage: "登录没成功，请稍后重试", signedIn: false },
                { tag: "single sign-on failed with a friendly match", result: ["用户名或密码错误", null],
                  closes: false, alertTitle: "登录失败", alertMessage: "账号或密码不对，请检查后重试",
                  signedIn: false },
                { tag: "blank entry skipped", result: ["   ", "学校门户维护中"], closes: false,
                  alertTitle: "登录失败", alertMessage: "学校门户维护中", signedIn: false },
                { tag: "only blank entries", result: [" ", null], closes: false,
                  alertTitle: "登录失败", alertMessage: "登录没成功，请稍后重试", signedIn: false },
                { tag: "entry 2 failing", result: [null, null, "教务网无响应"], closes: true,
                  alertTitle: "部分模块暂不可用",
                  alertMessage: "已登录，但教务网暂时连不上。这些模块的数据稍后下拉刷新会自动重试，其它功能不受影响。",
                  signedIn: true },
                { tag: "all passed", result: [null, null, null], closes: true, alertTitle: "", signedIn: true },
            ]
        }
        function test_signIn(data) {
            LoginTestEnv.setLoginResult(data.result)
            OptionTestEnv.setSecureValue("pushOnGradeChange", "true")
            const form = openForm()
            type(form.usernameField, "3200100001")
            type(form.passwordField, "pw-1")
            press(form)
            if (data.alertTitle.length > 0) {
                tryVerify(function() { return alert() !== null })
                compare(alert().title, data.alertTitle)
                compare(alert().message, data.alertMessage)
                compare(alert().actions, ["知道了"])
            } else {
                tryVerify(function() { return LoginTestEnv.finishedSignIns() === 1 })
                compare(alert(), null)
            }
            compare(LoginTestEnv.logins(), 1)
            compare(LoginTestEnv.lastUsername(), "3200100001")
            compare(LoginTestEnv.lastPassword(), "pw-1")
            if (data.closes) {
                tryVerify(function() { return ModalKit.topModal() === null || ModalKit.topModal().objectName !== "loginForm" })
                compare(OptionTestEnv.secureValue("mod_last_username"), "3200100001")
                compare(OptionTestEnv.secureValue("mod_last_password"), "pw-1")
                compare(OptionTestEnv.boxValue("mod_user_logged_out"), undefined)
                compare(OptionTestEnv.registeredController().pushOnGradeChange, false)
                compare(LoginTestEnv.refreshes(), 1)
                compare(findChild(app, "accountRow").title, "已登录: 3200100001")
            } else {
                compare(form.opened, true)
                compare(form.usernameField.text, "3200100001")
                compare(form.passwordField.text, "pw-1")
                compare(form.busy, false)
                compare(OptionTestEnv.secureValue("mod_last_username"), undefined)
                compare(LoginTestEnv.refreshes(), 0)
            }
            closeAlert()
            tryVerify(function() { return LoginTestEnv.finishedSignIns() === 1 })
        }

        function test_dismissedMidSignInStillRemembersAndFetches() {
            LoginTestEnv.setLoginResult([null, null, "教务网无响应"])
            LoginTestEnv.hold(true)
            const form = openForm()
            type(form.usernameField, "3200100001")
            type(form.passwordField, "pw-1")
            press(form)
            tryCompare(form, "busy", true)
            compare(findChild(form.contentItem, "loginSpinner").visible, true)
            compare(findChild(form.contentItem, "loginButtonText").visible, false)
            ModalKit.closeTop()
            tryVerify(function() { return ModalKit.topModal() === null })
            LoginTestEnv.release()
            tryVerify(function() { return LoginTestEnv.finishedSignIns() === 1 })
            compare(ModalKit.topModal(), null)
            compare(OptionTestEnv.secureValue("mod_last_username"), "3200100001")
            compare(OptionTestEnv.secureValue("mod_last_password"), "pw-1")
            compare(LoginTestEnv.refreshes(), 1)
            compare(findChild(app, "accountRow").title, "已登录: 3200100001")
        }

        function test_doublePressSignsInOnce() {
            LoginTestEnv.setLoginResult(["用户名或密码错误"])
            LoginTestEnv.hold(true)
            const form = openForm()
            type(form.usernameField, "3200100001")
            type(form.passwordField, "pw-1")
            press(form)
            tryCompare(form, "busy", true)
            press(form)
            press(form)
            LoginTestEnv.release()
            tryVerify(function() { return alert() !== null })
            compare(LoginTestEnv.logins(), 1)
            closeAlert()
            tryVerify(function() { return LoginTestEnv.finishedSignIns() === 1 })
            compare(form.opened, true)
            compare(LoginTestEnv.logins(), 1)
        }

        // PNG renders of the form idle, with the password shown and busy, light and dark, in
        // <build>/screens/option.
        function test_renders_data() {
            return [ { tag: "light", dark: false }, { tag: "dark", dark: true } ]
        }
        function test_renders(data) {
            const suffix = data.dark ? "_dark" : ""
            const folder = LoginTestEnv.screensFolder()
            LoginTestEnv.setLoginResult([null, null])
            LoginTestEnv.hold(true)
            const form = openForm()
            OptionTestEnv.registeredController().brightnessMode = data.dark ? 2 : 1
            type(form.usernameField, "3200100001")
            type(form.passwordField, "demo-pass")
            waitForRendering(form.contentItem)
            grabImage(app).save(folder + "/login_form_idle" + suffix + ".png")
            mouseClick(findChild(form.contentItem, "passwordEye"))
            waitForRendering(form.contentItem)
            grabImage(app).save(folder + "/login_form_password_shown" + suffix + ".png")
            press(form)
            tryCompare(form, "busy", true)
            waitForRendering(form.contentItem)
            grabImage(app).save(folder + "/login_form_busy" + suffix + ".png")
            OptionTestEnv.registeredController().brightnessMode = 0
            LoginTestEnv.release()
            tryVerify(function() { return LoginTestEnv.finishedSignIns() === 1 })
        }

        function test_rightClickOnTheButtonOpensTheConnectivityPanel() {
            const form = openForm()
            const button = findChild(form.contentItem, "loginButton")
            mouseClick(button, button.width / 2, button.height / 2, Qt.RightButton)
            tryVerify(function() { return ModalKit.topModal() !== form })
            compare(ModalKit.topModal().title, "登录与接口连通性")
            compare(LoginTestEnv.logins(), 0)
        }
    }
}
