import QtQuick
import Miravet

// The homework card: the totals (all, due within a day, due this week) and a sideways strip of
// the homework in end-time order.
RoundRectangleCardWithForehead {
    id: card
    objectName: "homeworkCard"
    property Item page: null
    readonly property var controller: page ? page.controller : null
    readonly property int revision: page ? page.revision : 0
    readonly property var counts: revision >= 0 && controller ? controller.todoCounts() : [0, 0, 0]
    readonly property var cards: revision >= 0 && controller ? controller.todoCards() : []

    tint: Qt.rgba(0xEE / 255, 0x37 / 255, 0xA1 / 255, 0.25)
    feedback: false
    forehead: Component {
        ScholarForehead {
            glyph: "✔"
            label: "作业"
            seconds: card.controller ? card.controller.secondsSinceHomeworkUpdate : -1
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 10
        MultipleColumns {
            objectName: "homeworkColumns"
            width: parent.width
            labels: ["总计", "一天内", "本周截止"]
            values: [String(card.counts[0]), String(card.counts[1]), String(card.counts[2])]
            actions: [function() {}, function() {}, function() {}]
        }
        ListView {
            objectName: "todoStrip"
            visible: card.cards.length > 0
            width: parent.width
            height: visible ? 102 : 0
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: card.cards
            delegate: TodoCard {
                required property var modelData
                width: 200
                height: 102
                courseName: modelData.courseName
                title: modelData.title
                endText: modelData.endText
            }
        }
    }
}
