import QtQuick
import Miravet

// One grade row of the grade page. It keeps only its press animation; the tick, the mode and
// the actions come from the GradeDetailController registered when the page was built.
//
// A press shrinks the card (PressFeedback). In custom mode a completed tap (released over the
// card, not taken by the list's scrolling) flips the grade's tick when it is released; a drag that
// starts on a card scrolls the list and ticks nothing. A press released within the 125 ms window
// opens the course detail page at the window's end when custom mode is off; a longer press only
// springs back. A right click (either mode) shrinks, waits the same 125 ms, opens the course and
// springs back, without touching the tick. The check box takes its own taps.
Item {
    id: card
    property var grade: ({})
    readonly property GradeDetailController controller: GradePages.gradeDetailController()
    readonly property string gradeId: grade.id || ""
    readonly property bool customMode: controller ? controller.customMode : false
    readonly property int selectionRevision: controller ? controller.selectionRevision : 0
    readonly property bool ticked: tickedFor(selectionRevision, gradeId)
    readonly property bool highlighted: !customMode || ticked
    readonly property real windowWidth: Window.window ? Window.window.width : width
    // The bar's length follows the window; the card never lets it run past its own edge.
    readonly property real barWidth: controller ? Math.min(controller.barLength(windowWidth, grade.fivePoint || 0),
                                                           Math.max(0, width - 24)) : 0
    readonly property real pressScale: body.scale
    // A right click opens the course when its window ends, whatever the mode.
    property bool openOnConfirm: false

    implicitHeight: content.implicitHeight + 24

    // Read again whenever the selection changes (the revision is the binding's dependency).
    function tickedFor(revision, id) {
        return controller ? controller.isTicked(id) : false
    }
    function openCourse() {
        GradePages.openCourseOfGrade(gradeId)
    }
    function tapCompleted() {
        if (controller && controller.customMode)
            controller.flipTick(gradeId)
        press.tapUp()
    }
    function rightClicked() {
        openOnConfirm = true
        press.tapDown()
        press.tapUp()
    }

    Item {
        id: body
        anchors.fill: parent

        BoxShadow {
            visible: !SystemColors.dark
            y: 2
            width: body.width
            height: body.height
            blur: 10
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.06)
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: SystemColors.dark ? SystemColors.secondaryFill : "#FFFFFF"
        }
        ContextMenuRegion {
            objectName: "gradeCardArea"
            anchors.fill: parent
            tapDownAction: function() { press.tapDown() }
            tapUpAction: function() { card.tapCompleted() }
            tapCancelAction: function() { press.tapCancel() }
            takesFocus: true
            longPressAction: function() { card.rightClicked() }
        }
        Column {
            id: content
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            Row {
                width: parent.width
                spacing: 8
                GradeCheckBox {
                    id: check
                    objectName: "gradeCheckBox"
                    visible: card.customMode
                    anchors.verticalCenter: parent.verticalCenter
                    checked: card.ticked
                    onToggled: (value) => { if (card.controller) card.controller.setTicked(card.gradeId, value) }
                }
                Column {
                    width: parent.width - score.width - (check.visible ? check.width + 16 : 8)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "gradeName"
                        width: parent.width
                        text: card.grade.name || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        color: SystemColors.label
                        opacity: card.highlighted ? 1 : 0.5
                    }
                    Text {
                        objectName: "gradeLine"
                        width: parent.width
                        text: card.grade.line || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: SystemColors.label
                        opacity: 0.5
                    }
                }
                Text {
                    id: score
                    objectName: "gradeScore"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.grade.score || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: SystemColors.label
                    opacity: card.highlighted ? 1 : 0.5
                }
            }
            Rectangle {
                objectName: "gradeBar"
                width: card.barWidth
                height: 8
                radius: 4
                // The system teal of each appearance.
                color: card.highlighted ? (SystemColors.dark ? "#40C8E0" : "#30B0C7") : SystemColors.systemGrey
            }
        }
    }

    PressFeedback {
        id: press
        target: body
        onConfirmed: {
            const open = card.openOnConfirm || !(card.controller && card.controller.customMode)
            card.openOnConfirm = false
            if (open)
                card.openCourse()
        }
    }
}
