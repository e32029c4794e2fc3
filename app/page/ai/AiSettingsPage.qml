import QtQuick
import QtQuick.Controls
import Miravet

// "AI 智能助手": the AI helper's settings in six inset grouped sections (开关, API key, 行为, 模型,
// 接口地址（进阶）, 连通性). Every value comes from AiSettingsPageState, which reads AiConfig and
// rebuilds on its revision; the stored key never enters the key field.
Rectangle {
    id: page
    objectName: "aiSettingsPage"
    readonly property string title: "AI 智能助手"
    readonly property alias settings: pageState
    readonly property alias keyField: keyField
    readonly property alias baseUrlField: baseUrlField
    readonly property color fieldBackground: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    AiSettingsPageState {
        id: pageState
    }
    // A key typed and not saved, or a base address changed and not saved: leaving asks first.
    // The key is never kept on the disk.
    readonly property TypedText typed: TypedText {
        fields: [keyField, baseUrlField]
    }
    Component.onCompleted: pageState.start()
    Component.onDestruction: pageState.stop()

    Connections {
        target: pageState
        function onKeyTextChanged() {
            if (keyField.text !== pageState.keyText)
                keyField.text = pageState.keyText
        }
        function onBaseUrlTextChanged() {
            if (baseUrlField.text !== pageState.baseUrlText)
                baseUrlField.text = pageState.baseUrlText
        }
    }

    Flickable {
        id: flick
        objectName: "aiSettingsList"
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

            OptionSection {
                objectName: "aiSwitchSection"
                header: "开关"
                footer: "开启后，你选中的待办内容、或分享进来的那段文字，会发送给你配置的模型服务商（默认是 DeepSeek 官方接口）。\n其余数据仍然只存在本机；不需要 AI 时保持关闭即可。"
                OptionRow {
                    objectName: "aiEnabledRow"
                    title: "启用 AI 功能"
                    subtitle: pageState.switchSubtitle
                    interactive: false
                    trailing: Component {
                        OptionSwitch {
                            objectName: "aiEnabledSwitch"
                            checked: pageState.enabled
                            onToggled: (value) => pageState.setEnabled(value)
                        }
                    }
                }
            }

            OptionSection {
                objectName: "aiKeySection"
                header: "API key"
                footer: pageState.keyFooter
                OptionRow {
                    objectName: "aiCurrentKeyRow"
                    visible: pageState.hasKey
                    title: "当前密钥"
                    subtitle: pageState.maskedKey
                    interactive: false
                    trailing: Component {
                        Text {
                            objectName: "aiClearKeyButton"
                            text: "清除"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: SystemColors.systemRed
                            TapHandler { onTapped: pageState.confirmClear() }
                        }
                    }
                }
                Item {
                    width: parent.width
                    height: 52
                    TextField {
                        id: keyField
                        objectName: "aiKeyField"
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        echoMode: TextInput.Password
                        passwordCharacter: "•"
                        placeholderText: pageState.keyPlaceholder
                        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                          | Qt.ImhNoAutoUppercase | Qt.ImhPreferLatin
                        font.pixelSize: 16
                        color: SystemColors.label
                        placeholderTextColor: SystemColors.tertiaryLabel
                        background: null
                        onTextEdited: pageState.keyText = text
                        onAccepted: pageState.saveKey()
                    }
                }
                Item {
                    width: parent.width
                    height: 60
                    Rectangle {
                        objectName: "aiSaveKeyButton"
                        x: 12
                        y: 6
                        width: parent.width - 24
                        height: 44
                        radius: 10
                        color: AppAccent.primary
                        Text {
                            anchors.centerIn: parent
                            text: "保存 key"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                        TapHandler { onTapped: pageState.saveKey() }
                    }
                }
            }

            OptionSection {
                objectName: "aiBehaviourSection"
                header: "行为"
                footer: "关掉之后，AI 整理出的待办不会再自动带上子待办（有些通知本来就没必要拆步骤）。 AI 拆成子待办功能不受影响"
                OptionRow {
                    objectName: "aiAutoSubtasksRow"
                    title: "自动生成子待办"
                    subtitle: pageState.autoSubtasksSubtitle
                    interactive: false
                    trailing: Component {
                        OptionSwitch {
                            objectName: "aiAutoSubtasksSwitch"
                            checked: pageState.autoSubtasks
                            onToggled: (value) => pageState.setAutoSubtasks(value)
                        }
                    }
                }
            }

            OptionSection {
                objectName: "aiModelSection"
                header: "模型"
                footer: pageState.modelFooter
                OptionRow {
                    objectName: "aiCurrentModelRow"
                    title: "当前使用"
                    subtitle: pageState.currentModelSubtitle
                    interactive: false
                    showChevron: false
                }
                OptionRow {
                    objectName: "aiAutoModelRow"
                    title: "自动选择（推荐）"
                    subtitle: "模型更名不受影响，优先选择Flash版本"
                    trailing: pageState.manualModel ? null : checkComponent
                    showChevron: false
                    onTapped: pageState.chooseAutoModel()
                }
                Repeater {
                    model: pageState.modelRows
                    delegate: OptionRow {
                        required property var modelData
                        objectName: "aiModelRow_" + modelData.id
                        title: modelData.title
                        subtitle: modelData.subtitle
                        trailing: modelData.checked ? checkComponent : null
                        showChevron: false
                        onTapped: pageState.chooseModel(modelData.id)
                    }
                }
                OptionRow {
                    objectName: "aiRefreshModelsRow"
                    title: "刷新模型列表"
                    subtitle: pageState.refreshSubtitle
                    interactive: !pageState.refreshing
                    trailing: pageState.refreshing ? spinnerComponent : refreshComponent
                    onTapped: pageState.refreshModels()
                }
            }

            OptionSection {
                objectName: "aiBaseUrlSection"
                header: "接口地址（进阶）"
                footer: "默认用 DeepSeek 官方接口。若使用中转服务或自建服务，可以改成一个 OpenAI 兼容的地址。改错会导致调用失败。"
                Item {
                    width: parent.width
                    height: 52
                    TextField {
                        id: baseUrlField
                        objectName: "aiBaseUrlField"
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        text: pageState.baseUrlText
                        placeholderText: pageState.officialBaseUrl
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        font.pixelSize: 16
                        color: SystemColors.label
                        placeholderTextColor: SystemColors.tertiaryLabel
                        background: null
                        onTextEdited: pageState.baseUrlText = text
                        onAccepted: {
                            pageState.submitBaseUrl()
                            page.typed.saved(baseUrlField)
                        }
                    }
                }
                OptionRow {
                    objectName: "aiSaveBaseUrlRow"
                    title: "保存接口地址"
                    trailing: Component {
                        KitIcon { width: 20; height: 20; name: "arrow_right"; color: SystemColors.systemBlue }
                    }
                    onTapped: {
                        pageState.saveBaseUrl()
                        page.typed.saved(baseUrlField)
                    }
                }
            }

            OptionSection {
                objectName: "aiTestSection"
                header: "连通性"
                OptionRow {
                    objectName: "aiTestRow"
                    title: "测试连接"
                    subtitle: pageState.testSubtitle
                    interactive: !pageState.testing
                    trailing: pageState.testing ? spinnerComponent : boltComponent
                    onTapped: pageState.test()
                    subtitleColor: pageState.hasTestResult
                                   ? (pageState.testSuccess ? SystemColors.systemGreen : SystemColors.systemRed) : null
                }
            }
        }
    }

    Component {
        id: checkComponent
        KitIcon { objectName: "aiModelCheck"; width: 20; height: 20; name: "checkmark"; color: AppAccent.primary }
    }
    Component {
        id: refreshComponent
        KitIcon { width: 20; height: 20; name: "refresh"; color: SystemColors.systemBlue }
    }
    Component {
        id: boltComponent
        KitIcon { width: 20; height: 20; name: "bolt"; color: SystemColors.systemOrange }
    }
    Component {
        id: spinnerComponent
        ActivitySpinner {
            id: spinner
            objectName: "aiRowSpinner"
            implicitWidth: 22
            implicitHeight: 22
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
        scrollOffset: flick.contentY
        backdrop: flick
    }
}
