import QtQuick
import Miravet

// The grade page "成绩": the header buttons, the brief (the year's figures, or the custom GPA in
// custom mode), the semester strip and the grades of the chosen semester. Its controller is made
// and registered when the page is built (GradeDetailControllerAnchor); the cards find it there.
// Whether the page shows its empty face is decided once, when it is built.
Rectangle {
    id: page
    objectName: "gradeDetailPage"
    readonly property GradeDetailController controller: anchor.controller
    readonly property int revision: controller ? controller.revision : 0
    readonly property int safeIndex: controller ? controller.safeIndex : 0
    readonly property bool customMode: controller ? controller.customMode : false
    readonly property int selectionRevision: controller ? controller.selectionRevision : 0
    property bool builtWithGrades: false
    readonly property var cards: controller ? cardsFor(revision, safeIndex) : []
    readonly property var brief: controller ? briefFor(revision, safeIndex, customMode, selectionRevision) : []
    readonly property var chips: controller ? chipsFor(revision, customMode, selectionRevision) : []

    function cardsFor(revision, index) {
        return controller.gradeCards()
    }
    function briefFor(revision, index, mode, selection) {
        return controller.brief()
    }
    function chipsFor(revision, mode, selection) {
        const out = []
        for (let i = 0; i < controller.semesterCount; ++i)
            out.push(controller.chip(i))
        return out
    }

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    GradeDetailControllerAnchor {
        id: anchor
    }
    Component.onCompleted: builtWithGrades = controller ? controller.hasGrades : false

    ListView {
        id: list
        objectName: "gradeList"
        anchors.fill: parent
        visible: page.builtWithGrades
        boundsBehavior: Flickable.DragAndOvershootBounds
        spacing: 8
        cacheBuffer: 400
        model: page.builtWithGrades ? page.cards : []
        header: Column {
            width: list.width
            topPadding: 10
            bottomPadding: 8
            spacing: 12
            RoundRectangleCard {
                id: briefCard
                objectName: "gradeBrief"
                x: 16
                width: parent.width - 32
                height: implicitHeight
                feedback: false
                Column {
                    spacing: 8
                    Repeater {
                        model: 2
                        Row {
                            id: briefRow
                            required property int index
                            width: briefCard.width - 2 * briefCard.padding
                            spacing: 8
                            Repeater {
                                model: 3
                                TwoLineCard {
                                    required property int index
                                    readonly property int at: briefRow.index * 3 + index
                                    readonly property var figure: page.brief[at] || ({})
                                    readonly property var colors: [["#DAEAFF", "#008CFF"], ["#E6FFE2", "#93FB38"],
                                        ["#FFEBE2", "#E97246"], ["#FFE2FF", "#DA82D9"], ["#FFF6D3", "#FCDE3B"],
                                        ["#E6E5FF", "#EE37A1"]][at]
                                    objectName: "briefFigure" + at
                                    width: (briefRow.width - 16) / 3
                                    feedback: false
                                    caption: figure.caption || ""
                                    value: figure.value || ""
                                    extra: figure.extra === undefined ? null : figure.extra
                                    lightColor: colors[0]
                                    darkColor: colors[1]
                                }
                            }
                        }
                    }
                }
            }
            GradeSemesterStrip {
                objectName: "gradeStrip"
                x: 16
                width: parent.width - 32
                height: implicitHeight
                count: page.controller ? page.controller.semesterCount : 0
                chips: page.chips
                selectedIndex: page.controller ? page.controller.selectedIndex : -1
                chooseAction: function(index) { page.controller.selectSemester(index) }
                secondaryAction: page.customMode ? function(index) { page.controller.selectAndToggleSemester(index) } : null
            }
        }
        delegate: Item {
            required property var modelData
            required property int index
            width: list.width
            height: gradeCard.height
            GradeCard {
                id: gradeCard
                objectName: "gradeCard" + index
                x: 16
                width: parent.width - 32
                height: implicitHeight
                grade: modelData
            }
        }
        footer: Item {
            width: list.width
            height: DesignKit.bottomSafeInset + 16
        }
    }

    // The empty face: no semester held grades when the page was built.
    Flickable {
        id: empty
        objectName: "gradeEmpty"
        anchors.fill: parent
        visible: !page.builtWithGrades
        contentHeight: emptyCard.height + 20
        RoundRectangleCard {
            id: emptyCard
            x: 16
            y: 10
            width: parent.width - 32
            height: implicitHeight
            feedback: false
            Column {
                spacing: 8
                topPadding: 12
                bottomPadding: 12
                KitIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40
                    height: 40
                    name: "chart_bar"
                    color: SystemColors.secondaryLabel
                }
                Text {
                    objectName: "emptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "还没有成绩"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: SystemColors.label
                }
                Text {
                    objectName: "emptyHint"
                    width: emptyCard.width - 2 * emptyCard.padding
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "等教务把成绩放出来，这里会自动显示。也可以在学业页下拉刷新一次试试。"
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
            }
        }
    }

    VelkaroSliverTextHeader {
        id: header
        objectName: "gradeHeader"
        flickable: page.builtWithGrades ? list : empty
        title: "成绩"
        trailing: page.builtWithGrades ? buttons : null
    }

    Component {
        id: buttons
        Row {
            spacing: 4
            Item {
                objectName: "clearButton"
                visible: page.customMode
                width: clearText.implicitWidth + 12
                height: 36
                Text {
                    id: clearText
                    anchors.centerIn: parent
                    text: "长按清空"
                    font.pixelSize: 16
                    color: AppAccent.primary
                }
                // A plain tap does nothing; a right click empties the whole selection.
                ContextMenuRegion {
                    anchors.fill: parent
                    longPressAction: function() { page.controller.clearSelection() }
                }
            }
            Item {
                objectName: "weightedButton"
                visible: !page.customMode
                width: 36
                height: 36
                Accessible.role: Accessible.Button
                Accessible.name: "Weighted GPA"
                KitIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: "chart_bar"
                    color: AppAccent.primary
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: GradePages.openWeightedGpa()
                }
            }
            Item {
                objectName: "customButton"
                width: 36
                height: 36
                Accessible.role: Accessible.Button
                Accessible.name: "Custom GPA"
                KitIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: page.customMode ? "square_split_fill" : "square_split"
                    color: AppAccent.primary
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.controller.customMode = !page.controller.customMode
                }
            }
        }
    }
}
