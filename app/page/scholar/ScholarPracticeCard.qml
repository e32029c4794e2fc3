import QtQuick
import Miravet

// The practice card (undergraduates): the practice-score columns, with a warning in the
// forehead when the practice credits could not be fetched.
RoundRectangleCardWithForehead {
    id: card
    objectName: "practiceCard"
    property Item page: null
    readonly property var controller: page ? page.controller : null
    readonly property int revision: page ? page.revision : 0
    readonly property bool fetched: revision >= 0 && controller ? controller.isPracticeScoresGet() : false

    tint: Qt.rgba(0xE9 / 255, 0x72 / 255, 0x46 / 255, 0.25)
    feedback: false
    forehead: Component {
        ScholarForehead {
            glyph: "★"
            label: "实践"
            warning: card.fetched ? "" : "获取实践记点时遇到问题"
        }
    }

    PracticeScoreColumns {
        width: parent ? parent.width : 0
        revision: card.revision
    }
}
