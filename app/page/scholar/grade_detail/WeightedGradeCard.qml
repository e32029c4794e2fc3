import QtQuick
import QtQuick.Controls.Basic
import Miravet

// One grade of the weighted GPA page: the grade's lines and a slider that stops only at 0.8,
// 1.0 and 1.2. Each move stores the stop's exact weight through the page's controller.
Item {
    id: card
    property var grade: ({})
    property WeightedGpaController controller: null
    readonly property string gradeId: grade.id || ""
    readonly property int weightsRevision: controller ? controller.weightsRevision : 0
    readonly property real weight: weightFor(weightsRevision, gradeId)

    // Read again whenever a weight changes (the revision is the binding's dependency).
    function weightFor(revision, id) {
        return controller ? controller.getWeight(id) : 1.0
    }
    readonly property color teal: SystemColors.dark ? "#40C8E0" : "#30B0C7"

    implicitHeight: content.implicitHeight + 24

    BoxShadow {
        visible: !SystemColors.dark
        y: 2
        width: card.width
        height: card.height
        blur: 10
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: SystemColors.dark ? "#000000" : "#FFFFFF"
    }
    Column {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 6
        Row {
            width: parent.width
            spacing: 8
            Column {
                width: parent.width - score.width - 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "gradeName"
                    width: parent.width
                    text: card.grade.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    color: SystemColors.label
                }
                Text {
                    width: parent.width
                    text: card.grade.line || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: SystemColors.label
                    opacity: 0.5
                }
            }
            Text {
                id: score
                anchors.verticalCenter: parent.verticalCenter
                text: card.grade.score || ""
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: SystemColors.label
            }
        }
        Row {
            width: parent.width
            spacing: 8
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: "加权比例"
                font.pixelSize: 12
                color: SystemColors.label
                opacity: 0.5
            }
            Slider {
                id: slider
                objectName: "weightSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - label.width - weightText.width - 16
                height: 32
                from: 0
                to: 2
                stepSize: 1
                snapMode: Slider.SnapAlways
                value: card.controller ? card.controller.stopOf(card.weight) : 1
                onMoved: if (card.controller) card.controller.setWeightStop(card.gradeId, Math.round(value))
                background: Rectangle {
                    x: slider.leftPadding
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: slider.availableWidth
                    height: 4
                    radius: 2
                    color: SystemColors.secondaryFill
                    Rectangle {
                        width: slider.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: card.teal
                    }
                }
                handle: Rectangle {
                    x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: 22
                    height: 22
                    radius: 11
                    color: "#FFFFFF"
                    border.color: card.teal
                    border.width: 2
                }
            }
            Text {
                id: weightText
                objectName: "weightText"
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                horizontalAlignment: Text.AlignRight
                text: card.weight.toFixed(1)
                font.pixelSize: 12
                color: SystemColors.label
            }
        }
    }
}
