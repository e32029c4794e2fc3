import QtQuick
import Miravet

// The exam list "考试" of one semester: the header, the pinned red card that asks the student to
// check the official academic system above the semester chips, and one block per exam day in
// time order. The page opens at the semester it is given (`semesterName`); its controller
// replaces the one an earlier exam list registered and is unregistered when the page goes. The
// number of chips is the number of semesters when the page was built. Nothing on the page runs
// on a timer.
Rectangle {
    id: page
    objectName: "examListPage"
    property string semesterName: ""
    readonly property ExamListController controller: anchor.controller
    readonly property int revision: controller ? controller.revision : 0
    readonly property int semesterIndex: controller ? controller.semesterIndex : -1
    // Taken once, when the page is built.
    property var semesterNames: []
    // The day blocks, read again on every change of the record or of the chosen semester.
    readonly property var days: controller ? daysFor(revision) : []
    readonly property color markColor: SystemColors.dark ? "#FF375F" : "#FF2D55"

    function daysFor(revision) {
        return controller.examDays()
    }

    color: { SystemColors.dark; return SystemColors.pageBackground(false) }

    ExamListControllerAnchor {
        id: anchor
        semesterName: page.semesterName
        onControllerChanged: if (controller) page.semesterNames = controller.semesterNames()
    }

    Flickable {
        id: flick
        objectName: "examList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        // Always scrollable, even when everything fits.
        boundsBehavior: Flickable.DragAndOvershootBounds
        flickableDirection: Flickable.VerticalFlick

        Column {
            id: column
            width: flick.width

            // Room for the pinned picker, which lies over the list's top.
            Item {
                width: parent.width
                height: picker.height + 20
            }
            Repeater {
                model: page.days
                delegate: Column {
                    id: day
                    required property var modelData
                    required property int index
                    objectName: "examDay" + index
                    x: 16
                    width: column.width - 32
                    topPadding: index === 0 ? 0 : 5
                    bottomPadding: 5
                    spacing: 0

                    SubSubtitleRow {
                        objectName: "examDayTitle"
                        width: parent.width
                        inset: 2
                        title: day.modelData.title
                    }
                    RoundRectangleCard {
                        width: parent.width
                        Column {
                            Repeater {
                                model: day.modelData.exams
                                delegate: Column {
                                    id: entry
                                    required property var modelData
                                    required property int index
                                    objectName: "examEntry" + index
                                    x: 8
                                    width: parent.width - 16

                                    Item {
                                        visible: entry.index > 0
                                        width: parent.width
                                        height: 16
                                        Rectangle {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: parent.width
                                            height: 1
                                            color: SystemColors.secondaryFill
                                        }
                                    }
                                    Row {
                                        width: parent.width
                                        spacing: 8
                                        Rectangle {
                                            objectName: "examMark"
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 12
                                            height: 12
                                            // Round for a midterm, square otherwise.
                                            radius: entry.modelData.midterm ? 6 : 0
                                            color: page.markColor
                                        }
                                        Text {
                                            objectName: "examName"
                                            width: parent.width - 20
                                            text: entry.modelData.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: 16
                                            font.weight: Font.Bold
                                            color: SystemColors.label
                                        }
                                    }
                                    Item { width: 1; height: 4 }
                                    ExamInfoLine {
                                        objectName: "examTime"
                                        width: parent.width
                                        icon: "clock"
                                        text: " 时间：" + entry.modelData.time
                                    }
                                    ExamInfoLine {
                                        objectName: "examLocation"
                                        width: parent.width
                                        icon: "location"
                                        text: " 地点：" + entry.modelData.location
                                    }
                                    ExamInfoLine {
                                        objectName: "examSeat"
                                        width: parent.width
                                        icon: "seat"
                                        text: " 座位：" + entry.modelData.seat
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: DesignKit.bottomSafeInset + 16
            }
        }
    }

    VelkaroSliverTextHeader {
        id: header
        flickable: flick
        title: "考试"
    }

    // The pinned picker. Its press feedback lies under the chips, so a chip takes its own taps.
    RoundRectangleCardWithForehead {
        id: picker
        objectName: "examPicker"
        x: 16
        y: header.height + 10
        z: header.z
        width: parent.width - 32
        height: implicitHeight
        tint: SystemColors.systemRed
        feedback: false
        forehead: Component {
            Item {
                implicitHeight: 36
                height: 36
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    KitIcon {
                        width: 14
                        height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "exclamation_circle"
                        color: "#FFFFFF"
                    }
                    Text {
                        objectName: "examWarning"
                        width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: "请务必前往教务网核对"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: "#FFFFFF"
                    }
                }
            }
        }
        Item {
            implicitHeight: 30
            ContextMenuRegion {
                anchors.fill: parent
                tapDownAction: function() { pickerPress.tapDown() }
                tapUpAction: function() { pickerPress.tapUp() }
                tapCancelAction: function() { pickerPress.tapCancel() }
            }
            SemesterChipStrip {
                objectName: "examStrip"
                width: parent.width
                names: page.semesterNames
                selectedIndex: page.semesterIndex
                chooseAction: function(index) { page.controller.semesterIndex = index }
            }
        }
    }
    PressFeedback {
        id: pickerPress
        target: picker
    }
}
