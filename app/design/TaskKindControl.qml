import QtQuick
import Miravet

// The one kind control of the task screens: the four segments 活动, 截止, 提醒, 备忘 with a
// sliding thumb and, under them, the shown kind's hint line. A past copy shows on 活动. Choosing
// a segment reports its kind through kindPicked, unless it is the kind already shown; the
// control itself changes nothing.
Column {
    id: control
    // TaskType index of the task.
    property int kind: 0
    readonly property int shownKind: TaskSheetKit.shownKind(kind)
    readonly property int shownIndex: TaskSheetKit.kindOrder.indexOf(shownKind)
    signal kindPicked(int kind)

    function choose(k) {
        if (k !== shownKind)
            kindPicked(k)
    }

    width: parent ? parent.width : 360
    spacing: 6

    Rectangle {
        id: track
        width: parent.width
        height: 32
        radius: 9
        color: SystemColors.tertiaryFill

        Rectangle {
            id: thumb
            objectName: "kindThumb"
            visible: control.shownIndex >= 0
            y: 2
            width: (track.width - 4) / 4
            height: track.height - 4
            x: 2 + Math.max(0, control.shownIndex) * width
            radius: 7
            color: SystemColors.dark ? "#636366" : "white"
            border.width: SystemColors.dark ? 0 : 0.5
            border.color: Qt.rgba(0, 0, 0, 0.04)
            Behavior on x {
                enabled: DesignKit.animationsEnabled
                NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
            }
        }
        Row {
            anchors.fill: parent
            anchors.margins: 2
            Repeater {
                model: TaskSheetKit.kindOrder
                delegate: Item {
                    objectName: "kindSegment_" + modelData
                    width: (track.width - 4) / 4
                    height: track.height - 4
                    Text {
                        id: segmentLabel
                        anchors.centerIn: parent
                        topPadding: 4
                        bottomPadding: 4
                        text: TaskSheetKit.kindLabel(modelData)
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: modelData === control.shownKind ? Font.DemiBold : Font.Normal
                        color: SystemColors.label
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: control.choose(modelData)
                    }
                }
            }
        }
    }
    Text {
        objectName: "kindHint"
        width: parent.width
        text: TaskSheetKit.kindHint(control.shownKind)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: SystemColors.secondaryLabel
    }
}
