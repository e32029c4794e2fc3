import QtQuick
import QtQuick.Controls
import Miravet

// "全平台同步": set-up and status of the WebDAV sync. Until an account is saved a wizard of three
// numbered steps (choose a drive; fill in the account; test it and save); then the status card
// with "立即同步", this month's traffic, the two switches, the account and "断开同步". Every value
// comes from WebDavSettingsPageState, which rebuilds on the settings' and the sync service's
// revisions; the stored password never enters the password field.
Rectangle {
    id: page
    objectName: "webDavSettingsPage"
    readonly property string title: "全平台同步"
    readonly property alias settings: pageState
    readonly property color cardColor: SystemColors.secondaryGroupedBackground
    // The status card's colour: accent for a good or running sync, red for a failure, grey else.
    readonly property color statusColor: {
        switch (pageState.statusKind) {
        case "ok":
        case "syncing":
            return AppAccent.primary
        case "failed":
            return SystemColors.systemRed
        default:
            return SystemColors.systemGrey
        }
    }

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    WebDavSettingsPageState {
        id: pageState
    }
    // The account typed on the account step and not saved yet (the password is never kept on
    // the disk): leaving the page asks first.
    readonly property TypedText typed: TypedText {
        fields: [urlField.input, usernameField.input, passwordField.input]
        active: pageState.step === "account"
    }
    Component.onCompleted: pageState.start()
    Component.onDestruction: pageState.stop()

    function tinted(colour, strength) {
        return Qt.rgba(colour.r, colour.g, colour.b, strength)
    }

    // A one-line text field with its label above. `text` follows the page state; what the user
    // types comes out through `edited`. When the state rewrites the text (a lower-cased user name,
    // the address the test normalised) the caret goes to its end.
    component LabeledField: Item {
        id: box
        property string label
        property string placeholder
        property string text
        property int hints: Qt.ImhNone
        property bool hidden: false
        property real trailingSpace: 0
        readonly property alias input: input
        signal edited(string text)

        width: parent ? parent.width : 360
        implicitHeight: 70
        onTextChanged: {
            if (input.text !== box.text) {
                input.text = box.text
                input.cursorPosition = input.text.length
            }
        }
        Text {
            id: caption
            objectName: "fieldLabel"
            x: 16
            y: 10
            text: box.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: SystemColors.secondaryLabel
        }
        TextField {
            id: input
            objectName: "fieldInput"
            x: 4
            y: caption.y + caption.height + 2
            width: box.width - 8 - box.trailingSpace
            height: 36
            text: box.text
            placeholderText: box.placeholder
            inputMethodHints: box.hints
            echoMode: box.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            selectByMouse: true
            font.pixelSize: 16
            color: SystemColors.label
            placeholderTextColor: SystemColors.tertiaryLabel
            background: null
            onTextEdited: box.edited(text)
        }
    }

    // A box of the status screen: corner radius 14 in the grouped card colour, a soft shadow in
    // light mode only and an optional 1-pixel border.
    component Card: Item {
        id: card
        default property alias content: body.data
        property color borderColor: "transparent"
        property real padding: 0
        property real spacing: 0

        width: parent ? parent.width : 360
        implicitHeight: body.implicitHeight + 2 * padding
        BoxShadow {
            visible: !SystemColors.dark
            y: 2
            width: card.width
            height: card.height
            radius: 14
            blur: 10
            color: Qt.rgba(0, 0, 0, 0.06)
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: SystemColors.secondaryGroupedBackground
            border.width: card.borderColor.a > 0 ? 1 : 0
            border.color: card.borderColor
        }
        Column {
            id: body
            x: card.padding
            y: card.padding
            width: card.width - 2 * card.padding
            spacing: card.spacing
        }
    }

    component CardHeader: SectionHeader {
        width: parent ? parent.width : 360
    }

    Flickable {
        id: flick
        objectName: "webDavSettingsList"
        anchors.fill: parent
        anchors.topMargin: header.height
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 16
            y: 12
            width: flick.width - 32
            spacing: 22

            // --- Banners of the wizard ---
            Rectangle {
                objectName: "webDavBusyBanner"
                visible: pageState.step !== "done" && pageState.busy
                width: parent.width
                height: 44
                radius: 12
                color: page.cardColor
                Row {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    ActivitySpinner {
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 18
                        implicitHeight: 18
                        radius: 7
                        color: SystemColors.secondaryLabel
                        NumberAnimation on phase {
                            from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                            running: DesignKit.animationsEnabled
                        }
                    }
                    Text {
                        objectName: "webDavBusyText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: pageState.busyText
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: SystemColors.secondaryLabel
                    }
                }
            }
            Rectangle {
                objectName: "webDavMessageBanner"
                readonly property color tone: pageState.messageIsError ? SystemColors.systemRed : AppAccent.primary
                visible: pageState.step !== "done" && pageState.message.length > 0
                width: parent.width
                height: messageText.implicitHeight + 24
                radius: 12
                color: page.tinted(tone, 0.1)
                KitIcon {
                    x: 14
                    y: 12
                    width: 18
                    height: 18
                    name: pageState.messageIsError ? "exclamation_circle" : "checkmark"
                    color: parent.tone
                }
                Text {
                    id: messageText
                    objectName: "webDavMessageText"
                    x: 42
                    y: 12
                    width: parent.width - 56
                    text: pageState.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    color: parent.tone
                }
            }

            // --- Step 1 ---
            OptionSection {
                objectName: "webDavChooseSection"
                visible: pageState.step === "choose"
                header: "第 1 步 / 共 3 步 · 选一个网盘"
                footer: "Miravet 会把数据存进这个网盘的 Miravet 文件夹里，不经过任何第三方服务器。\n别的设备（手机 / 电脑）填同一个账号，就能互相同步。"
                Repeater {
                    model: pageState.providers
                    delegate: OptionRow {
                        required property var modelData
                        required property int index
                        objectName: "webDavProviderRow_" + index
                        title: modelData.name
                        subtitle: modelData.urlTemplate
                        subtitleLines: 1
                        onTapped: pageState.pickProvider(index)
                    }
                }
                OptionRow {
                    objectName: "webDavCustomRow"
                    title: "其他 / 自建"
                    subtitle: "自己有 WebDAV 地址（Alist、服务器、其它网盘…）"
                    onTapped: pageState.pickProvider(-1)
                }
            }

            // --- Step 2 ---
            OptionSection {
                objectName: "webDavAccountSection"
                visible: pageState.step === "account"
                header: pageState.accountHeader
                footer: pageState.accountFooter
                LabeledField {
                    id: urlField
                    objectName: "webDavUrlField"
                    label: "地址"
                    placeholder: pageState.urlPlaceholder
                    text: pageState.urlText
                    hints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onEdited: (text) => pageState.editUrl(text)
                }
                LabeledField {
                    id: usernameField
                    objectName: "webDavUsernameField"
                    label: pageState.usernameLabel
                    placeholder: pageState.usernamePlaceholder
                    text: pageState.usernameText
                    hints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onEdited: (text) => pageState.editUsername(text)
                }
                LabeledField {
                    id: passwordField
                    objectName: "webDavPasswordField"
                    label: "应用密码"
                    placeholder: "不是登录密码"
                    text: pageState.passwordText
                    hidden: pageState.obscurePassword
                    trailingSpace: 48
                    // No predictive text covers the smart dashes and quotes of other keyboards.
                    hints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onEdited: (text) => pageState.editPassword(text)
                    Item {
                        objectName: "webDavEyeButton"
                        x: parent.width - 52
                        y: parent.input.y
                        width: 44
                        height: parent.input.height
                        KitIcon {
                            objectName: "webDavEyeIcon"
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            name: pageState.obscurePassword ? "eye" : "eye_slash"
                            color: SystemColors.secondaryLabel
                        }
                        TapHandler { onTapped: pageState.toggleObscurePassword() }
                    }
                }
                OptionRow {
                    objectName: "webDavPasswordLinkRow"
                    visible: pageState.helpRow === "link"
                    title: "去生成应用密码"
                    subtitle: pageState.passwordHint
                    onTapped: pageState.openPasswordPage()
                }
                OptionRow {
                    objectName: "webDavPasswordInfoRow"
                    visible: pageState.helpRow === "info"
                    title: "应用密码在哪"
                    subtitle: pageState.passwordHint
                    interactive: false
                    showChevron: false
                }
            }

            // --- Step 3 ---
            OptionSection {
                objectName: "webDavActionsSection"
                visible: pageState.step === "account"
                header: "第 3 步 / 共 3 步 · 试一下"
                footer: "会在这个网盘上真的建一个文件夹、写一个小文件再读回来，能通过就说明这台设备以后同步没问题。"
                OptionRow {
                    objectName: "webDavTestRow"
                    title: "测试连接"
                    subtitle: pageState.testSubtitle
                    subtitleColor: pageState.hasCheck ? (pageState.checkOk ? AppAccent.primary : SystemColors.systemRed) : null
                    interactive: !pageState.busy
                    opacity: interactive ? 1 : 0.45
                    trailing: pageState.checkOk ? tickComponent : null
                    onTapped: pageState.test()
                }
                OptionRow {
                    objectName: "webDavSaveRow"
                    title: "保存并开始同步"
                    subtitle: pageState.saveSubtitle
                    interactive: pageState.saveEnabled
                    opacity: interactive ? 1 : 0.45
                    onTapped: pageState.finish()
                }
                OptionRow {
                    objectName: "webDavChangeRow"
                    title: "换一个网盘"
                    titleColor: SystemColors.systemGrey
                    interactive: !pageState.busy
                    opacity: interactive ? 1 : 0.45
                    onTapped: pageState.pickProvider(-1)
                }
            }

            // --- The status screen ---
            Card {
                objectName: "webDavStatusCard"
                visible: pageState.step === "done"
                borderColor: AppAccent.soft(0.3)
                padding: 16
                spacing: 10
                Item {
                    width: parent.width
                    height: 24
                    Rectangle {
                        objectName: "webDavStatusDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: page.statusColor
                    }
                    Text {
                        objectName: "webDavAccountName"
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: pill.x - x - 8
                        text: pageState.accountName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: SystemColors.label
                    }
                    Rectangle {
                        id: pill
                        objectName: "webDavPill"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: pillText.implicitWidth + 20
                        height: 22
                        radius: 11
                        color: page.tinted(page.statusColor, 0.12)
                        Text {
                            id: pillText
                            objectName: "webDavPillText"
                            anchors.centerIn: parent
                            text: pageState.pillText
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: page.statusColor
                        }
                    }
                }
                Text {
                    objectName: "webDavStatusTitle"
                    width: parent.width
                    text: pageState.statusTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: SystemColors.label
                }
                Text {
                    objectName: "webDavStatusTime"
                    width: parent.width
                    text: pageState.statusTime
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
                Rectangle {
                    objectName: "webDavStatusDetailBox"
                    visible: pageState.statusDetail.length > 0
                    width: parent.width
                    height: detailText.implicitHeight + 20
                    radius: 10
                    color: SystemColors.tertiaryFill
                    Text {
                        id: detailText
                        objectName: "webDavStatusDetail"
                        x: 12
                        y: 10
                        width: parent.width - 24
                        text: pageState.statusDetail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: SystemColors.secondaryLabel
                    }
                }
                Rectangle {
                    objectName: "webDavSyncButton"
                    readonly property bool enabled_: !pageState.running
                    width: parent.width
                    height: 44
                    radius: 10
                    color: enabled_ ? AppAccent.primary : AppAccent.soft(0.45)
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        ActivitySpinner {
                            objectName: "webDavSyncSpinner"
                            visible: pageState.running
                            anchors.verticalCenter: parent.verticalCenter
                            implicitWidth: 18
                            implicitHeight: 18
                            radius: 7
                            color: "white"
                            NumberAnimation on phase {
                                from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                                running: DesignKit.animationsEnabled && pageState.running
                            }
                        }
                        Text {
                            objectName: "webDavSyncButtonText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: pageState.running ? "正在同步…" : "立即同步"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                    TapHandler {
                        enabled: parent.enabled_
                        onTapped: pageState.syncNow()
                    }
                }
            }

            Card {
                objectName: "webDavTrafficCard"
                visible: pageState.step === "done" && pageState.fileSync
                padding: 16
                spacing: 10
                Item {
                    width: parent.width
                    height: 20
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "本月流量"
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: SystemColors.label
                    }
                    Text {
                        objectName: "webDavTrafficUsage"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: pageState.trafficUsage
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: pageState.trafficWarning ? SystemColors.systemOrange : SystemColors.tertiaryLabel
                    }
                }
                Rectangle {
                    objectName: "webDavTrafficTrack"
                    width: parent.width
                    height: 7
                    radius: 4
                    color: SystemColors.tertiaryFill
                    Rectangle {
                        objectName: "webDavTrafficBar"
                        height: parent.height
                        width: parent.width * pageState.trafficFraction
                        radius: 4
                        color: pageState.trafficWarning ? SystemColors.systemOrange : AppAccent.primary
                    }
                }
                Text {
                    objectName: "webDavTrafficNote"
                    width: parent.width
                    text: pageState.trafficNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: pageState.trafficWarning ? SystemColors.systemOrange : SystemColors.tertiaryLabel
                }
            }

            Column {
                objectName: "webDavSwitchSection"
                visible: pageState.step === "done"
                width: parent.width
                spacing: 6
                CardHeader { text: "同步设置" }
                Card {
                    OptionRow {
                        objectName: "webDavAutoSyncRow"
                        title: "自动同步"
                        subtitle: pageState.autoSyncSubtitle
                        interactive: false
                        trailing: Component {
                            OptionSwitch {
                                objectName: "webDavAutoSyncSwitch"
                                checked: pageState.autoSync
                                onToggled: (value) => pageState.setAutoSync(value)
                            }
                        }
                    }
                    Rectangle {
                        x: 16
                        width: parent.width - 16
                        height: 0.5
                        color: SystemColors.separator
                    }
                    OptionRow {
                        objectName: "webDavFileSyncRow"
                        title: "同步附件文件"
                        subtitle: pageState.fileSyncSubtitle
                        interactive: false
                        trailing: Component {
                            OptionSwitch {
                                objectName: "webDavFileSyncSwitch"
                                checked: pageState.fileSync
                                onToggled: (value) => pageState.setFileSync(value)
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "webDavAccountDoneSection"
                visible: pageState.step === "done"
                width: parent.width
                spacing: 6
                CardHeader { text: "账号" }
                Card {
                    OptionRow {
                        objectName: "webDavAccountRow"
                        title: pageState.accountRowTitle
                        subtitle: pageState.accountRowSubtitle
                        subtitleLines: 1
                        onTapped: pageState.openAccount()
                    }
                }
                SectionHeaderFooterText {
                    width: parent.width
                    leftPadding: 16
                    rightPadding: 16
                    text: "数据以明文存放在你自己的网盘里（Miravet 文件夹），Miravet 不提供、也看不到这些数据。\n网盘密码和 AI 的 key 不会传上去：每台设备都要在这里和「AI 智能助手」里各填一次。"
                }
            }

            Card {
                objectName: "webDavDangerSection"
                visible: pageState.step === "done"
                OptionRow {
                    objectName: "webDavDisconnectRow"
                    title: "断开同步"
                    titleColor: SystemColors.systemRed
                    subtitle: "只清本机的账号，网盘上的数据不动"
                    interactive: !pageState.busy
                    opacity: interactive ? 1 : 0.45
                    onTapped: pageState.confirmDisconnect()
                }
            }
        }
    }

    Component {
        id: tickComponent
        KitIcon { objectName: "webDavTestTick"; width: 20; height: 20; name: "checkmark"; color: AppAccent.primary }
    }
    Component {
        id: headerSpinner
        ActivitySpinner {
            objectName: "webDavHeaderSpinner"
            implicitWidth: 20
            implicitHeight: 20
            radius: 8
            NumberAnimation on phase {
                from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                running: DesignKit.animationsEnabled
            }
        }
    }

    VelkaroHeader {
        id: header
        width: parent.width
        title: page.title
        trailing: pageState.busy ? headerSpinner : null
        scrollOffset: flick.contentY
        backdrop: flick
    }
}
