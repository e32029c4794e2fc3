import QtQuick
import Miravet

// A sliding segmented control: the segments side by side on a grey track, the current one on
// a raised white (dark: grey) thumb that slides to the chosen segment. Choosing a segment emits
// `chosen` with its index; the owner sets `current`.
Rectangle {
    id: control
    property var labels: []
    property int current: 0
    signal chosen(int index)

    implicitWidth: labels.length * 64 + 4
    implicitHeight: 30
    radius: 8
    color: SystemColors.tertiaryFill

    Rectangle {
        objectName: "segmentThumb"
        y: 2
        height: parent.height - 4
        width: (parent.width - 4) / Math.max(1, control.labels.length)
        x: 2 + control.current * width
        radius: 7
        color: SystemColors.dark ? "#636366" : "#FFFFFF"
        Behavior on x {
            enabled: DesignKit.animationsEnabled
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }
    }
    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: control.labels
            delegate: Item {
                objectName: "segment" + index
                width: (control.width - 4) / Math.max(1, control.labels.length)
                height: parent.height
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Text {
                    anchors.centerIn: parent
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: index === control.current ? Font.DemiBold : Font.Normal
                    color: SystemColors.label
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: control.chosen(index)
                }
            }
        }
    }
}
