import QtQuick
import Miravet

// The practice view of the academic home screen: the totals of the second, third and fourth
// classroom with two decimals, each column opening its category page, and under them the
// aesthetic- and labour-education pass marks when either is known. Bind `revision` to the
// home screen's so the view reads the student record again after every change.
Column {
    id: root
    objectName: "practiceScoreColumns"
    property int revision: 0
    readonly property var view: revision >= 0 ? PracticeScoreState.columns() : ({})
    readonly property var values: view.values || ["0.00", "0.00", "0.00"]

    width: parent ? parent.width : 0

    component Total: Text {
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.bold: true
        color: SystemColors.label
    }

    Component {
        id: second
        Total { objectName: "practice-score-category-1"; text: root.values[0] }
    }
    Component {
        id: third
        Total { objectName: "practice-score-category-2"; text: root.values[1] }
    }
    Component {
        id: fourth
        Total { objectName: "practice-score-category-3"; text: root.values[2] }
    }

    MultipleColumns {
        width: parent.width
        labels: ["二课记点", "三课记点", "四课记点"]
        values: [second, third, fourth]
        actions: [
            function() { PracticeScoreState.openCategory(1) },
            function() { PracticeScoreState.openCategory(2) },
            function() { PracticeScoreState.openCategory(3) }
        ]
    }
    Text {
        objectName: "practice-passed-status"
        visible: text.length > 0
        width: parent.width
        topPadding: 10
        horizontalAlignment: Text.AlignHCenter
        text: root.view.passedLine || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: SystemColors.secondaryLabel
    }
}
