import QtQuick
import Miravet

// The settings tab "设置": sign-in and sign-out, the academic options, the timetable export,
// the tools, the diagnostics and the about rows, in nine sections. The page holds only its
// state (OptionPageState), which builds the settings controller and registers it as
// "optionController"; every row reads the controller's properties and rebuilds when they
// change. The sections and rows other screens contribute sit in the named slots below.
Rectangle {
    id: page
    objectName: "optionPage"
    property string title: "设置"
    readonly property alias state_: pageState
    readonly property var controller: pageState.controller
    // The dialog or picker on screen, or null (screen tests close it through this).
    property var currentDialog: null

    // Set by the desktop home while the tab has not been shown yet: the state and the controller
    // are built and registered, the sections wait.
    property bool deferBody: false

    // The slots of the sections other screens contribute, in page order (null while the
    // sections are not built).
    readonly property Item reminderTilesSlot: body.item ? body.item.reminderTilesSlot : null
    readonly property Item aiSectionSlot: body.item ? body.item.aiSectionSlot : null
    readonly property Item dataSectionSlot: body.item ? body.item.dataSectionSlot : null
    readonly property Item campusSectionSlot: body.item ? body.item.campusSectionSlot : null
    readonly property Item tutorialSectionSlot: body.item ? body.item.tutorialSectionSlot : null

    readonly property bool signedIn: controller ? controller.isLoggedIn : false
    readonly property bool loginExpired: controller ? controller.isLoginExpired : false
    readonly property string userName: controller ? controller.username : ""
    readonly property bool pushOnGradeChange: controller ? controller.pushOnGradeChange : true
    readonly property bool pushOnDdlReminder: controller ? controller.pushOnDdlReminder : true
    readonly property bool calendarSyncEnabled: controller ? controller.calendarSyncEnabled : false
    readonly property int brightnessMode: controller ? controller.brightnessMode : 0
    readonly property var brightnessLabels: ["跟随系统设置", "亮色模式", "暗色模式"]

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    OptionPageState {
        id: pageState
        onExportFinished: (path, note) => page.showExportDone(path, note)
        onFolderNotShown: (message) => page.openDialog(alertComponent, { title: "没能打开文件夹", message: message,
                                                                         actions: ["好"], defaultAction: 0 })
    }

    function overlayParent() {
        return page.Window.window ? page.Window.window.contentItem : page
    }

    function openDialog(component, properties, onAnswer) {
        const dialog = component.createObject(overlayParent(), properties)
        if (!dialog)
            return null
        currentDialog = dialog
        dialog.closed.connect(function() {
            const answer = dialog.answer
            if (page.currentDialog === dialog)
                page.currentDialog = null
            dialog.destroy()
            if (onAnswer)
                onAnswer(answer)
        })
        dialog.open()
        return dialog
    }

    function accountTitle() {
        if (loginExpired)
            return "登录已失效"
        return userName.length > 0 ? "已登录: " + userName : "已登录"
    }

    function tapAccount() {
        if (loginExpired) {
            pageState.openLoginForm(accountTitle())
            return
        }
        confirmLogout()
    }

    function confirmLogout() {
        openDialog(alertComponent, { title: "退出登录", message: "确定要退出当前账号吗？",
                                     actions: ["取消", "退出"], destructiveActions: [1] },
                   function(answer) {
                       if (answer === 1 && page.controller)
                           page.controller.startLogout()
                   })
    }

    function showExportDone(path, note) {
        const message = "课程表已保存到：" + path + (note ? "\n" + note : "")
        openDialog(alertComponent, { title: "导出完成", message: message,
                                     actions: ["打开所在文件夹", "好"], defaultAction: 1 },
                   function(answer) {
                       if (answer === 0)
                           pageState.openFolderOf(path)
                   })
    }

    function openBrightnessPicker() {
        openDialog(brightnessComponent, { current: brightnessMode }, function(answer) {
            if (answer !== null && answer !== undefined && page.controller)
                page.controller.brightnessMode = answer
        })
    }

    Component {
        id: alertComponent
        KitAlertPopup {}
    }
    Component {
        id: brightnessComponent
        BrightnessPickerPopup {}
    }

    // What the tab shows; while the tab waits in the background it is not built (see TabBody).
    TabBody {
        id: body
        anchors.fill: parent
        deferred: page.deferBody
        sourceComponent: Item {
            readonly property alias reminderTilesSlot: reminderTiles
            readonly property alias aiSectionSlot: aiSlot
            readonly property alias dataSectionSlot: dataSlot
            readonly property alias campusSectionSlot: campusSlot
            readonly property alias tutorialSectionSlot: tutorialSlot

            Flickable {
                id: flick
                objectName: "optionList"
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.implicitHeight + 48
                // Always scrollable, even when everything fits.
                boundsBehavior: Flickable.DragAndOvershootBounds
                flickableDirection: Flickable.VerticalFlick

                Column {
                    id: column
                    x: 16
                    y: 12
                    width: flick.width - 32
                    spacing: 22

                    Text {
                        objectName: "optionTitle"
                        text: page.title
                        textFormat: Text.PlainText
                        font.pixelSize: 34
                        font.weight: Font.Bold
                        color: SystemColors.label
                        bottomPadding: -8
                    }

                    // 1. 教务
                    OptionSection {
                        objectName: "sectionAcademic"
                        header: "教务"
                        footer: page.signedIn && (page.pushOnGradeChange || page.pushOnDdlReminder)
                                ? "Miravet 将不定期自动运行以刷新数据。请开启通知权限，且不要将 Miravet 从后台中移除。" : ""

                        OptionRow {
                            id: accountRow
                            objectName: "accountRow"
                            visible: page.signedIn
                            title: page.accountTitle()
                            subtitle: page.loginExpired ? "连不上学校服务器，请点右侧重新登录" : "长按可查看各接口是否连通"
                            value: page.loginExpired ? "重新登录" : "退出"
                            longPressAction: function() { pageState.showConnectivityPanel(accountRow) }
                            onTapped: page.tapAccount()
                        }
                        OptionRow {
                            objectName: "signInRow"
                            visible: !page.signedIn
                            title: "点击登录"
                            titleColor: SystemColors.systemBlue
                            onTapped: pageState.openLoginForm("点击登录")
                        }
                        OptionRow {
                            objectName: "gpaStrategyRow"
                            visible: page.signedIn
                            title: "重修绩点计算"
                            interactive: false
                            trailing: Component {
                                OptionSegmented {
                                    objectName: "gpaStrategyControl"
                                    labels: ["取首次", "取最高"]
                                    // 取首次 is GpaStrategy.first (1), 取最高 is GpaStrategy.best (0).
                                    current: page.controller && page.controller.gpaStrategy === 1 ? 0 : 1
                                    onChosen: (index) => { if (page.controller) page.controller.gpaStrategy = index === 0 ? 1 : 0 }
                                }
                            }
                        }
                        OptionRow {
                            objectName: "hideHomeGpaRow"
                            visible: page.signedIn
                            title: "隐藏绩点"
                            interactive: false
                            trailing: Component {
                                OptionSwitch {
                                    objectName: "hideHomeGpaSwitch"
                                    checked: page.controller ? page.controller.hideHomeGpa : false
                                    onToggled: (value) => { if (page.controller) page.controller.hideHomeGpa = value }
                                }
                            }
                        }
                        OptionRow {
                            objectName: "courseIdMappingRow"
                            visible: page.signedIn
                            title: "自定义课程代码映射"
                            onTapped: pageState.openCourseIdMappingEditor()
                        }
                        OptionRow {
                            objectName: "asyncRefreshRow"
                            visible: page.signedIn
                            title: "异步刷新"
                            interactive: false
                            trailing: Component {
                                OptionSwitch {
                                    objectName: "asyncRefreshSwitch"
                                    checked: page.controller ? page.controller.asyncRefresh : false
                                    onToggled: (value) => { if (page.controller) page.controller.asyncRefresh = value }
                                }
                            }
                        }
                        OptionRow {
                            objectName: "pushOnGradeChangeRow"
                            visible: page.signedIn
                            title: "推送成绩变动"
                            interactive: false
                            trailing: Component {
                                OptionSwitch {
                                    objectName: "pushOnGradeChangeSwitch"
                                    checked: page.pushOnGradeChange
                                    enabled_: false
                                }
                            }
                        }
                        OptionRow {
                            objectName: "pushOnDdlReminderRow"
                            visible: page.signedIn
                            title: "推送作业截止提醒"
                            interactive: false
                            trailing: Component {
                                OptionSwitch {
                                    objectName: "pushOnDdlReminderSwitch"
                                    checked: page.pushOnDdlReminder
                                    enabled_: false
                                }
                            }
                        }
                        // The reminder, focus and test-alert rows (shown while signed in).
                        Column {
                            id: reminderTiles
                            objectName: "reminderTilesSlot"
                            width: parent.width
                            visible: page.signedIn && children.length > 0
                            ModReminderTiles { width: parent.width }
                        }
                        OptionRow {
                            objectName: "appErrorRow"
                            visible: OptionHooks.appErrorCount > 0
                            title: "应用错误（" + OptionHooks.appErrorCount + "）"
                            subtitle: "查看最近的构建错误与重新获取数据"
                            onTapped: pageState.openAppErrorSheet()
                        }
                    }

                    // 2.–5. 智能, 数据, 校园服务, 教程
                    Column {
                        id: aiSlot
                        objectName: "aiSectionSlot"
                        width: parent.width
                        ModAiSection { width: parent.width }
                    }
                    Column {
                        id: dataSlot
                        objectName: "dataSectionSlot"
                        width: parent.width
                        ModDataSection { width: parent.width }
                    }
                    Column {
                        id: campusSlot
                        objectName: "campusSectionSlot"
                        width: parent.width
                        CampusSettingsSection { width: parent.width }
                    }
                    Column {
                        id: tutorialSlot
                        objectName: "tutorialSectionSlot"
                        width: parent.width
                        TutorialSettingsSection { width: parent.width }
                    }

                    // 6. 日程
                    OptionSection {
                        objectName: "sectionSchedule"
                        header: "日程"
                        OptionRow {
                            objectName: "exportIcsRow"
                            title: "导出课表（.ics）"
                            subtitle: "桌面端不写系统日历；导出后导入 Outlook / 谷歌日历"
                            onTapped: pageState.exportIcs()
                        }
                        OptionRow {
                            objectName: "calendarSyncRow"
                            title: "课表同步选项"
                            titleColor: page.calendarSyncEnabled ? null : SystemColors.quaternaryLabel
                            value: "选择学期"
                            interactive: page.calendarSyncEnabled
                            onTapped: pageState.showCalendarSyncDialog()
                        }
                        OptionRow {
                            objectName: "exportDialogRow"
                            title: "导出为iCal文件"
                            onTapped: pageState.showExportDialog()
                        }
                    }

                    // 7. 工具
                    OptionSection {
                        objectName: "sectionTools"
                        header: "工具"
                        OptionRow {
                            objectName: "brightnessRow"
                            title: "暗色模式"
                            value: page.brightnessLabels[page.brightnessMode] || ""
                            onTapped: page.openBrightnessPicker()
                        }
                        OptionRow {
                            objectName: "payCodeRow"
                            title: "付款码"
                            onTapped: pageState.openPayCode()
                        }
                    }

                    // 8. 诊断与测试
                    OptionSection {
                        objectName: "sectionDiagnostics"
                        header: "诊断与测试"
                        OptionRow {
                            objectName: "diagnosticLogRow"
                            title: "测试日志"
                            subtitle: "查看、复制或导出脱敏 TXT"
                            onTapped: pageState.openDiagnosticLog()
                        }
                    }

                    // 9. 关于
                    OptionSection {
                        objectName: "sectionAbout"
                        header: "关于"
                        OptionRow {
                            objectName: "aboutRow"
                            title: "关于 Miravet"
                            value: page.controller ? page.controller.velkaroVersion : ""
                            onTapped: pageState.openCredits()
                        }
                        OptionRow {
                            objectName: "termsRow"
                            title: "服务条款"
                            onTapped: pageState.openTerms()
                        }
                        OptionRow {
                            objectName: "releaseRow"
                            title: "检查更新 / 项目主页"
                            valueLeading: page.controller && page.controller.hasNewVersion ? newVersionComponent : null
                            onTapped: pageState.openReleasePage()
                        }
                    }
                }
            }
        }
    }

    Component {
        id: newVersionComponent
        Row {
            objectName: "newVersionMark"
            spacing: 6
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: SystemColors.systemRed
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "有新版本可用"
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: SystemColors.secondaryLabel
            }
        }
    }
}
