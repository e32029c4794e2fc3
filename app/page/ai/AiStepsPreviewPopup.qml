import QtQuick
import QtQuick.Controls
import Miravet

// "AI 拆出了这些": the proposed steps in order, each with its first line ("· 14:30-17:30  标题")
// and, when it has a place or a note, a smaller indented second line; the actions side by side
// below, the default one in bold, destructive ones in red. Step texts come from the model and
// show plainly. Answers the chosen action's index; a tap outside answers null.
Popup {
    id: popup
    objectName: "aiStepsPreview"
    property ModalRequest request: null
    property var answer: null
    property string title: "AI 拆出了这些"
    // {first, second} per step.
    property var steps: []
    property var actions: []
    property int defaultAction: -1
    property var destructiveActions: []
    readonly property Item host: parent
    readonly property color systemBlue: SystemColors.dark ? "#0a84ff" : "#007aff"
    readonly property real listRoom: Math.max(100, (host ? host.height : 600) - 200)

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

    width: Math.min(360, host ? host.width - 40 : 360)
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
            bottomPadding: 16
            leftPadding: 16
            rightPadding: 16
            spacing: 10
            Text {
                objectName: "previewTitle"
                width: parent.width - 32
                text: popup.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pointSize: 17
                font.weight: 600
                color: SystemColors.label
            }
            Flickable {
                id: list
                objectName: "previewSteps"
                width: parent.width - 32
                height: Math.min(stepsColumn.implicitHeight, popup.listRoom)
                contentWidth: width
                contentHeight: stepsColumn.implicitHeight
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
                Column {
                    id: stepsColumn
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: popup.steps
                        delegate: Column {
                            required property int index
                            required property var modelData
                            objectName: "previewStep" + index
                            width: stepsColumn.width
                            spacing: 2
                            Text {
                                objectName: "previewFirstLine"
                                width: parent.width
                                text: modelData.first
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pointSize: 13
                                color: SystemColors.label
                            }
                            Text {
                                objectName: "previewSecondLine"
                                visible: modelData.second.length > 0
                                width: parent.width - leftPadding
                                leftPadding: 14
                                text: modelData.second
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pointSize: 11
                                color: SystemColors.secondaryLabel
                            }
                        }
                    }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: SystemColors.separator }
        Row {
            width: parent.width
            height: 44
            Repeater {
                model: popup.actions
                delegate: Item {
                    objectName: "previewAction" + index
                    width: popup.width / Math.max(1, popup.actions.length)
                    height: 44
                    Rectangle {
                        visible: index > 0
                        width: 1
                        height: parent.height
                        color: SystemColors.separator
                    }
                    Text {
                        objectName: "previewActionLabel"
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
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
