import QtQuick
import QtQuick.Controls
import Miravet

// The one-line text dialog of the focus screens ("自由专注", "命名专注项目"): a line above a text
// field focused at once; submitting the field or the default action closes with its text.
Popup {
    id: dialog
    objectName: "focusLabelDialog"
    property string title
    property string prompt
    property string confirmText: "开始"
    property alias text: field.text
    signal accepted(string text)

    modal: true
    anchors.centerIn: Overlay.overlay
    width: 300
    padding: 20
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { radius: 14; color: SystemColors.dark ? "#2C2C2E" : "#FFFFFF" }
    onOpened: field.forceActiveFocus()

    function finish() {
        const t = field.text
        dialog.close()
        dialog.accepted(t)
    }

    Column {
        width: parent.width
        spacing: 12
        Text {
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
            spacing: 20
            Text {
                text: "取消"
                color: AppAccent.primary
                font.pixelSize: 16
                MouseArea { anchors.fill: parent; onClicked: dialog.close() }
            }
            Text {
                objectName: "confirmButton"
                text: dialog.confirmText
                color: AppAccent.primary
                font.pixelSize: 16
                font.weight: Font.DemiBold
                MouseArea { anchors.fill: parent; onClicked: dialog.finish() }
            }
        }
    }
}
