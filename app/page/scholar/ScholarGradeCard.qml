import QtQuick
import Miravet

// The grade brief (undergraduates): six figures in two rows; masked when "hideHomeGpa" is on.
// A tap opens the grade detail page.
RoundRectangleCardWithForehead {
    id: card
    objectName: "gradeCard"
    property Item page: null
    readonly property var controller: page ? page.controller : null
    readonly property int revision: page ? page.revision : 0
    readonly property bool hide: page ? page.hideGpa : false
    readonly property var gpa: revision >= 0 && controller ? controller.gpaFigures() : [0, 0, 0, 0]
    readonly property real credit: revision >= 0 && controller ? controller.credit() : 0
    readonly property var major: revision >= 0 && controller ? controller.majorGpaAndCredit() : [0, 0]

    function fig(value, decimals) {
        return ScholarPageFormat.figure(value, decimals, hide)
    }

    tint: Qt.rgba(0x3F / 255, 0xDE / 255, 0x17 / 255, 0.25)
    tapAction: function() { GradePages.openGradeDetail() }
    forehead: Component {
        ScholarForehead {
            glyph: "🎓"
            label: "成绩"
            seconds: card.controller ? card.controller.secondsSinceGradeUpdate : -1
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 8
        Row {
            spacing: 8
            width: parent.width
            TwoLineCard {
                objectName: "gpa5"; width: (parent.width - 16) / 3; caption: "五分制"
                value: card.fig(card.gpa[0], 2); lightColor: "#DAEAFF"; darkColor: "#008CFF"
            }
            TwoLineCard {
                objectName: "credit"; width: (parent.width - 16) / 3; caption: "获得学分"
                value: card.fig(card.credit, 1); lightColor: "#FFEBE2"; darkColor: "#E97246"
            }
            TwoLineCard {
                objectName: "gpa4"; width: (parent.width - 16) / 3; caption: "四分制"
                value: card.fig(card.gpa[1], 2); extra: card.fig(card.gpa[2], 2)
                lightColor: "#E6FFE2"; darkColor: "#93FB38"
            }
        }
        Row {
            spacing: 8
            width: parent.width
            TwoLineCard {
                objectName: "majorGpa"; width: (parent.width - 16) / 3; caption: "主修均绩"
                value: card.fig(card.major[0], 2); lightColor: "#FFE2FF"; darkColor: "#DA82D9"
            }
            TwoLineCard {
                objectName: "majorCredit"; width: (parent.width - 16) / 3; caption: "主修学分"
                value: card.fig(card.major[1], 1); lightColor: "#FFF6D3"; darkColor: "#FCDE3B"
            }
            TwoLineCard {
                objectName: "gpa100"; width: (parent.width - 16) / 3; caption: "百分制"
                value: card.fig(card.gpa[3], 2); lightColor: "#E6E5FF"; darkColor: "#EE37A1"
            }
        }
    }
}
