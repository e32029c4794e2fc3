import QtQuick
import QtQuick.Controls
import Miravet

// A modal alert of the diagnostics page: a title, a content text and one or two actions side
// by side (more are stacked). Choosing an action answers the request with its index; closing
// the alert any other way (Escape, the page going away) answers with nothing.
// Actions: {label, style}, style "default", "cancel" or "destructive".
Popup {
    id: alert
    objectName: "diagnosticAlert"
    property var request: null
    property string title
    property string content
    property var actions: []

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 280
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    focus: true

    function choose(index) {
        if (request && !request.done)
            request.complete(index)
        close()
    }
    // Return or Enter while no action has the focus chooses the default action, or the only one;
    // Space chooses the only one. Answers whether a key chose.
    function chooseByKey(space) {
        let chosen = actions.length === 1 ? 0 : -1
        if (!space) {
            for (let i = 0; i < actions.length; ++i)
                if (actions[i].style === "default")
                    chosen = i
        }
        if (chosen < 0)
            return false
        choose(chosen)
        return true
    }

    onClosed: {
        if (request && !request.done)
            request.complete(null)
        destroy()
    }

    Overlay.modal: Rectangle { color: SystemColors.backdrop }

    background: Rectangle {
        radius: 14
        color: SystemColors.dark ? "#2C2C2E" : "#F2F2F2"
    }

    contentItem: Column {
        // Holds the focus while no action has it, so the alert's own keys reach it.
        focus: true
        Keys.onReturnPressed: event => event.accepted = alert.chooseByKey(false)
        Keys.onEnterPressed: event => event.accepted = alert.chooseByKey(false)
        Keys.onSpacePressed: event => event.accepted = alert.chooseByKey(true)
        width: alert.width
        Column {
            width: parent.width
            topPadding: 20
            bottomPadding: 18
            leftPadding: 16
            rightPadding: 16
            spacing: 6
            Text {
                objectName: "alertTitle"
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                text: alert.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: SystemColors.label
            }
            Text {
                objectName: "alertContent"
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                text: alert.content
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: SystemColors.label
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: SystemColors.separator
        }
        Grid {
            id: buttons
            width: parent.width
            columns: alert.actions.length === 2 ? 2 : 1
            Repeater {
                model: alert.actions
                delegate: Item {
                    objectName: "alertAction" + index
                    width: buttons.width / buttons.columns
                    height: 44
                    Rectangle {
                        anchors.fill: parent
                        color: SystemColors.label
                        opacity: area.pressed ? 0.08 : 0
                    }
                    Rectangle {
                        visible: buttons.columns === 2 && index === 1
                        width: 1
                        height: parent.height
                        color: SystemColors.separator
                    }
                    Rectangle {
                        visible: buttons.columns === 1 && index > 0
                        width: parent.width
                        height: 1
                        color: SystemColors.separator
                    }
                    Text {
                        anchors.centerIn: parent
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: modelData.style === "cancel" ? Font.DemiBold : Font.Normal
                        color: modelData.style === "destructive" ? SystemColors.systemRed
                             : SystemColors.dark ? AppAccent.primary : AppAccent.text
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        onClicked: alert.choose(index)
                    }
                }
            }
        }
    }
}
