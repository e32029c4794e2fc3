import QtQuick
import QtQuick.Controls
import Miravet

// The update dialog in the middle of the window: the title, the message (release notes are
// outside text, shown plainly) and two actions, "去下载" the default one in bold.
//
// Not forced: "忽略" and a tap outside close it; "去下载" asks the owner to open the download
// page, and the owner closes it afterwards. Forced: "退出" asks the owner to end the program and
// "去下载" to open the page; nothing closes it.
Popup {
    id: popup
    property ModalRequest request: null
    property string title
    property string message
    property bool forced: false
    readonly property Item host: parent
    readonly property color systemBlue: SystemColors.systemBlue

    signal downloadRequested()
    signal quitRequested()

    function ignore() {
        if (!forced)
            close()
    }
    function download() {
        downloadRequested()
        if (request)
            request.trigger(0)
    }
    function quit() {
        quitRequested()
        if (request)
            request.trigger(1)
    }

    width: 290
    x: host ? (host.width - width) / 2 : 0
    y: host ? (host.height - height) / 2 : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: forced ? Popup.NoAutoClose : (Popup.CloseOnPressOutside | Popup.CloseOnEscape)
    Overlay.modal: Rectangle { color: SystemColors.backdrop }
    background: Rectangle {
        radius: 14
        color: SystemColors.sheetBackground
    }
    onClosed: if (request) request.complete(null)

    contentItem: Column {
        objectName: "updatePrompt"
        Column {
            width: parent.width
            topPadding: 19
            bottomPadding: 19
            leftPadding: 16
            rightPadding: 16
            spacing: 6
            Text {
                objectName: "updateTitle"
                width: parent.width - 32
                text: popup.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pointSize: 17
                font.weight: 600
                color: SystemColors.label
            }
            Text {
                objectName: "updateMessage"
                width: parent.width - 32
                text: popup.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pointSize: 13
                color: SystemColors.label
            }
        }
        Rectangle { width: parent.width; height: 1; color: SystemColors.separator }
        // Placed by hand: a Row laid out before its first child had its width put both actions
        // on top of each other.
        Item {
            width: parent.width
            height: 44
            Item {
                objectName: popup.forced ? "quitAction" : "ignoreAction"
                x: 0
                width: parent.width / 2
                height: parent.height
                Text {
                    anchors.centerIn: parent
                    text: popup.forced ? "退出" : "忽略"
                    textFormat: Text.PlainText
                    font.pointSize: 17
                    color: popup.forced ? SystemColors.systemRed : popup.systemBlue
                }
                TapHandler { onTapped: popup.forced ? popup.quit() : popup.ignore() }
            }
            Rectangle { x: parent.width / 2; width: 1; height: parent.height; color: SystemColors.separator }
            Item {
                objectName: "downloadAction"
                x: parent.width / 2 + 1
                width: parent.width / 2 - 1
                height: parent.height
                Text {
                    anchors.centerIn: parent
                    text: "去下载"
                    textFormat: Text.PlainText
                    font.pointSize: 17
                    font.weight: 600
                    color: popup.systemBlue
                }
                TapHandler { onTapped: popup.download() }
            }
        }
    }
}
