import QtQuick
import Miravet

// The timetable "课表" of one half-term: the semester chips and the half-term pair, the grid of
// seven weekday columns by thirteen periods with one SessionCard per block, and the switch that
// hides the texts of every card. The page opens at the semester and half-term it is given; its
// controller replaces the one an earlier timetable page registered. The number of chips is the
// number of semesters when the page was built.
Rectangle {
    id: page
    objectName: "courseSchedulePage"
    property string semesterName: ""
    property bool firstHalf: true
    readonly property CourseScheduleController controller: anchor.controller
    readonly property int revision: controller ? controller.revision : 0
    readonly property int semesterIndex: controller ? controller.semesterIndex : -1
    readonly property bool firstOrSecondSemester: controller ? controller.firstOrSecondSemester : true
    // Taken once, when the page is built.
    property var semesterNames: []
    // Read again on every change of the record, the semester or the half-term.
    readonly property var halfTerms: controller ? halfTermsFor(revision, semesterIndex) : null
    readonly property var week: controller ? weekFor(revision, semesterIndex, firstOrSecondSemester) : []
    readonly property real gridHeight: 560
    readonly property var weekdays: ["一", "二", "三", "四", "五", "六", "日"]
    readonly property var periodStarts: ["08:00", "08:50", "10:00", "10:50", "11:40", "13:25", "14:15",
                                         "15:05", "16:15", "17:05", "18:50", "19:40", "20:30"]

    function halfTermsFor(revision, index) {
        return controller.halfTerms()
    }
    function weekFor(revision, index, first) {
        return controller.weekCards(gridHeight)
    }
    function chooseSemester(index) {
        controller.semesterIndex = index
    }
    function chooseHalf(first) {
        controller.firstOrSecondSemester = first
    }

    color: { SystemColors.dark; return SystemColors.pageBackground(false) }

    CourseScheduleControllerAnchor {
        id: anchor
        semesterName: page.semesterName
        firstHalf: page.firstHalf
        onControllerChanged: if (controller) page.semesterNames = controller.semesterNames()
    }

    Flickable {
        id: flick
        objectName: "scheduleList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        // Always scrollable, even when everything fits.
        boundsBehavior: Flickable.DragAndOvershootBounds
        flickableDirection: Flickable.VerticalFlick

        Column {
            id: column
            x: 16
            width: flick.width - 32

            // ---- the semester picker ----
            RoundRectangleCard {
                id: picker
                objectName: "schedulePicker"
                width: parent.width
                feedback: false
                Column {
                    spacing: 8
                    SemesterChipStrip {
                        objectName: "scheduleStrip"
                        width: parent.width
                        names: page.semesterNames
                        selectedIndex: page.semesterIndex
                        chooseAction: function(index) { page.chooseSemester(index) }
                    }
                    Row {
                        id: halfRow
                        width: parent.width
                        spacing: 8
                        readonly property bool spring: page.halfTerms ? page.halfTerms.spring : false
                        TwoLineCard {
                            objectName: "firstHalf"
                            width: (parent.width - 8) / 2
                            caption: page.halfTerms ? page.halfTerms.firstCaption : ""
                            value: page.halfTerms ? page.halfTerms.firstValue : ""
                            readonly property bool chosen: page.firstOrSecondSemester
                            lightColor: chosen ? (halfRow.spring ? "#E6FFE2" : "#FFEAE6") : SystemColors.secondaryFill
                            darkColor: chosen ? (halfRow.spring ? "#93FB38" : "#FF6538") : SystemColors.secondaryFill
                            tapAction: function() { page.chooseHalf(true) }
                        }
                        TwoLineCard {
                            objectName: "secondHalf"
                            width: (parent.width - 8) / 2
                            caption: page.halfTerms ? page.halfTerms.secondCaption : ""
                            value: page.halfTerms ? page.halfTerms.secondValue : ""
                            readonly property bool chosen: !page.firstOrSecondSemester
                            lightColor: chosen ? (halfRow.spring ? "#FFDAEE" : "#E2EFFF") : SystemColors.secondaryFill
                            darkColor: chosen ? (halfRow.spring ? "#FF1945" : "#00B7FB") : SystemColors.secondaryFill
                            tapAction: function() { page.chooseHalf(false) }
                        }
                    }
                }
            }

            Item { width: 1; height: 8 }

            // ---- the grid ----
            // The card's own press feedback lies under the session cards, so a press on a card
            // plays the card's feedback and a press on the grid's blank plays the grid card's.
            RoundRectangleCard {
                id: gridCard
                objectName: "scheduleGridCard"
                width: parent.width
                feedback: false
                Item {
                    implicitHeight: gridColumn.implicitHeight
                    ContextMenuRegion {
                        anchors.fill: parent
                        tapDownAction: function() { gridPress.tapDown() }
                        tapUpAction: function() { gridPress.tapUp() }
                        tapCancelAction: function() { gridPress.tapCancel() }
                    }
                    Column {
                        id: gridColumn
                        width: parent.width
                        spacing: 4
                        readonly property real unit: width / 15

                        Row {
                            objectName: "scheduleWeekdays"
                            Item { width: gridColumn.unit; height: 1 }
                            Repeater {
                                model: page.weekdays
                                delegate: Text {
                                    required property string modelData
                                    width: 2 * gridColumn.unit
                                    text: modelData
                                    horizontalAlignment: Text.AlignHCenter
                                    font.pixelSize: 14
                                    color: SystemColors.label
                                }
                            }
                        }
                        Row {
                            objectName: "scheduleGrid"
                            height: page.gridHeight
                            Column {
                                objectName: "periodColumn"
                                width: gridColumn.unit
                                Repeater {
                                    model: 13
                                    delegate: Item {
                                        required property int index
                                        width: gridColumn.unit
                                        height: page.gridHeight / 13
                                        Column {
                                            anchors.centerIn: parent
                                            width: parent.width
                                            spacing: 2
                                            Text {
                                                width: parent.width
                                                text: page.periodStarts[index]
                                                horizontalAlignment: Text.AlignHCenter
                                                font.pixelSize: 10
                                                fontSizeMode: Text.HorizontalFit
                                                minimumPixelSize: 4
                                                color: SystemColors.label
                                            }
                                            Text {
                                                width: parent.width
                                                text: String(index + 1)
                                                horizontalAlignment: Text.AlignHCenter
                                                font.pixelSize: 14
                                                font.weight: Font.Bold
                                                color: SystemColors.label
                                            }
                                        }
                                    }
                                }
                            }
                            Repeater {
                                model: 7
                                delegate: Item {
                                    id: dayColumn
                                    required property int index
                                    readonly property int weekday: index + 1
                                    objectName: "dayColumn" + weekday
                                    width: 2 * gridColumn.unit
                                    height: page.gridHeight
                                    // A card reaching past period 13 is cut at the column's bottom.
                                    clip: true
                                    Repeater {
                                        model: page.week.length > dayColumn.weekday ? page.week[dayColumn.weekday] : []
                                        delegate: SessionCard {
                                            required property var modelData
                                            required property int index
                                            objectName: "sessionCard" + dayColumn.weekday + "_" + index
                                            y: modelData.top
                                            width: dayColumn.width
                                            height: modelData.height
                                            sessions: modelData.sessions
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 20 }

            // ---- 显示 ----
            OptionSection {
                objectName: "scheduleDisplaySection"
                width: parent.width
                header: "显示"
                footer: "也可以在任意课程卡片上长按来切换 —— 长按一下全部藏起来，再长按一下放出来。"
                OptionRow {
                    objectName: "hideTextRow"
                    title: "隐藏卡片上的文字"
                    interactive: false
                    trailing: Component {
                        OptionSwitch {
                            objectName: "hideTextSwitch"
                            checked: CourseCard.courseCardHideText
                            onToggled: (value) => { CourseCard.courseCardHideText = value }
                        }
                    }
                }
            }

            Item { width: 1; height: DesignKit.bottomSafeInset + 16 }
        }
    }

    PressFeedback {
        id: gridPress
        target: gridCard
    }

    VelkaroSliverTextHeader {
        id: header
        flickable: flick
        title: "课表"
    }
}
