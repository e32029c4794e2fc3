import QtQuick
import QtQuick.Controls
import Miravet

// The alert of the settings page's data actions: the title, then paragraphs of text each in its
// own size (the message of a notice in 14 points; the iCalendar preview's summary, titles and
// note in 14, 13 and 12), then the actions side by side with the default one in bold. Texts from
// a file are shown plainly. Answers the index of the chosen action; a tap outside answers null.
Popup {
    id: popup
    objectName: "settingsDataAlert"
    property ModalRequest request: null
    property var answer: null
    property string title
    // [{text, size}]
    property var paragraphs: []
    // The paragraphs' texts, one after the other (for tests and screen readers).
    readonly property string message: paragraphs.map(p => p.text).join("\n")
    property var actions: []
    property int defaultAction: -1
    property bool dismissable: true
    readonly property Item host: parent
    readonly property color systemBlue: SystemColors.dark ? "#0a84ff" : "#007aff"
    readonly property real messageRoom: Math.max(80, (host ? host.height : 600) - 220)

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

    width: 300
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
        Column {
            width: parent.width
            topPadding: 19
            bottomPadding: 19
            leftPadding: 16
            rightPadding: 16
            spacing: 6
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
            Flickable {
                id: messageScroll
                objectName: "alertMessageScroll"
                width: parent.width - 32
                height: Math.min(paragraphColumn.implicitHeight, popup.messageRoom)
                contentWidth: width
                contentHeight: paragraphColumn.implicitHeight
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: paragraphColumn
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: popup.paragraphs
                        delegate: Text {
                            objectName: "alertParagraph" + index
                            width: paragraphColumn.width
                            text: modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: modelData.leading ? Text.AlignLeft : Text.AlignHCenter
                            font.pointSize: modelData.size
                            color: modelData.secondary ? SystemColors.secondaryLabel : SystemColors.label
                            lineHeight: 1.15
                        }
                    }
                }
                ScrollBar.vertical: ScrollBar { policy: messageScroll.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
            }
        }
        Rectangle { width: parent.width; height: 1; color: SystemColors.separator }
        Row {
            width: parent.width
            height: 44
            Repeater {
                model: popup.actions
                delegate: Item {
                    objectName: "alertAction" + index
                    width: popup.width / Math.max(1, popup.actions.length)
                    height: 44
                    Rectangle {
                        visible: index > 0
                        width: 1
                        height: parent.height
                        color: SystemColors.separator
                    }
                    Text {
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        font.pointSize: 17
                        font.weight: index === popup.defaultAction ? 600 : 400
                        color: popup.systemBlue
                    }
                    TapHandler { onTapped: popup.finish(index) }
                }
            }
        }
    }
}
