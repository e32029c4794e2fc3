import QtQuick
import QtQuick.Controls
import Miravet

// An alert in the middle of the window with one single-line field, focused at once: the title,
// the field (filled with `text`), an optional note under it in 12 pt, and two actions side by
// side, the second the default. The first action and a tap outside answer null; the second and
// submitting the field answer the field's text as typed.
Popup {
    id: popup
    property ModalRequest request: null
    property var answer: null
    property string title
    property string text
    property string placeholder
    property string note
    property string cancelLabel: "取消"
    property string confirmLabel: "好"
    readonly property Item host: parent
    readonly property color systemBlue: SystemColors.dark ? "#0a84ff" : "#007aff"
    // What is typed into the field: Escape or a press outside asks before it goes.
    readonly property TypedText typed: TypedText { fields: [field] }

    function dismiss() {
        answer = null
        close()
    }
    function finish(value) {
        answer = value
        close()
    }

    width: 270
    x: host ? (host.width - width) / 2 : 0
    y: host ? (host.height - height) / 2 : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: SystemColors.backdrop }
    background: Rectangle {
        radius: 14
        color: SystemColors.sheetBackground
    }
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }
    onClosed: if (request) request.complete(answer)

    contentItem: Column {
        objectName: "textFieldAlert"
        Column {
            width: parent.width
            topPadding: 19
            bottomPadding: 16
            leftPadding: 16
            rightPadding: 16
            spacing: 10
            Text {
                objectName: "alertTitle"
                width: parent.width - 32
                text: popup.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pointSize: 17
                font.weight: 600
                color: SystemColors.label
            }
            TextField {
                id: field
                objectName: "alertField"
                width: parent.width - 32
                text: popup.text
                placeholderText: popup.placeholder
                placeholderTextColor: SystemColors.tertiaryLabel
                color: SystemColors.label
                font.pixelSize: 15
                focus: true
                leftPadding: 8
                rightPadding: 8
                background: Rectangle {
                    radius: 7
                    color: SystemColors.tertiaryFill
                    border.width: 0.5
                    border.color: SystemColors.separator
                }
                Keys.onReturnPressed: popup.finish(field.text)
                Keys.onEnterPressed: popup.finish(field.text)
            }
            Text {
                objectName: "alertNote"
                visible: popup.note.length > 0
                width: parent.width - 32
                text: popup.note
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: 12
                color: SystemColors.secondaryLabel
            }
        }
        Rectangle { width: parent.width; height: 1; color: SystemColors.separator }
        Row {
            width: parent.width
            height: 44
            Item {
                objectName: "alertAction0"
                width: popup.width / 2
                height: 44
                Text {
                    anchors.centerIn: parent
                    text: popup.cancelLabel
                    textFormat: Text.PlainText
                    font.pointSize: 17
                    color: popup.systemBlue
                }
                TapHandler { onTapped: popup.dismiss() }
            }
            Item {
                objectName: "alertAction1"
                width: popup.width / 2
                height: 44
                Rectangle { width: 1; height: parent.height; color: SystemColors.separator }
                Text {
                    anchors.centerIn: parent
                    text: popup.confirmLabel
                    textFormat: Text.PlainText
                    font.pointSize: 17
                    font.weight: 600
                    color: popup.systemBlue
                }
                TapHandler { onTapped: popup.finish(field.text) }
            }
        }
    }
}
