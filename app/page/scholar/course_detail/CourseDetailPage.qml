import QtQuick
import Miravet

// The course detail page "课程详情": the course's brief card (no tap), its sessions ordered by
// first period with their clock times, its exams, then the student's own sections for the course.
// `detail` is the CourseDetailPage object the opener built (the course and its semester as they
// were when the page was built); without a course the page shows the not-found face.
Rectangle {
    id: page
    objectName: "courseDetailPage"
    property QtObject detail: null
    readonly property bool found: detail ? detail.found : false
    // The id the student's own sections are kept under (empty when the course has none).
    readonly property string courseId: detail ? detail.courseId : ""
    // The course's mount, read once and shared by the materials and the comments, so a save by
    // one always carries what the other added.
    // A typed comment not sent yet is its unsaved input: every way of leaving the page asks first.
    readonly property CourseMountSections mountSections: CourseMountSections {
        courseId: page.courseId
    }

    // The page background (systemBackground is the same colour, and follows the theme).
    color: SystemColors.systemBackground

    component Dot: Rectangle {
        width: 12
        height: 12
        radius: 6
    }
    component InfoLine: Row {
        property string icon
        property string text
        spacing: 0
        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: parent.icon
            color: SystemColors.secondaryLabel
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: SystemColors.secondaryLabel
        }
    }
    component EntryTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.bold: true
        elide: Text.ElideRight
        color: SystemColors.label
    }
    component Divider: Rectangle {
        height: 1
        color: SystemColors.separator
    }

    Flickable {
        id: flick
        objectName: "courseDetailFlick"
        anchors.fill: parent
        contentWidth: width
        // Always scrolls, also when the content is shorter than the window.
        contentHeight: Math.max(height - topMargin + 1, column.implicitHeight)
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: 16
            width: flick.width - 32
            spacing: 10

            Item { width: 1; height: 2 }

            // ---- the course ----
            SubSubtitleRow {
                visible: page.found
                width: parent.width
                inset: 2
                title: "基本信息"
            }
            CourseBriefCard {
                objectName: "detailBriefCard"
                visible: page.found
                width: parent.width
                height: implicitHeight
                course: page.detail ? page.detail.course : ({})
                openOnTap: false
            }

            SubSubtitleRow {
                visible: page.found && sessionRepeater.count > 0
                width: parent.width
                inset: 2
                title: "课时"
            }
            RoundRectangleCard {
                objectName: "sessionCard"
                visible: page.found && sessionRepeater.count > 0
                width: parent.width
                height: implicitHeight
                feedback: false
                Column {
                    spacing: 8
                    Repeater {
                        id: sessionRepeater
                        model: page.detail ? page.detail.sessions : []
                        delegate: Column {
                            required property var modelData
                            required property int index
                            objectName: "sessionEntry" + index
                            width: parent.width
                            spacing: 6
                            Divider {
                                visible: index > 0
                                width: parent.width
                            }
                            Row {
                                width: parent.width
                                spacing: 8
                                Dot {
                                    objectName: "sessionDot"
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: modelData.color
                                }
                                EntryTitle {
                                    objectName: "sessionTime"
                                    width: parent.width - 20
                                    text: modelData.time
                                }
                            }
                            InfoLine {
                                objectName: "sessionLocation"
                                icon: "location"
                                text: " 地点：" + modelData.location
                            }
                            InfoLine {
                                objectName: "sessionClock"
                                visible: modelData.clock.length > 0
                                icon: "clock"
                                text: " 时间：" + modelData.clock
                            }
                        }
                    }
                }
            }

            SubSubtitleRow {
                visible: page.found && examRepeater.count > 0
                width: parent.width
                inset: 2
                title: "考试"
            }
            RoundRectangleCard {
                objectName: "examCard"
                visible: page.found && examRepeater.count > 0
                width: parent.width
                height: implicitHeight
                feedback: false
                Column {
                    spacing: 8
                    Repeater {
                        id: examRepeater
                        model: page.detail ? page.detail.exams : []
                        delegate: Column {
                            required property var modelData
                            required property int index
                            objectName: "examEntry" + index
                            width: parent.width
                            spacing: 6
                            Divider {
                                visible: index > 0
                                width: parent.width
                            }
                            Row {
                                width: parent.width
                                spacing: 8
                                Dot {
                                    objectName: "examDot"
                                    anchors.verticalCenter: parent.verticalCenter
                                    // A circle for a midterm, a square otherwise.
                                    radius: modelData.midterm ? 6 : 0
                                    color: SystemColors.dark ? "#FF375F" : "#FF2D55"
                                }
                                EntryTitle {
                                    objectName: "examTime"
                                    width: parent.width - 20
                                    text: modelData.time
                                }
                            }
                            InfoLine {
                                objectName: "examLocation"
                                icon: "location"
                                text: " 地点：" + modelData.location
                            }
                            InfoLine {
                                objectName: "examSeat"
                                icon: "seat"
                                text: " 座位：" + modelData.seat
                            }
                            InfoLine {
                                objectName: "examType"
                                visible: modelData.midterm
                                icon: "doc_text"
                                text: " 类型：期中"
                            }
                        }
                    }
                }
            }

            // ---- the student's own sections for the course, each given `courseId` ----
            // Materials (files and pictures), comments and linked tasks, then the focus time.
            Column {
                id: materialsSlot
                objectName: "courseMaterialsSlot"
                visible: page.found && children.length > 0
                width: parent.width
                readonly property string courseId: page.courseId
                CourseMaterialsSection {
                    width: parent.width
                    sections: page.mountSections
                }
            }
            Column {
                id: commentsSlot
                objectName: "courseCommentsSlot"
                visible: page.found && children.length > 0
                width: parent.width
                readonly property string courseId: page.courseId
                CourseCommentsSection {
                    width: parent.width
                    sections: page.mountSections
                }
            }
            Column {
                id: tasksSlot
                objectName: "courseTasksSlot"
                visible: page.found && children.length > 0
                width: parent.width
                readonly property string courseId: page.courseId
                CourseTasksSection {
                    width: parent.width
                    courseId: page.courseId
                }
            }
            Column {
                id: focusSlot
                objectName: "courseFocusSlot"
                visible: page.found && children.length > 0
                width: parent.width
                readonly property string courseId: page.courseId
                CourseFocusSection {
                    width: parent.width
                    courseId: page.courseId
                }
            }

            // ---- no such course ----
            RoundRectangleCard {
                objectName: "courseNotFound"
                visible: !page.found
                width: parent.width
                height: implicitHeight
                feedback: false
                padding: 24
                Column {
                    spacing: 10
                    KitIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 30
                        height: 30
                        name: "info_circle"
                        color: SystemColors.secondaryLabel
                    }
                    Text {
                        objectName: "notFoundTitle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "课表里没有这门课"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: SystemColors.secondaryLabel
                    }
                    Text {
                        objectName: "notFoundText"
                        width: parent.width
                        text: "它可能没排进课表（例如军训、体育、通识课），也可能是课表还没刷新。可以在学业页刷新一次课表再看看。"
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        color: SystemColors.secondaryLabel
                    }
                }
            }

            // The bottom strip.
            Item {
                width: 1
                height: DesignKit.bottomSafeInset + 16
            }
        }
    }

    VelkaroSliverTextHeader {
        flickable: flick
        title: "课程详情"
    }
}
