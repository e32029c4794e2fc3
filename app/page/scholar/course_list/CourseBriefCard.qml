import QtQuick
import Miravet

// The compact card of a course: the name and credit, the course code, the teacher with the
// grade, and a fourth line for an online or typed course. `course` holds the lines as
// CourseBriefFormat makes them. With `openOnTap` a tap opens the course's detail page, looked up
// again by the course's id; without it the card takes no tap.
RoundRectangleCard {
    id: card
    property var course: ({})
    property bool openOnTap: false

    tapAction: openOnTap ? function() { CoursePages.openCourse(card.course.id || "") } : null
    feedback: openOnTap

    component IconText: Row {
        property string icon
        property string text
        property color tint: SystemColors.secondaryLabel
        spacing: 0
        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: parent.icon
            color: parent.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: SystemColors.secondaryLabel
        }
    }

    Column {
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(nameText.height, creditText.implicitHeight)
            Rectangle {
                id: dot
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                radius: 6
                color: SystemColors.dark ? "#64D2FF" : "#5AC8FA"
            }
            Text {
                id: nameText
                objectName: "briefName"
                anchors.left: dot.right
                anchors.leftMargin: 8
                anchors.right: creditText.left
                anchors.verticalCenter: parent.verticalCenter
                height: 24
                text: card.course.name || ""
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.bold: true
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                verticalAlignment: Text.AlignVCenter
                color: SystemColors.label
            }
            Text {
                id: creditText
                objectName: "briefCredit"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.course.credit || ""
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.bold: true
                color: SystemColors.label
            }
        }
        IconText {
            objectName: "briefRealId"
            icon: "number"
            text: " 课号：" + (card.course.realId || "")
        }
        Row {
            objectName: "briefTeacherLine"
            spacing: 8
            IconText {
                objectName: "briefTeacher"
                icon: "person_2"
                text: " 教师：" + (card.course.teacher || "")
            }
            IconText {
                objectName: "briefGrade"
                visible: !!card.course.hasGrade
                icon: "seal"
                text: " 成绩：" + (card.course.grade || "")
            }
        }
        Row {
            objectName: "briefFourthLine"
            visible: !!card.course.fourthLine
            spacing: 0
            IconText {
                objectName: "briefOnline"
                visible: !!card.course.online
                icon: "globe"
                text: " 线上课程"
            }
            Item {
                visible: !!card.course.online && !!card.course.type
                width: 8
                height: 1
            }
            IconText {
                objectName: "briefType"
                visible: !!card.course.type
                icon: "tag"
                text: " " + (card.course.type || "")
            }
        }
    }
}
