import QtQuick
import QtQuick.Controls
import Miravet

// The one-line text dialog of the focus screens ("自由专注", "命名专注项目"), opened through the
// modal kit: a line above a text field focused at once; submitting the field or the default
// action answers with its text (possibly empty), "取消", Escape or a tap outside with null.
Popup {
    id: dialog
    objectName: "focusLabelDialog"
    property ModalRequest request: null
    property var answer: null
    property string title
    property string prompt
    property string confirmText: "开始"
    // The field's text when the dialog opens.
    property string initialText
    readonly property Item host: parent
    readonly property color systemBlue: SystemColors.dark ? "#0a84ff" : "#007aff"
    // What is typed into the field: Escape or a press outside asks before it goes.
    readonly property TypedText typed: TypedText { fields: [field] }

    function dismiss() {
        answer = null
        close()
    }
    function finish() {
        answer = field.text
        close()
    }

    width: 300
    x: host ? (host.width - width) / 2 : 0
    y: host ? (host.height - height) / 2 : 0
    padding: 20
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: SystemColors.backdrop }
    background: Rectangle { radius: 14; color: SystemColors.sheetBackground }
    Component.onCompleted: field.text = initialText
    onOpened: field.forceActiveFocus()
    onClosed: if (request) request.complete(answer)

    contentItem: Column {
        spacing: 12
        Text {
            objectName: "dialogTitle"
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: SystemColors.label
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            text: dialog.prompt
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: SystemColors.label
            font.pixelSize: 14
        }
        TextField {
            id: field
            objectName: "labelField"
            width: parent.width
            placeholderText: "敲代码 / 看书 / 写报告…"
            onAccepted: dialog.finish()
        }
        Row {
            anchors.right: parent.right
            spacing: 24
            Text {
                objectName: "cancelButton"
                text: "取消"
                color: dialog.systemBlue
                font.pixelSize: 16
                TapHandler { onTapped: dialog.dismiss() }
            }
            Text {
                objectName: "confirmButton"
                text: dialog.confirmText
                color: dialog.systemBlue
                font.pixelSize: 16
                font.weight: Font.DemiBold
                TapHandler { onTapped: dialog.finish() }
            }
        }
    }
}
