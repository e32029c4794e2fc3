import QtQuick
import QtQuick.Controls
import Miravet

// The subtasks flow's progress: a spinner and "AI 正在拆解…" in the middle of the window, with no
// actions. Neither a tap outside nor Escape closes it; the flow closes it through its handle.
Popup {
    id: popup
    objectName: "aiProgressDialog"
    property ModalRequest request: null
    readonly property Item host: parent

    function dismiss() {
        close()
    }

    width: 200
    x: host ? (host.width - width) / 2 : 0
    y: host ? (host.height - height) / 2 : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: SystemColors.backdrop }
    background: Rectangle {
        radius: 14
        color: SystemColors.sheetBackground
    }
    onClosed: if (request) request.complete()

    contentItem: Column {
        topPadding: 22
        bottomPadding: 20
        spacing: 14
        ActivitySpinner {
            id: spinner
            anchors.horizontalCenter: parent.horizontalCenter
            width: 30
            height: 30
            radius: 11
            NumberAnimation on phase {
                from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                running: DesignKit.animationsEnabled
            }
        }
        Text {
            objectName: "aiProgressText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "AI 正在拆解…"
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: SystemColors.label
        }
    }
}
