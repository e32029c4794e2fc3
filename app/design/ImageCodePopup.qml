import QtQuick
import QtQuick.Controls
import Miravet

// The captcha dialog (see ImageCodePortal): its backdrop does not close it; only "取消" (null)
// and "确定" (the field's text exactly as typed, possibly empty) do. Tapping the image asks for
// a new one (request.trigger); the field keeps what was typed. The field is the process's one
// shared code text (ImageCodeInput). It keeps 40 px above an on-screen keyboard.
SheetPopup {
    id: popup
    property alias imageData: image.data

    closesOnBackdrop: false
    maxWidth: 480
    bottomLift: Qt.inputMethod.visible && Qt.inputMethod.keyboardRectangle.height > 0
                ? Qt.inputMethod.keyboardRectangle.height + 40 : 0

    onOpened: field.forceActiveFocus()

    contentItem: BriselSheetShell {
        title: "安全验证"
        titleWeight: Font.Bold
        transform: Translate { y: popup.slide }

        Item {
            objectName: "captchaImage"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            height: 56
            RoundedImage {
                id: image
                objectName: "captchaPicture"
                anchors.fill: parent
                radius: 8
                fillMode: RoundedImage.Fit
                visible: status === RoundedImage.Ready
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                visible: image.status !== RoundedImage.Ready
                color: SystemColors.tertiaryFill
                KitIcon {
                    objectName: "captchaRefreshIcon"
                    anchors.centerIn: parent
                    width: 26
                    height: 26
                    name: "refresh"
                    color: SystemColors.secondaryLabel
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    if (popup.request)
                        popup.request.trigger(0)
                }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 6
            text: "点击图片刷新"
            font.pixelSize: 12
            color: SystemColors.secondaryLabel
        }
        Item { width: 1; height: 12 }
        TextField {
            id: field
            objectName: "codeField"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            horizontalAlignment: TextInput.AlignHCenter
            placeholderText: "请输入验证码"
            // The style hides its own placeholder in a focused, centred field; this one stays.
            placeholderTextColor: "transparent"
            color: SystemColors.label
            font.pixelSize: 17
            focus: true
            text: ImageCodeInput.text
            onTextChanged: if (ImageCodeInput.text !== text) ImageCodeInput.text = text
            background: Rectangle {
                radius: 10
                color: SystemColors.tertiaryFill
                border.width: field.activeFocus ? 1 : 0
                border.color: AppAccent.primary
            }
            Text {
                anchors.centerIn: parent
                visible: field.length === 0 && field.preeditText.length === 0
                text: field.placeholderText
                font: field.font
                color: SystemColors.secondaryLabel
            }
            Connections {
                target: ImageCodeInput
                function onTextChanged() {
                    if (field.text !== ImageCodeInput.text)
                        field.text = ImageCodeInput.text
                }
            }
            Keys.onReturnPressed: popup.finish(field.text)
            Keys.onEnterPressed: popup.finish(field.text)
        }
        Item { width: 1; height: 16 }
        Row {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 40
            spacing: 12
            Rectangle {
                objectName: "captchaCancel"
                width: (buttons.width - buttons.spacing) / 2
                height: 46
                radius: 23
                color: cancelArea.pressed ? SystemColors.tertiaryFill : "transparent"
                Text {
                    anchors.centerIn: parent
                    text: "取消"
                    font.pixelSize: 16
                    color: AppAccent.primary
                }
                MouseArea {
                    id: cancelArea
                    anchors.fill: parent
                    onClicked: popup.dismiss()
                }
            }
            Rectangle {
                objectName: "captchaConfirm"
                width: (buttons.width - buttons.spacing) / 2
                height: 46
                radius: 23
                color: AppAccent.primary
                opacity: confirmArea.pressed ? 0.8 : 1
                Text {
                    anchors.centerIn: parent
                    text: "确定"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: "#FFFFFF"
                }
                MouseArea {
                    id: confirmArea
                    anchors.fill: parent
                    onClicked: popup.finish(field.text)
                }
            }
        }
        Item { width: 1; height: 20 }
    }
}
