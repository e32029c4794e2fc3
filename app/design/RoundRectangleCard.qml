import QtQuick
import Miravet

// The rounded card around nearly every block of content. Light appearance: white with the
// shadow list; dark: the secondary background without shadow.
//
// With feedback on the card runs `tapAction` only from the end of the 125 ms window: a press
// released within 125 ms runs it once, 125 ms after the press; a longer press plays the
// feedback and runs nothing. With feedback off it runs `tapAction` on any completed tap.
Item {
    id: card
    // The content; it fills the card inside the padding.
    default property Item child: null
    property var tapAction: null
    property bool feedback: true
    property real padding: 12
    property real radius: 16
    // Each {color, x, y, blur}; drawn in light appearance only.
    property var shadows: [{ color: Qt.rgba(0, 0, 0, 0.06), x: 0, y: 2, blur: 10 }]
    readonly property color background: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"
    readonly property real pressScale: body.scale

    implicitWidth: (child ? child.implicitWidth : 0) + 2 * padding
    implicitHeight: (child ? child.implicitHeight : 0) + 2 * padding

    onChildChanged: {
        if (child) {
            child.parent = inner
            child.anchors.fill = inner
        }
    }

    Item {
        id: body
        anchors.fill: parent

        Repeater {
            model: SystemColors.dark ? [] : card.shadows
            delegate: BoxShadow {
                x: modelData.x || 0
                y: modelData.y || 0
                width: body.width
                height: body.height
                blur: modelData.blur || 0
                radius: card.radius
                color: modelData.color
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: card.background
        }
        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: card.padding
        }
        ContextMenuRegion {
            anchors.fill: parent
            clearsRememberedClick: false
            tapDownAction: card.feedback ? function() { press.tapDown() } : null
            tapUpAction: card.feedback ? function() { press.tapUp() } : null
            tapCancelAction: card.feedback ? function() { press.tapCancel() } : null
            tapAction: card.feedback ? null : card.tapAction
            takesFocus: !!card.tapAction
        }
    }

    PressFeedback {
        id: press
        target: card.feedback ? body : null
        onConfirmed: {
            if (card.tapAction)
                card.tapAction()
        }
    }
}
