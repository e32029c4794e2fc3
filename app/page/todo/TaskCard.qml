import QtQuick
import Miravet

// The card of one task on the to-do page. `card` is the map the page controller built (texts
// computed once); only the status label follows the clock. A tap opens the task (or selects it
// in batch mode); a swipe to the right completes or reopens it, one to the left deletes it after
// a question. Task texts come from outside (the learning platform, other devices): plain text.
Item {
    id: root
    property var card: ({})
    property TaskPageController page: null

    readonly property string uid: card.uid || ""
    readonly property bool batch: TaskBatchBarKit.active
    readonly property bool selected: TaskBatchBarKit.selected.indexOf(uid) >= 0
    readonly property real threshold: width / 4
    readonly property int slideMs: DesignKit.animationsEnabled ? 300 : 0
    readonly property color cardColor: SystemColors.secondarySystemBackground
    readonly property string statusText: page ? page.statusLabel(card.kind, card.status, card.startUs, card.endUs,
                                                                 page.flow ? page.flow.now : new Date()) : ""

    objectName: "taskCard_" + uid
    implicitHeight: face.height

    // What a released swipe does: right springs back and toggles after this frame; left slides
    // away and asks.
    function finishSwipe(dx) {
        if (batch || dx === 0) {
            slideTo(0)
            return
        }
        if (dx >= threshold) {
            slideTo(0)
            Qt.callLater(() => { if (root.visible && root.page) root.page.swipeDone(root.uid) })
        } else if (dx <= -threshold) {
            slideTo(-width)
            if (page) page.swipeDelete(uid)
        } else {
            slideTo(0)
        }
    }
    function slideTo(x) {
        slide.stop()
        slide.to = x
        if (slideMs === 0) {
            face.x = x
        } else {
            slide.start()
        }
    }

    Connections {
        target: root.page
        function onDeleteSettled(uid, deleted) {
            if (uid === root.uid && !deleted) root.slideTo(0)
        }
    }

    // What the swipe uncovers.
    Rectangle {
        objectName: "swipeBackground"
        anchors.fill: face
        radius: face.radius
        visible: face.x !== 0
        color: face.x > 0 ? (root.card.completed ? SystemColors.systemOrange : SystemColors.systemGreen)
                          : SystemColors.systemRed
        KitIcon {
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            x: face.x > 0 ? 20 : parent.width - 44
            name: face.x > 0 ? (root.card.completed ? "refresh" : "checkmark") : "trash"
            color: "#FFFFFF"
            weight: 2
        }
    }

    Rectangle {
        id: face
        objectName: "cardFace"
        width: root.width
        height: content.implicitHeight + 28
        radius: 14
        color: root.cardColor
        scale: mouse.pressed && !mouse.drag.active ? 0.97 : 1
        Behavior on scale { NumberAnimation { duration: DesignKit.animationsEnabled ? 150 : 0 } }

        NumberAnimation {
            id: slide
            target: face
            property: "x"
            duration: root.slideMs
            easing.type: Easing.OutCubic
        }

        Column {
            id: content
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 6

            Row {
                width: parent.width
                spacing: 8
                KitIcon {
                    objectName: "selectionMark"
                    visible: root.batch
                    width: 22
                    height: 22
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.selected ? "check_circle_fill" : "circle"
                    color: root.selected ? AppAccent.primary : SystemColors.quaternaryLabel
                }
                CustomDecoration {
                    width: 12
                    height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    shape: DecorationShape.Arrow
                    color: root.card.color || "grey"
                }
                Text {
                    objectName: "cardTitle"
                    width: parent.width - 20 - status.implicitWidth - 8 - (root.batch ? 30 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.card.summary || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: SystemColors.label
                }
                Text {
                    id: status
                    objectName: "statusLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.statusText
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: SystemColors.secondaryLabel
                }
            }

            Repeater {
                model: root.card.lines || []
                delegate: Row {
                    objectName: "cardLine" + index
                    readonly property string lineText: modelData.text
                    width: content.width
                    spacing: 2
                    KitIcon {
                        width: 14
                        height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        color: SystemColors.secondaryLabel
                        weight: 1.8
                    }
                    Text {
                        width: parent.width - 16
                        text: modelData.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        color: SystemColors.secondaryLabel
                    }
                }
            }

            Row {
                objectName: "metaRow"
                visible: (root.card.priorityText || "") !== "" || (root.card.stepsText || "") !== ""
                width: parent.width
                spacing: 10
                readonly property color stepsColor: root.card.stepsRed ? SystemColors.systemRed : SystemColors.secondaryLabel
                Row {
                    id: priorityPart
                    visible: (root.card.priorityText || "") !== ""
                    spacing: 0
                    readonly property color tone: root.card.priorityTone === "red" ? SystemColors.systemRed
                                                : root.card.priorityTone === "orange" ? SystemColors.systemOrange
                                                : SystemColors.systemGrey
                    KitIcon { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter; name: "flag"; color: parent.tone; weight: 1.8 }
                    Text {
                        objectName: "priorityText"
                        text: root.card.priorityText || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: parent.tone
                    }
                }
                // The rest of the line, the next step's title elided at the card's edge.
                Row {
                    visible: (root.card.stepsText || "") !== ""
                    width: parent.width - (priorityPart.visible ? priorityPart.width + parent.spacing : 0)
                    spacing: 0
                    KitIcon { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter; name: "list_bullet"; color: parent.parent.stepsColor; weight: 1.6 }
                    Text {
                        objectName: "stepsText"
                        width: Math.max(0, parent.width - 14)
                        text: root.card.stepsText || ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: parent.parent.stepsColor
                    }
                }
            }
        }
    }

    MouseArea {
        id: mouse
        objectName: "cardArea"
        anchors.fill: parent
        drag.target: root.batch ? null : face
        drag.axis: Drag.XAxis
        drag.minimumX: -root.width
        drag.maximumX: root.width
        drag.filterChildren: false
        preventStealing: drag.active
        onClicked: if (root.page) root.page.openCard(root.uid)
        onReleased: if (drag.active || face.x !== 0) root.finishSwipe(face.x)
    }
}
