import QtQuick
import QtQuick.Controls
import Miravet

// "局域网同步": this device either waits for another one to connect (the server's address, its QR
// code and the pairing code) or connects to one that waits, then syncs both ways with it. Three
// steps in one scrolling column; what they show comes from LanSyncPageState, which reads the
// LAN server and client each time the page is drawn.
Rectangle {
    id: page
    objectName: "lanSyncPage"
    readonly property string title: "局域网同步"
    readonly property alias pageState: pageState
    readonly property alias addressField: addressField
    readonly property alias codeField: codeField
    readonly property color accent: AppAccent.primary

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    LanSyncPageState {
        id: pageState
    }
    // The peer's address and the pairing code typed on the connecting step and not yet taken by
    // a pairing: leaving the page asks first. They stay in their fields while "切换" shows the
    // other step, so they are held there too.
    readonly property TypedText typed: TypedText { fields: [addressField, codeField] }
    Component.onCompleted: pageState.start()
    Component.onDestruction: pageState.stop()

    Connections {
        target: pageState
        function onAddressTextChanged() {
            if (addressField.text !== pageState.addressText)
                addressField.text = pageState.addressText
        }
        function onCodeTextChanged() {
            if (codeField.text !== pageState.codeText)
                codeField.text = pageState.codeText
        }
        function onPairingAccepted() {
            page.typed.saved()
        }
    }

    // A card that starts one of the two ways: a tinted square with the icon, a title, a line and
    // a chevron. Without an action (or while disabled) it does not react.
    component EntryCard: RoundRectangleCard {
        id: entry
        property string icon
        property string title
        property string line
        property var action: null
        property bool active: true
        width: parent ? parent.width : 0
        opacity: entry.active ? 1 : 0.45
        // Disabled by taking input away, so a press under way is cancelled and springs back.
        enabled: entry.active
        feedback: entry.action !== null
        tapAction: entry.action
        Item {
            implicitHeight: Math.max(46, entryText.implicitHeight)
            Rectangle {
                id: entryIcon
                width: 46
                height: 46
                radius: 12
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(AppAccent.primary.r, AppAccent.primary.g, AppAccent.primary.b, 0.12)
                KitIcon {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    name: entry.icon
                    color: AppAccent.primary
                    weight: 2
                }
            }
            Column {
                id: entryText
                anchors.left: entryIcon.right
                anchors.leftMargin: 14
                anchors.right: entryChevron.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "entryTitle"
                    width: parent.width
                    text: entry.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: SystemColors.label
                }
                Text {
                    width: parent.width
                    text: entry.line
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
            }
            BackChervonRow {
                id: entryChevron
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // A tile with a title (accented, destructive or plain), a grey line and a chevron.
    component ActionTile: RoundRectangleCard {
        id: tile
        property string title
        property string line
        property bool accented: false
        property bool destructive: false
        property var action: null
        property bool active: true
        width: parent ? parent.width : 0
        opacity: tile.active ? 1 : 0.45
        // Disabled by taking input away, so a press under way is cancelled and springs back.
        enabled: tile.active
        feedback: tile.action !== null
        tapAction: tile.action
        Item {
            implicitHeight: tileText.implicitHeight
            Column {
                id: tileText
                anchors.left: parent.left
                anchors.right: tileChevron.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "tileTitle"
                    width: parent.width
                    text: tile.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: tile.destructive ? SystemColors.systemRed : (tile.accented ? AppAccent.primary : SystemColors.label)
                }
                Text {
                    objectName: "tileLine"
                    width: parent.width
                    text: tile.line
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
            }
            BackChervonRow {
                id: tileChevron
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // The head of the steps "hosting" and "connecting".
    component StatusHeader: Item {
        id: status
        property string icon
        property string title
        property string line
        width: parent ? parent.width : 0
        implicitHeight: Math.max(32, statusText.implicitHeight)
        KitIcon {
            id: statusIcon
            width: 28
            height: 28
            anchors.top: parent.top
            anchors.topMargin: 2
            name: status.icon
            color: AppAccent.primary
            weight: 2
        }
        Column {
            id: statusText
            anchors.left: statusIcon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            spacing: 3
            Text {
                objectName: "statusTitle"
                width: parent.width
                text: status.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: SystemColors.label
            }
            Text {
                objectName: "statusLine"
                width: parent.width
                text: status.line
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
        }
    }

    component Footnotes: Column {
        objectName: "lanFootnotes"
        width: parent ? parent.width : 0
        topPadding: 6
        spacing: 4
        Repeater {
            model: [
                "同一 Wi-Fi 才能连上，跨网络连不上（局域网直连的固有限制）",
                "数据只在这两台设备之间直接传输，不经过任何服务器，也不需要账号",
                "两台设备都要装 Miravet；谁发起、谁连接都行",
                "只在 App 打开时可用，切后台太久可能被系统暂停",
            ]
            delegate: Text {
                required property string modelData
                width: parent ? parent.width : 0
                leftPadding: 4
                rightPadding: 4
                text: "· " + modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: SystemColors.secondaryLabel
            }
        }
    }

    Flickable {
        id: flick
        objectName: "lanSyncList"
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
            spacing: 12

            // ---- choose ----
            Column {
                objectName: "chooseStep"
                visible: pageState.step === "choose"
                width: column.width
                spacing: 12

                EntryCard {
                    objectName: "hostEntry"
                    icon: "wifi"
                    title: "发起连接"
                    line: "把这台设备变成接收方，让另一台连过来"
                    active: !pageState.busy
                    action: function() { pageState.startHosting() }
                }
                EntryCard {
                    objectName: "connectEntry"
                    icon: "link"
                    title: "连接设备"
                    line: "去连另一台已经点了「发起连接」的设备"
                    active: !pageState.busy
                    // The address is what comes next: typed keys go there, not to this card,
                    // which the step hides.
                    action: function() {
                        pageState.showConnecting()
                        if (pageState.step === "connecting")
                            addressField.forceActiveFocus()
                    }
                }
                ActionTile {
                    objectName: "conflictsTile"
                    visible: pageState.conflictCount > 0
                    accented: true
                    title: "处理冲突（" + pageState.conflictCount + " 条）"
                    line: "两边都改过的待办，逐字段选一下保留哪边"
                    action: function() { pageState.openConflicts() }
                }
                Text {
                    objectName: "pairedCaption"
                    visible: pageState.paired
                    width: column.width
                    topPadding: 8
                    leftPadding: 4
                    text: pageState.pairedCaption
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
                ActionTile {
                    objectName: "syncTile"
                    visible: pageState.paired
                    title: "双向同步"
                    line: "先把本机改动推过去，再把对方的改动拉回来"
                    active: !pageState.busy
                    action: function() { pageState.syncBothWays() }
                }
                ActionTile {
                    objectName: "autoSyncTile"
                    visible: pageState.paired
                    title: "变动时自动同步"
                    line: pageState.autoSyncLine
                    action: function() { pageState.toggleAutoSync() }
                }
                ActionTile {
                    objectName: "forgetTile"
                    visible: pageState.paired
                    title: "断开连接"
                    line: "只清掉配对信息，不影响数据"
                    action: function() { pageState.forget() }
                }
                Footnotes {}
            }

            // ---- hosting ----
            Column {
                objectName: "hostingStep"
                visible: pageState.step === "hosting"
                width: column.width
                spacing: 12

                StatusHeader {
                    objectName: "hostingHeader"
                    icon: "wifi"
                    title: pageState.hostingTitle
                    line: pageState.hostingLine
                }
                RoundRectangleCard {
                    id: addressCard
                    objectName: "addressCard"
                    visible: pageState.url !== ""
                    width: column.width
                    feedback: false
                    padding: 20
                    Column {
                        spacing: 12
                        Rectangle {
                            objectName: "qrSquare"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 168
                            height: 168
                            radius: 12
                            color: "#FFFFFF"
                            QrCode {
                                objectName: "urlQrCode"
                                anchors.fill: parent
                                text: pageState.url
                                // The rounded white square shows through the quiet zone.
                                background: "transparent"
                                margin: 10
                            }
                        }
                        Text {
                            objectName: "urlText"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: pageState.url
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: SystemColors.label
                        }
                        Rectangle {
                            objectName: "copyAddressButton"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: copyLabel.implicitWidth + 24
                            height: 28
                            radius: 14
                            color: Qt.rgba(SystemColors.systemBlue.r, SystemColors.systemBlue.g, SystemColors.systemBlue.b, 0.12)
                            Text {
                                id: copyLabel
                                anchors.centerIn: parent
                                text: "复制地址"
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: SystemColors.systemBlue
                            }
                            TapHandler { onTapped: pageState.copy(pageState.url) }
                        }
                        Text {
                            width: parent.width
                            topPadding: 4
                            horizontalAlignment: Text.AlignHCenter
                            text: "配对码"
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: SystemColors.secondaryLabel
                        }
                        Text {
                            objectName: "pairingCodeText"
                            anchors.horizontalCenter: parent.horizontalCenter
                            // The spacing also follows the last digit: half of it is taken back.
                            anchors.horizontalCenterOffset: font.letterSpacing / 2
                            text: pageState.pairingCode
                            textFormat: Text.PlainText
                            font.pixelSize: 38
                            font.weight: Font.DemiBold
                            font.letterSpacing: 10
                            color: SystemColors.label
                            TapHandler { onTapped: pageState.copy(pageState.pairingCode) }
                        }
                    }
                }
                ActionTile {
                    objectName: "lastSyncTile"
                    visible: pageState.serverRunning && pageState.lastSyncLine !== ""
                    title: "最近一次同步"
                    line: pageState.lastSyncLine
                }
                ActionTile {
                    objectName: "stopHostingTile"
                    visible: pageState.serverRunning
                    destructive: true
                    title: "停止等待"
                    line: "关掉之后别的设备就连不进来了"
                    active: !pageState.busy
                    action: function() { pageState.stopHosting() }
                }
            }

            // ---- connecting ----
            Column {
                objectName: "connectingStep"
                visible: pageState.step === "connecting"
                width: column.width
                spacing: 12

                StatusHeader {
                    objectName: "connectingHeader"
                    icon: "link"
                    title: "连接另一台设备"
                    line: "对方点了「发起连接」之后，它页面上会显示地址与配对码"
                }
                RoundRectangleCard {
                    objectName: "fieldsCard"
                    width: column.width
                    feedback: false
                    padding: 0
                    Column {
                        Item {
                            width: parent.width
                            height: 52
                            Text {
                                id: addressLabel
                                x: 16
                                width: 72
                                anchors.verticalCenter: parent.verticalCenter
                                text: "对方地址"
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                color: SystemColors.label
                            }
                            TextField {
                                id: addressField
                                objectName: "addressField"
                                anchors.left: addressLabel.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                placeholderText: pageState.addressPlaceholder
                                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                font.pixelSize: 16
                                color: SystemColors.label
                                placeholderTextColor: SystemColors.tertiaryLabel
                                background: null
                                onTextChanged: pageState.addressText = text
                            }
                        }
                        Rectangle {
                            x: 16
                            width: parent.width - 16
                            height: 0.5
                            color: SystemColors.separator
                        }
                        Item {
                            width: parent.width
                            height: 52
                            Text {
                                id: codeLabel
                                x: 16
                                width: 72
                                anchors.verticalCenter: parent.verticalCenter
                                text: "配对码"
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                color: SystemColors.label
                            }
                            TextField {
                                id: codeField
                                objectName: "codeField"
                                anchors.left: codeLabel.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                placeholderText: "对方显示的 6 位数字"
                                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                                font.pixelSize: 16
                                color: SystemColors.label
                                placeholderTextColor: SystemColors.tertiaryLabel
                                background: null
                                onTextChanged: pageState.codeText = text
                                onAccepted: pageState.connectPeer()
                            }
                        }
                    }
                }
                ActionTile {
                    objectName: "connectTile"
                    accented: true
                    title: pageState.busy ? "连接中…" : "连接"
                    line: "连上之后会自动做一次双向同步"
                    active: !pageState.busy
                    action: function() { pageState.connectPeer() }
                }
                Text {
                    objectName: "clientErrorText"
                    visible: pageState.clientError !== ""
                    width: column.width
                    leftPadding: 4
                    rightPadding: 4
                    text: pageState.clientError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: SystemColors.systemRed
                }
                Footnotes {}
            }
        }
    }

    VelkaroHeader {
        id: header
        width: parent.width
        title: page.title
        scrollOffset: flick.contentY
        backdrop: flick
        trailing: pageState.step === "choose" ? null : switchComponent
    }
    Component {
        id: switchComponent
        Text {
            objectName: "switchButton"
            text: "切换"
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: page.accent
            TapHandler { onTapped: pageState.showChoose() }
        }
    }
}
