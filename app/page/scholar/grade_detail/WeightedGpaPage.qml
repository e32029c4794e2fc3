import QtQuick
import Miravet

// The weighted GPA page "加权成绩": "重置" and the mode button, the brief (weighted credits and
// five-point GPA) with, when the selected semester's chip reads otherwise, the note that says why,
// the semester picker (hidden in all-grades mode) and one card with a weight
// slider per grade counted in the GPA, sorted by name. Each opening makes and registers its own
// controller, so the semester and the mode start afresh.
Rectangle {
    id: page
    objectName: "weightedGpaPage"
    readonly property WeightedGpaController controller: anchor.controller
    readonly property int revision: controller ? controller.revision : 0
    readonly property int selectedIndex: controller ? controller.selectedIndex : 0
    readonly property bool allGrades: controller ? controller.allGradesMode : false
    readonly property int weightsRevision: controller ? controller.weightsRevision : 0
    readonly property var cards: controller ? cardsFor(revision, selectedIndex, allGrades) : []
    readonly property var brief: controller ? briefFor(revision, selectedIndex, allGrades, weightsRevision) : ({})
    readonly property var chips: controller ? chipsFor(revision) : []
    readonly property string briefNote: controller ? noteFor(revision, selectedIndex, allGrades) : ""

    function cardsFor(revision, index, mode) {
        return controller.gradeCards()
    }
    function briefFor(revision, index, mode, weights) {
        return controller.brief()
    }
    function noteFor(revision, index, mode) {
        return controller.briefNote()
    }
    function chipsFor(revision) {
        const out = []
        for (let i = 0; i < controller.semesterCount; ++i)
            out.push(controller.chip(i))
        return out
    }

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    WeightedGpaControllerAnchor {
        id: anchor
    }

    ListView {
        id: list
        objectName: "weightedList"
        anchors.fill: parent
        boundsBehavior: Flickable.DragAndOvershootBounds
        spacing: 8
        cacheBuffer: 400
        model: page.cards
        header: Column {
            width: list.width
            topPadding: 10
            bottomPadding: 8
            spacing: 12
            RoundRectangleCard {
                id: briefCard
                // Kept as the brief's name; the page moves without transitions.
                objectName: "weightedGpaBrief"
                x: 16
                width: parent.width - 32
                height: implicitHeight
                feedback: false
                Row {
                    spacing: 8
                    TwoLineCard {
                        objectName: "weightedCredits"
                        width: (briefCard.width - 2 * briefCard.padding - 8) / 2
                        feedback: false
                        caption: "加权学分"
                        value: page.brief.credits || "0.0"
                        lightColor: "#FFEBE2"
                        darkColor: "#E97246"
                    }
                    TwoLineCard {
                        objectName: "weightedGpa"
                        width: (briefCard.width - 2 * briefCard.padding - 8) / 2
                        feedback: false
                        caption: "加权五分制"
                        value: page.brief.gpa || "0.00"
                        lightColor: "#DAEAFF"
                        darkColor: "#008CFF"
                    }
                }
            }
            Text {
                objectName: "weightedBriefNote"
                visible: page.briefNote.length > 0
                x: 24
                width: parent.width - 48
                text: page.briefNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: SystemColors.secondaryLabel
            }
            GradeSemesterStrip {
                objectName: "weightedPicker"
                visible: !page.allGrades
                x: 16
                width: parent.width - 32
                height: visible ? implicitHeight : 0
                count: page.controller ? page.controller.semesterCount : 0
                chips: page.chips
                selectedIndex: page.selectedIndex
                chooseAction: function(index) { page.controller.selectedIndex = index }
            }
        }
        delegate: Item {
            required property var modelData
            required property int index
            width: list.width
            height: weightedCard.height
            WeightedGradeCard {
                id: weightedCard
                objectName: "weightedCard" + index
                x: 16
                width: parent.width - 32
                height: implicitHeight
                grade: modelData
                controller: page.controller
            }
        }
        footer: Item {
            width: list.width
            height: DesignKit.bottomSafeInset + 16
        }
    }

    VelkaroSliverTextHeader {
        id: header
        objectName: "weightedHeader"
        flickable: list
        title: "加权成绩"
        trailing: Component {
            Row {
                spacing: 12
                Text {
                    objectName: "resetButton"
                    text: "重置"
                    font.pixelSize: 16
                    color: AppAccent.primary
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: page.controller.resetWeights()
                    }
                }
                Text {
                    objectName: "modeButton"
                    text: page.allGrades ? "按学期" : "全选"
                    font.pixelSize: 16
                    color: AppAccent.primary
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: page.controller.allGradesMode = !page.controller.allGradesMode
                    }
                }
            }
        }
    }
}
