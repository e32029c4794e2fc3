import QtQuick
import QtQuick.Controls
import Miravet

// An iOS-style alert in the middle of the window: the title, the message (outside text, shown
// plainly) and the actions, the default one in bold, destructive ones in red. One or two actions
// whose labels fit their half stand side by side; more actions, or a label that does not fit,
// stand one per row across the whole width (a label longer than that wraps). Answers the index
// of the chosen action; a tap outside (when `dismissable`) answers null.
Popup {
    id: popup
    property ModalRequest request: null
    property var answer: null
    property string title
    property string message
    property var actions: []
    property int defaultAction: -1
    // Indexes of the actions drawn in red.
    property var destructiveActions: []
    property bool dismissable: true
    readonly property Item host: parent
    readonly property color systemBlue: SystemColors.dark ? "#0a84ff" : "#007aff"
    // Room on each side of an action's label.
    readonly property real actionPadding: 8
    readonly property bool stacked: actions.length > 2 || widestAction() > width / Math.max(1, actions.length) - 2 * actionPadding
    // The most the message may take before it scrolls: the window less the title, the actions
    // and a margin.
    readonly property real messageRoom: Math.max(80, (host ? host.height : 600) - 176 - actionArea.height)

    // Measured in the bold weight, so that the default action fits as well as the others.
    function widestAction() {
        let widest = 0
        for (let i = 0; i < actions.length; ++i)
            widest = Math.max(widest, actionMetrics.advanceWidth(String(actions[i])))
        return widest
    }

    function dismiss() {
        answer = null
        close()
    }
    function finish(value) {
        answer = value
        close()
    }
    // Return or Enter while no action has the focus chooses the default action, or the only one;
    // Space chooses the only one. Answers whether a key chose.
    function chooseByKey(space) {
        const only = actions.length === 1 ? 0 : -1
        const chosen = space ? only : defaultAction >= 0 && defaultAction < actions.length ? defaultAction : only
        if (chosen < 0)
            return false
        finish(chosen)
        return true
    }

    width: 270
    x: host ? (host.width - width) / 2 : 0
    y: host ? (host.height - height) / 2 : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: dismissable ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.NoAutoClose
    Overlay.modal: Rectangle { color: SystemColors.backdrop }
    background: Rectangle {
        radius: 14
        color: SystemColors.sheetBackground
    }
    onClosed: if (request) request.complete(answer)

    contentItem: Column {
        // Holds the focus while no action has it, so the alert's own keys reach it.
        focus: true
        Keys.onReturnPressed: event => event.accepted = popup.chooseByKey(false)
        Keys.onEnterPressed: event => event.accepted = popup.chooseByKey(false)
        Keys.onSpacePressed: event => event.accepted = popup.chooseByKey(true)
        objectName: "kitAlert"
        Column {
            width: parent.width
            topPadding: 19
            bottomPadding: 19
            leftPadding: 16
            rightPadding: 16
            spacing: 4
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
            // A message taller than the room the window leaves scrolls inside the alert.
            Flickable {
                id: messageScroll
                objectName: "alertMessageScroll"
                width: parent.width - 32
                height: Math.min(messageText.implicitHeight, popup.messageRoom)
                contentWidth: width
                contentHeight: messageText.implicitHeight
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                Text {
                    id: messageText
                    objectName: "alertMessage"
                    width: parent.width
                    text: popup.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pointSize: 13
                    color: SystemColors.label
                }
                ScrollBar.vertical: ScrollBar { policy: messageScroll.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
            }
        }
        Rectangle { width: parent.width; height: 1; color: SystemColors.separator }
        FontMetrics {
            id: actionMetrics
            font.pointSize: 17
            font.weight: 600
        }
        Grid {
            id: actionArea
            objectName: "alertActions"
            width: parent.width
            columns: popup.stacked ? 1 : Math.max(1, popup.actions.length)
            Repeater {
                model: popup.actions
                delegate: Item {
                    objectName: "alertAction" + index
                    width: popup.stacked ? popup.width : popup.width / Math.max(1, popup.actions.length)
                    height: Math.max(44, actionLabel.implicitHeight + 20)
                    Rectangle {
                        visible: index > 0
                        width: popup.stacked ? parent.width : 1
                        height: popup.stacked ? 1 : parent.height
                        color: SystemColors.separator
                    }
                    // A label too long for its part of the row makes the actions stack (see `stacked`); a stacked label wraps.
                    Text {
                        id: actionLabel
                        objectName: "alertActionLabel"
                        anchors.centerIn: parent
                        width: parent.width - 2 * popup.actionPadding
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pointSize: 17
                        font.weight: index === popup.defaultAction ? 600 : 400
                        color: popup.destructiveActions.indexOf(index) >= 0 ? SystemColors.systemRed
                                                                             : popup.systemBlue
                    }
                    TapHandler { onTapped: popup.finish(index) }
                }
            }
        }
    }
}
