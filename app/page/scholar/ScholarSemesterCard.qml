import QtQuick
import Miravet

// The semester card: courses, credit and exams of the chosen semester, and the class hours of
// its two half-terms in the season's colours. Taps open the course list, the exam list and the
// timetable of a half-term.
RoundRectangleCardWithForehead {
    id: card
    objectName: "semesterCard"
    property Item page: null
    readonly property var controller: page ? page.controller : null
    readonly property int revision: page ? page.revision : 0
    readonly property var summary: revision >= 0 && controller && controller.selectedSemesterIndex >= 0
                                   ? controller.selectedSemesterSummary()
                                   : ({ name: "", courseCount: 0, courseCredit: 0, examCount: 0,
                                        firstHalfSessions: 0, secondHalfSessions: 0 })
    readonly property bool spring: ScholarPageFormat.springFirst(summary.name)

    tint: Qt.rgba(0, 0x8C / 255, 1, 0.25)
    feedback: false
    forehead: Component {
        ScholarForehead {
            glyph: "📅"
            label: "课程"
            seconds: card.controller ? card.controller.secondsSinceCourseUpdate : -1
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 10
        MultipleColumns {
            objectName: "semesterColumns"
            width: parent.width
            labels: ["课程", "学分", "考试"]
            values: [String(card.summary.courseCount), ScholarPageFormat.decimal(card.summary.courseCredit),
                     String(card.summary.examCount)]
            actions: [function() { card.page.openCourseList() }, null,
                      function() { SchedulePages.openExamList(card.summary.name) }]
        }
        Row {
            spacing: 8
            width: parent.width
            TwoLineCard {
                objectName: "firstHalf"
                width: (parent.width - 8) / 2
                caption: ScholarPageFormat.halfCaption(card.summary.name, false)
                value: ScholarPageFormat.decimal(card.summary.firstHalfSessions) + "节/两周"
                lightColor: card.spring ? "#E6FFE2" : "#FFEAE6"
                darkColor: card.spring ? "#93FB38" : "#FF6538"
                tapAction: function() { SchedulePages.openCourseSchedule(card.summary.name, true) }
            }
            TwoLineCard {
                objectName: "secondHalf"
                width: (parent.width - 8) / 2
                caption: ScholarPageFormat.halfCaption(card.summary.name, true)
                value: ScholarPageFormat.decimal(card.summary.secondHalfSessions) + "节/两周"
                lightColor: card.spring ? "#FFDAEE" : "#E2EFFF"
                darkColor: card.spring ? "#FF1945" : "#00B7FB"
                tapAction: function() { SchedulePages.openCourseSchedule(card.summary.name, false) }
            }
        }
    }
}
