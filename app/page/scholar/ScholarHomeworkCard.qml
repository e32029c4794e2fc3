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
        // Every card exists (a student has a few dozen at most), so Tab reaches each one and
        // scrolls the strip to it.
        Flickable {
            objectName: "todoStrip"
            readonly property int count: card.cards.length
            visible: card.cards.length > 0
            width: parent.width
            height: visible ? 102 : 0
            contentWidth: strip.implicitWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: strip
                spacing: 8
                Repeater {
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
    }
}
