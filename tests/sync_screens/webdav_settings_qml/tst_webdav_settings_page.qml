import QtQuick
import QtTest
import QuickTestClock
import Miravet
import WebDavSettingsTest

// The WebDAV settings page over a root navigator, opened the way the settings row opens it, on a
// scratch profile (WebDavSettingsEnv): the wizard's steps and texts, the connection test's checks
// before anything is sent, lower-case user names, when "保存并开始同步" may be used, the status
// screen's card, traffic, switches, account row and disconnect, a run started by the service's own
// timer, a self-check that times out, and the whole way through on lighttpd. Renders go to
// <build>/screens/sync/.
Item {
    id: root
    width: 900
    height: 1500

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }

    StateTestCase {
        name: "WebDavSettingsPage"
        when: windowShown

        property var page: null
        property var st: null

        function init() {
            DesignKit.animationsEnabled = false
            WebDavSettingsEnv.setUp()
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            page = null
            st = null
            SystemColors.dark = false
            DesignKit.animationsEnabled = true
            WebDavSettingsEnv.tearDown()
        }

        // Opens the page as the settings row "全平台同步" does: the settings are loaded first.
        function openPage() {
            SettingsModSection.openWebDavSettings(stack)
            tryCompare(Navigator, "depth", 2)
            page = Navigator.currentItem()
            compare(page.objectName, "webDavSettingsPage")
            compare(page.title, "全平台同步")
            st = page.settings
            waitForRendering(page)
            return page
        }
        function part(name) {
            const item = findChild(page, name)
            verify(item !== null, name)
            return item
        }
        // Colours as drawn (8 bits a channel): translucent ones differ in their exact alpha.
        function sameColour(a, b) {
            return String(a) === String(b)
        }
        function tap(item) {
            mouseClick(item, Math.min(20, item.width / 2), item.height / 2)
        }
        function tapRow(name) {
            const row = part(name)
            verify(row.visible, name + " is visible")
            tap(row)
            // Columns place their children on the next frame.
            waitForRendering(page)
        }
        function subtitleOf(name) {
            const s = findChild(part(name), "rowSubtitle")
            return s && s.visible ? s.text : ""
        }
        function input(name) {
            return findChild(part(name), "fieldInput")
        }
        // Types into a field as a user would, after emptying it.
        function type(name, text) {
            const field = input(name)
            // A frame even when nothing changed: waitForRendering waits for the next one.
            page.Window.window.update()
            waitForRendering(page)
            mouseClick(field, field.width - 4, field.height / 2)
            verify(field.activeFocus, name + " has the focus")
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            for (let i = 0; i < text.length; ++i) {
                if (text.charCodeAt(i) < 128)
                    keyClick(text[i])
                else
                    WebDavSettingsEnv.commitText(field, text[i])
            }
        }
        function fillAccount(url, user, password) {
            type("webDavUrlField", url)
            type("webDavUsernameField", user)
            type("webDavPasswordField", password)
        }
        function alertShown() {
            tryVerify(function() { return ModalKit.topModal() !== null })
            return ModalKit.topModal()
        }
        function answerAlert(index) {
            const alert = alertShown()
            mouseClick(findChild(alert.contentItem, "alertAction" + index))
            tryVerify(function() { return ModalKit.topModal() === null })
        }
        // Taps 测试连接 on an account at the silent server and answers how many requests the server
        // holds once that test's own request is there: the page sends its requests in order, so a
        // request it had sent before is counted by then, however slowly it went out.
        function requestsThroughATest() {
            tapRow("webDavTestRow")
            tryVerify(function() { return WebDavSettingsEnv.silentRequests() >= 1 })
            return WebDavSettingsEnv.silentRequests()
        }
        function testConnection() {
            tapRow("webDavTestRow")
            tryVerify(function() { return st.hasCheck && !st.busy })
        }
        function startDav() {
            const why = WebDavSettingsEnv.davUnavailable()
            if (why.length > 0)
                skip(why)
            const url = WebDavSettingsEnv.startDav()
            verify(url.length > 0, "lighttpd started")
            return url
        }
        function render(name) {
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                page.Window.window.update()
                waitForRendering(page)
                grabImage(page).save(WebDavSettingsEnv.renderPath(name + (dark ? "-dark" : "-light")))
            }
            SystemColors.dark = false
        }

        // ---- Step 1 and picking ----

        function test_withoutAnAccountItOpensOnStepOne() {
            openPage()
            compare(st.step, "choose")
            verify(part("webDavChooseSection").visible)
            verify(!part("webDavAccountSection").visible)
            verify(!part("webDavStatusCard").visible)
            compare(findChild(part("webDavChooseSection"), "sectionHeader").text, "第 1 步 / 共 3 步 · 选一个网盘")
            compare(findChild(part("webDavChooseSection"), "sectionFooter").text,
                    "Miravet 会把数据存进这个网盘的 Miravet 文件夹里，不经过任何第三方服务器。\n别的设备（手机 / 电脑）填同一个账号，就能互相同步。")
            const names = []
            for (let i = 0; i < 6; ++i)
                names.push(part("webDavProviderRow_" + i).title)
            compare(names, ["坚果云", "InfiniCloud", "Koofr", "Nextcloud", "群晖 / 威联通 NAS", "Alist / 自建"])
            compare(subtitleOf("webDavProviderRow_0"), "https://dav.jianguoyun.com/dav/")
            compare(part("webDavProviderRow_0").subtitleLines, 1)
            compare(part("webDavCustomRow").title, "其他 / 自建")
            compare(subtitleOf("webDavCustomRow"), "自己有 WebDAV 地址（Alist、服务器、其它网盘…）")
            compare(findChild(page, "webDavProviderRow_6"), null, "no seventh row")
        }

        function test_pickingARowFillsStepTwo_data() {
            return [
                { tag: "坚果云", row: "webDavProviderRow_0", header: "第 2 步 / 共 3 步 · 坚果云 的账号",
                  url: "https://dav.jianguoyun.com/dav/", label: "用户名（邮箱）", placeholder: "注册邮箱",
                  help: "link", hint: "用户名就是坚果云的注册邮箱，必须全小写（大写会连不上）\n\n" },
                { tag: "Nextcloud", row: "webDavProviderRow_3", header: "第 2 步 / 共 3 步 · Nextcloud 的账号",
                  url: "https://你的域名/remote.php/dav/files/用户名/", label: "用户名", placeholder: "用户名",
                  help: "info", hint: "用户名是 Nextcloud 的登录名，它是大小写敏感的\n\n" },
                { tag: "其他 / 自建", row: "webDavCustomRow", header: "第 2 步 / 共 3 步 · 填账号", url: "",
                  label: "用户名", placeholder: "登录名", help: "", hint: "" },
            ]
        }
        function test_pickingARowFillsStepTwo(data) {
            openPage()
            tapRow(data.row)
            compare(st.step, "account")
            verify(part("webDavAccountSection").visible)
            verify(part("webDavActionsSection").visible)
            verify(!part("webDavChooseSection").visible)
            compare(findChild(part("webDavAccountSection"), "sectionHeader").text, data.header)
            compare(findChild(part("webDavAccountSection"), "sectionFooter").text,
                    "这里要填的是【应用密码】，不是登录密码。\n应用密码是专门给第三方程序用的，随时可以单独删掉，泄露了也不影响你的账号。\n\n"
                    + data.hint + "Miravet 只把这组账号存在本机（密码存系统密钥库），不会上传给任何人。")
            compare(input("webDavUrlField").text, data.url)
            compare(input("webDavUrlField").placeholderText, "https://dav.jianguoyun.com/dav/")
            compare(findChild(part("webDavUsernameField"), "fieldLabel").text, data.label)
            compare(input("webDavUsernameField").placeholderText, data.placeholder)
            compare(findChild(part("webDavPasswordField"), "fieldLabel").text, "应用密码")
            compare(input("webDavPasswordField").placeholderText, "不是登录密码")
            compare(part("webDavPasswordLinkRow").visible, data.help === "link")
            compare(part("webDavPasswordInfoRow").visible, data.help === "info")
            compare(findChild(part("webDavActionsSection"), "sectionHeader").text, "第 3 步 / 共 3 步 · 试一下")
            compare(subtitleOf("webDavTestRow"), "还没测过")
            compare(subtitleOf("webDavSaveRow"), "建议先点上面的\"测试连接\"")
            verify(!st.saveEnabled)
        }

        function test_changingTheDriveKeepsNameAndPasswordAndEmptiesTheAddress() {
            openPage()
            tapRow("webDavProviderRow_0")
            type("webDavUsernameField", "li@example.org")
            type("webDavPasswordField", "abcd")
            tapRow("webDavChangeRow")
            compare(st.step, "account")
            compare(st.providerIndex, -1)
            compare(input("webDavUrlField").text, "")
            compare(input("webDavUsernameField").text, "li@example.org")
            compare(input("webDavPasswordField").text, "abcd")
            compare(findChild(part("webDavAccountSection"), "sectionHeader").text, "第 2 步 / 共 3 步 · 填账号")
        }

        function test_thePasswordHidesBehindDotsUntilTheEyeIsTapped() {
            openPage()
            tapRow("webDavCustomRow")
            compare(input("webDavPasswordField").echoMode, TextInput.Password)
            compare(input("webDavPasswordField").passwordCharacter, "•")
            compare(part("webDavEyeIcon").name, "eye")
            tap(part("webDavEyeButton"))
            compare(input("webDavPasswordField").echoMode, TextInput.Normal)
            compare(part("webDavEyeIcon").name, "eye_slash")
            verify((input("webDavUrlField").inputMethodHints & Qt.ImhUrlCharactersOnly) !== 0)
            verify((input("webDavUsernameField").inputMethodHints & Qt.ImhNoPredictiveText) !== 0)
            verify((input("webDavPasswordField").inputMethodHints & Qt.ImhSensitiveData) !== 0)
        }

        // ---- The test's own checks ----

        function test_theTestChecksTheFieldsInOrderAndSendsNothing_data() {
            return [
                { tag: "template, nothing else filled", row: "webDavProviderRow_1", url: null, user: "", password: "",
                  message: "请先把地址换成你自己的（现在是示例地址）" },
                { tag: "placeholder word typed in", row: "webDavCustomRow", url: "https://你的域名/dav/", user: "", password: "",
                  message: "请先把地址换成你自己的（现在是示例地址）" },
                { tag: "blank address", row: "webDavCustomRow", url: "   ", user: "li", password: "pw",
                  message: "请先把地址换成你自己的（现在是示例地址）" },
                { tag: "no user name", row: "webDavCustomRow", url: "SILENT", user: "  ", password: "pw",
                  message: "用户名还没填" },
                { tag: "no password", row: "webDavCustomRow", url: "SILENT", user: "li", password: "  ",
                  message: "应用密码还没填" },
            ]
        }
        function test_theTestChecksTheFieldsInOrderAndSendsNothing(data) {
            const silent = WebDavSettingsEnv.startSilentServer()
            openPage()
            tapRow(data.row)
            if (data.url !== null)
                type("webDavUrlField", data.url === "SILENT" ? silent : data.url)
            type("webDavUsernameField", data.user)
            type("webDavPasswordField", data.password)
            tapRow("webDavTestRow")
            tryCompare(st, "testSubtitle", data.message)
            verify(!st.checkOk)
            verify(!st.busy)
            verify(sameColour(findChild(part("webDavTestRow"), "rowSubtitle").color, SystemColors.systemRed))
            verify(!st.saveEnabled)
            compare(WebDavSettingsEnv.stored().configured, false)
            // The account made whole, a test then sends the first request the server sees.
            fillAccount(silent, "li", "pw")
            compare(requestsThroughATest(), 1, "the incomplete account's test sent nothing")
        }

        function test_onlyTheFirstRowLowerCasesTheUserNameAsTyped_data() {
            return [
                { tag: "坚果云", row: "webDavProviderRow_0", typed: "Li@Example.COM", shown: "li@example.com" },
                { tag: "Koofr", row: "webDavProviderRow_2", typed: "Li@Example.COM", shown: "Li@Example.COM" },
                { tag: "其他 / 自建", row: "webDavCustomRow", typed: "LiLei", shown: "LiLei" },
            ]
        }
        function test_onlyTheFirstRowLowerCasesTheUserNameAsTyped(data) {
            openPage()
            tapRow(data.row)
            type("webDavUsernameField", data.typed)
            compare(input("webDavUsernameField").text, data.shown)
            compare(st.usernameText, data.shown)
            compare(input("webDavUsernameField").cursorPosition, data.shown.length)
        }

        function test_aSelfCheckThatTimesOutEndsTheTestWithAFailure() {
            WebDavSettingsEnv.useManualTime()
            const silent = WebDavSettingsEnv.startSilentServer()
            openPage()
            tapRow("webDavCustomRow")
            fillAccount(silent, "li", "pw")
            tapRow("webDavTestRow")
            tryVerify(function() { return WebDavSettingsEnv.silentRequests() === 1 })
            verify(st.busy)
            compare(part("webDavBusyText").text, "正在连接…")
            verify(part("webDavBusyBanner").visible)
            verify(findChild(page, "webDavHeaderSpinner") !== null)
            verify(!part("webDavTestRow").interactive)
            verify(!part("webDavChangeRow").interactive)
            // The request reached the server before the client saw it sent and armed its wait for
            // the reply: step time a second per turn of the event loop, so that wait is armed
            // before its limit passes, however late the client's turn comes.
            tryVerify(function() { WebDavSettingsEnv.advance(1000); return !st.busy })
            verify(st.hasCheck)
            verify(!st.checkOk)
            verify(st.testSubtitle.indexOf("自检失败：") === 0, st.testSubtitle)
            verify(st.testSubtitle.indexOf("超时") > 0, st.testSubtitle)
            verify(st.testSubtitle.indexOf("Exception") < 0, st.testSubtitle)
            verify(!part("webDavBusyBanner").visible)
            verify(!st.saveEnabled)
            compare(st.busyText, "")
        }

        // ---- When saving is allowed (lighttpd) ----

        function test_saveIsEnabledOnlyByAPassingTestOfTheAccountAsItStands_data() {
            return [
                { tag: "the help page does not open", change: "launch" },
                { tag: "the address is edited", change: "url" },
                { tag: "the user name is edited", change: "user" },
                { tag: "the password is edited", change: "password" },
            ]
        }
        function test_saveIsEnabledOnlyByAPassingTestOfTheAccountAsItStands(data) {
            const url = startDav()
            openPage()
            tapRow("webDavProviderRow_0")
            fillAccount(url, WebDavSettingsEnv.davUser, WebDavSettingsEnv.davPassword)
            verify(!st.saveEnabled)
            tapRow("webDavSaveRow")
            // A test of the account answered after the tap: the tap had done whatever it does by then.
            testConnection()
            compare(st.step, "account")
            compare(WebDavSettingsEnv.stored().configured, false)
            compare(st.testSubtitle, "连接正常，可以同步")
            verify(st.saveEnabled)
            compare(subtitleOf("webDavSaveRow"), "点了就完成，并立刻同步一次")
            verify(findChild(part("webDavTestRow"), "webDavTestTick") !== null)

            if (data.change === "launch") {
                WebDavSettingsEnv.setLauncherWorks(false)
                tapRow("webDavPasswordLinkRow")
                compare(WebDavSettingsEnv.launched(), ["https://www.jianguoyun.com/dash/security"])
                compare(st.testSubtitle, "打不开浏览器，请手动到网页版里生成应用密码")
            } else if (data.change === "url") {
                type("webDavUrlField", url + "/other")
                compare(st.testSubtitle, "还没测过")
            } else if (data.change === "user") {
                type("webDavUsernameField", "someone")
                compare(st.testSubtitle, "还没测过")
            } else {
                type("webDavPasswordField", "wrong")
                compare(st.testSubtitle, "还没测过")
            }
            verify(!st.saveEnabled)
            verify(!part("webDavSaveRow").interactive)
            compare(subtitleOf("webDavSaveRow"), "建议先点上面的\"测试连接\"")
            tapRow("webDavSaveRow")
            testConnection()
            compare(st.step, "account")
            compare(WebDavSettingsEnv.stored().configured, false)
        }

        function test_aHelpPageThatOpensLeavesThePassingTestStanding() {
            const url = startDav()
            openPage()
            tapRow("webDavProviderRow_0")
            fillAccount(url, WebDavSettingsEnv.davUser, WebDavSettingsEnv.davPassword)
            testConnection()
            tapRow("webDavPasswordLinkRow")
            compare(WebDavSettingsEnv.launched(), ["https://www.jianguoyun.com/dash/security"])
            verify(st.saveEnabled)
        }

        // ---- End to end on lighttpd ----

        function test_theRightAccountPassesWithTheAddressNormalisedAndSaveSyncsOnce() {
            const url = startDav()
            openPage()
            tapRow("webDavCustomRow")
            fillAccount(url, WebDavSettingsEnv.davUser, WebDavSettingsEnv.davPassword)
            testConnection()
            compare(st.testSubtitle, "连接正常，可以同步")
            verify(sameColour(findChild(part("webDavTestRow"), "rowSubtitle").color, AppAccent.primary))
            // The address as the check used it; the write-back is no edit, so saving stays allowed.
            compare(input("webDavUrlField").text, url + "/")
            verify(st.saveEnabled)
            compare(WebDavSettingsEnv.stored().configured, false, "a test stores nothing")

            tapRow("webDavSaveRow")
            tryCompare(st, "step", "done")
            tryVerify(function() { return WebDavSettingsEnv.stored().hasLastSync && !st.running })
            const stored = WebDavSettingsEnv.stored()
            compare(stored.url, url + "/")
            compare(stored.username, WebDavSettingsEnv.davUser)
            compare(stored.provider, "自建")
            compare(stored.enabled, true)
            compare(stored.lastFailed, false)
            verify(stored.lastSummary.indexOf("已把本机数据传到网盘") === 0, stored.lastSummary)
            verify(WebDavSettingsEnv.davHas("Miravet/bundle.json"))
            compare(part("webDavStatusTitle").text, "已上传本机数据")
            compare(part("webDavPillText").text, "自动同步中")
            compare(part("webDavAccountName").text, "自建")
            compare(part("webDavSyncButtonText").text, "立即同步")
            compare(part("webDavAccountRow").title, "自建 · " + WebDavSettingsEnv.davUser)
            compare(subtitleOf("webDavAccountRow"), url + "/")
        }

        function test_aWrongPasswordShowsTheRefusalUnderTheTest() {
            const url = startDav()
            openPage()
            tapRow("webDavCustomRow")
            fillAccount(url, WebDavSettingsEnv.davUser, "not-the-password")
            testConnection()
            compare(subtitleOf("webDavTestRow"), "账号或应用密码不对（注意：多数网盘要用**应用密码**，不是登录密码）")
            verify(sameColour(findChild(part("webDavTestRow"), "rowSubtitle").color, SystemColors.systemRed))
            verify(!st.saveEnabled)
        }

        function test_aUserNameTheCheckLowerCasedIsWrittenBackWithoutUndoingTheTest() {
            const url = startDav()
            openPage()
            tapRow("webDavCustomRow")
            fillAccount(url, "Student", WebDavSettingsEnv.davPassword)
            testConnection()
            compare(st.testSubtitle, "连接正常，可以同步（用户名已自动转成小写）")
            compare(input("webDavUsernameField").text, "student")
            verify(st.saveEnabled)
        }

        // ---- The status screen ----

        function test_withAnAccountItOpensOnTheStatusAndTheAccountRowLeadsToStepTwo() {
            WebDavSettingsEnv.configure("https://dav.jianguoyun.com/dav/", "li@example.org", "app-pass", "坚果云", true, false)
            openPage()
            tryCompare(st, "step", "done")
            verify(part("webDavStatusCard").visible)
            verify(!part("webDavChooseSection").visible)
            verify(!part("webDavTrafficCard").visible, "file sync is off")
            compare(part("webDavPillText").text, "自动同步中")
            compare(part("webDavStatusTitle").text, "还没同步过")
            compare(part("webDavStatusTime").text, "还没同步过")
            compare(part("webDavStatusDetail").text, "点下面的按钮先同步一次")
            verify(sameColour(part("webDavStatusDot").color, SystemColors.systemGrey))
            compare(part("webDavAccountRow").title, "坚果云 · li@example.org")
            compare(subtitleOf("webDavAccountRow"), "https://dav.jianguoyun.com/dav/")
            compare(subtitleOf("webDavAutoSyncRow"), "改动后上传，启动时检查，每 3 分钟问一次")
            compare(subtitleOf("webDavFileSyncRow"), "关闭时只同步附件信息（名字/大小），文件本体不传")
            compare(subtitleOf("webDavDisconnectRow"), "只清本机的账号，网盘上的数据不动")

            tapRow("webDavAccountRow")
            compare(st.step, "account")
            compare(findChild(part("webDavAccountSection"), "sectionHeader").text, "第 2 步 / 共 3 步 · 坚果云 的账号")
            compare(input("webDavUrlField").text, "https://dav.jianguoyun.com/dav/")
            compare(input("webDavUsernameField").text, "li@example.org")
            compare(input("webDavPasswordField").text, "")
            verify(!st.saveEnabled)
        }

        function test_switchedOffTheCardSaysPaused_data() {
            return [
                { tag: "with a summary", summary: "已把本机数据传到网盘（新增 0 条，更新 2 条）", detail: "已把本机数据传到网盘（新增 0 条，更新 2 条）" },
                { tag: "without one", summary: "", detail: "自动同步关着，只能点下面手动同步一次" },
            ]
        }
        function test_switchedOffTheCardSaysPaused(data) {
            WebDavSettingsEnv.configure("https://nas.example.org/dav/", "li", "pw", "", false, false)
            if (data.summary.length > 0)
                WebDavSettingsEnv.recordSync(data.summary, false)
            openPage()
            tryCompare(st, "step", "done")
            compare(part("webDavStatusTitle").text, "已暂停")
            compare(part("webDavStatusDetail").text, data.detail)
            compare(part("webDavPillText").text, "已暂停")
            verify(sameColour(part("webDavPillText").color, SystemColors.systemGrey))
            compare(part("webDavAccountName").text, "自建")
            compare(subtitleOf("webDavAutoSyncRow"), "已暂停，只能手动同步")
            verify(part("webDavStatusTime").text.indexOf(data.summary.length > 0 ? "上次同步 今天 " : "还没同步过") === 0)
        }

        function test_theAutoSyncSwitchSwitchesTheServiceAtOnce() {
            WebDavSettingsEnv.configure("https://nas.example.org/dav/", "li", "pw", "", true, false)
            openPage()
            tryCompare(st, "step", "done")
            mouseClick(part("webDavAutoSyncSwitch"))
            compare(part("webDavPillText").text, "已暂停")
            tryVerify(function() { return WebDavSettingsEnv.stored().enabled === false })
            mouseClick(part("webDavAutoSyncSwitch"))
            compare(part("webDavPillText").text, "自动同步中")
            tryVerify(function() { return WebDavSettingsEnv.stored().enabled === true })
        }

        function test_theFileSwitchStoresAndSyncsAndASyncWithoutAnAccountSaysSo() {
            WebDavSettingsEnv.configure("https://nas.example.org/dav/", "li", "pw", "", true, false)
            openPage()
            tryCompare(st, "step", "done")
            // The account went away behind the page's back (another window disconnected).
            WebDavSettingsEnv.configure("", "", "", "", true, false)
            mouseClick(part("webDavFileSyncSwitch"))
            compare(st.fileSync, true)
            tryVerify(function() { return WebDavSettingsEnv.stored().fileSync === true })
            tryCompare(st, "message", "还没设置好，同步没跑")
            verify(st.messageIsError)
            verify(!st.busy)
            verify(part("webDavTrafficCard").visible)
            tapRow("webDavAccountRow")
            verify(part("webDavMessageBanner").visible)
            compare(part("webDavMessageText").text, "还没设置好，同步没跑")
            verify(sameColour(part("webDavMessageText").color, SystemColors.systemRed))
        }

        function test_theTrafficBar_data() {
            const allowance = 943718400
            return [
                { tag: "nothing uploaded", up: 0, down: 0, fraction: 0, warning: false,
                  usage: "0 B / 900.0 MB", note: "本月已下载 0 B · 坚果云免费版每月上传 1GB，这里留了余量（到 900MB 停）" },
                { tag: "one byte shows the sliver", up: 1, down: 2048, fraction: 0.03, warning: false,
                  usage: "1 B / 900.0 MB", note: "本月已下载 2.0 KB · 坚果云免费版每月上传 1GB，这里留了余量（到 900MB 停）" },
                { tag: "exactly 100 MiB left", up: allowance - 104857600, down: 0, fraction: (allowance - 104857600) / allowance,
                  warning: false, usage: "800.0 MB / 900.0 MB",
                  note: "本月已下载 0 B · 坚果云免费版每月上传 1GB，这里留了余量（到 900MB 停）" },
                { tag: "under 100 MiB left", up: allowance - 52428800, down: 0, fraction: (allowance - 52428800) / allowance,
                  warning: true, usage: "850.0 MB / 900.0 MB", note: "本月上传额度快用完了（还剩 50.0 MB），到 900MB 会暂停传附件" },
                { tag: "over the allowance", up: allowance + 5, down: 0, fraction: 1, warning: true,
                  usage: "900.0 MB / 900.0 MB", note: "本月上传额度快用完了（还剩 0 B），到 900MB 会暂停传附件" },
            ]
        }
        function test_theTrafficBar(data) {
            WebDavSettingsEnv.configure("https://nas.example.org/dav/", "li", "pw", "", true, true)
            WebDavSettingsEnv.addTraffic(data.up, data.down)
            openPage()
            tryCompare(st, "step", "done")
            verify(part("webDavTrafficCard").visible)
            const orange = SystemColors.systemOrange
            compare(part("webDavTrafficUsage").text, data.usage)
            compare(part("webDavTrafficNote").text, data.note)
            fuzzyCompare(part("webDavTrafficBar").width, part("webDavTrafficTrack").width * data.fraction, 0.01)
            compare(sameColour(part("webDavTrafficBar").color, data.warning ? orange : AppAccent.primary), true)
            compare(sameColour(part("webDavTrafficNote").color, data.warning ? orange : SystemColors.tertiaryLabel), true)
            compare(sameColour(part("webDavTrafficUsage").color, data.warning ? orange : SystemColors.tertiaryLabel), true)
            compare(subtitleOf("webDavFileSyncRow"), "照片、PPT 这些也会传（超过 50MB 或超出本月额度就不传）")
        }

        function test_disconnectForgetsOnlyTheAccountAndSendsNothing() {
            const silent = WebDavSettingsEnv.startSilentServer()
            WebDavSettingsEnv.configure(silent, "li", "pw", "坚果云", true, true)
            WebDavSettingsEnv.recordSync("已是最新，没有传输", false)
            WebDavSettingsEnv.addTraffic(5000, 7000)
            openPage()
            tryCompare(st, "step", "done")

            tapRow("webDavDisconnectRow")
            let alert = alertShown()
            compare(alert.title, "断开同步？")
            compare(alert.message, "只是本机不再同步，网盘上已经存着的数据不会删。\n下次重新填一遍账号还能接着用。")
            compare(alert.actions, ["取消", "断开"])
            compare(alert.destructiveActions, [1])
            answerAlert(0)
            compare(st.step, "done")
            compare(WebDavSettingsEnv.stored().configured, true)

            tapRow("webDavDisconnectRow")
            answerAlert(1)
            tryCompare(st, "step", "choose")
            const stored = WebDavSettingsEnv.stored()
            compare(stored.url, "")
            compare(stored.username, "")
            compare(stored.hasPassword, false)
            compare(stored.provider, "")
            compare(stored.enabled, false)
            compare(stored.fileSync, true)
            compare(stored.lastSummary, "已是最新，没有传输")
            compare(stored.monthUpload, 5000)
            compare(stored.monthDownload, 7000)
            compare(st.autoSync, false)
            compare(st.providerIndex, -1)
            compare(st.message, "")
            verify(!st.hasCheck)
            compare(st.urlText, "")
            compare(st.usernameText, "")
            compare(st.passwordText, "")
            // Set up again at the same server, a test sends the first request it sees.
            tapRow("webDavCustomRow")
            fillAccount(silent, "li", "pw")
            compare(requestsThroughATest(), 1, "the disconnect sent nothing")
        }

        function test_aRunStartedByTheServiceTimerShowsOnADisabledButton() {
            WebDavSettingsEnv.useManualTime()
            const silent = WebDavSettingsEnv.startSilentServer()
            WebDavSettingsEnv.configure(silent, "li", "pw", "", true, false)
            openPage()
            tryCompare(st, "step", "done")
            compare(part("webDavSyncButtonText").text, "立即同步")
            WebDavSettingsEnv.scheduleSync(8000)
            WebDavSettingsEnv.advance(8000)
            tryVerify(function() { return WebDavSettingsEnv.serviceRunning() })
            tryCompare(part("webDavSyncButtonText"), "text", "正在同步…")
            verify(part("webDavSyncSpinner").visible)
            verify(!part("webDavSyncButton").enabled_)
            compare(part("webDavStatusTitle").text, "正在同步…")
            verify(!st.busy, "the page's own operations stay free")
            // A tap on the disabled button starts nothing of the page's own.
            tap(part("webDavSyncButton"))
            verify(!st.busy)
            tryVerify(function() { return WebDavSettingsEnv.silentRequests() >= 1 })
            // As in the self-check's time-out: a second per turn, so the reply's wait is armed in time.
            tryVerify(function() { WebDavSettingsEnv.advance(1000); return !WebDavSettingsEnv.serviceRunning() })
            tryCompare(part("webDavSyncButtonText"), "text", "立即同步")
            compare(part("webDavStatusTitle").text, "同步失败")
            verify(sameColour(part("webDavStatusDot").color, SystemColors.systemRed))
        }

        // ---- Renders ----

        function test_renders() {
            openPage()
            render("webdav-step1")

            tapRow("webDavProviderRow_1")
            type("webDavUsernameField", "li@example.org")
            type("webDavPasswordField", "abcd")
            tapRow("webDavTestRow")
            tryCompare(st, "testSubtitle", "请先把地址换成你自己的（现在是示例地址）")
            render("webdav-steps2-3-failed-check")
            Navigator.popUntilFirst()

            WebDavSettingsEnv.configure("https://dav.jianguoyun.com/dav/", "li@example.org", "app-pass", "坚果云", true, true)
            WebDavSettingsEnv.recordSync("已从网盘取回最新数据（新增 3 条，更新 0 条，删除 0 条，保留 12 条），上传 1 个文件", false)
            WebDavSettingsEnv.addTraffic(943718400 - 52428800, 10485760)
            openPage()
            tryCompare(st, "step", "done")
            render("webdav-status-traffic-warning")
        }
    }
}
