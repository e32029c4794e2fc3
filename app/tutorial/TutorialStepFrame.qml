import QtQuick
import Miravet

// One step of a tutorial (buildTutorialStep's map in `step`), drawn in a scrolling, left-aligned
// column: the title when there is one (20 px, semibold), then what the step's kind shows:
//   text     each paragraph (15 px, line height 1.6)
//   tips     each tip beside a filled check-mark circle in the accent (14.5 px)
//   image    the paragraphs, each picture, then the caption (13 px, secondary, centred)
//   compare  two equal columns, the right one highlighted
//   action   the body (15 px) and a full-width accent button that hands the target on
// Every text of a step is shown as plain text.
Flickable {
    id: frame
    property var step: ({})
    signal target(int target)

    readonly property string kind: step && step.kind ? step.kind : ""
    readonly property var paragraphs: step && step.paragraphs ? step.paragraphs : []

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    onStepChanged: contentY = 0

    Column {
        id: column
        width: frame.width
        spacing: 14

        Text {
            objectName: "stepTitle"
            width: parent.width
            visible: text.length > 0
            text: frame.step && frame.step.title ? frame.step.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: SystemColors.label
        }

        // Paragraphs of text and image steps.
        Repeater {
            model: frame.kind === "text" || frame.kind === "image" ? frame.paragraphs : []
            delegate: Text {
                required property string modelData
                objectName: "stepParagraph"
                width: column.width
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                lineHeight: 1.6
                color: SystemColors.label
            }
        }

        Repeater {
            model: frame.kind === "tips" && frame.step.tips ? frame.step.tips : []
            delegate: Item {
                required property string modelData
                objectName: "stepTip"
                width: column.width
                height: Math.max(tipIcon.height, tipText.implicitHeight)
                KitIcon {
                    id: tipIcon
                    y: 1
                    width: 18
                    height: 18
                    name: "check_circle_fill"
                    color: AppAccent.primary
                }
                Text {
                    id: tipText
                    anchors.left: tipIcon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: 14.5 * 72 / 96  // 14.5 px on a 96 dpi screen
                    lineHeight: 1.3
                    color: SystemColors.label
                }
            }
        }

        Repeater {
            model: frame.kind === "image" && frame.step.images ? frame.step.images : []
            delegate: TutorialImage {
                required property string modelData
                width: column.width
                path: modelData
            }
        }
        Text {
            objectName: "stepCaption"
            width: parent.width
            visible: frame.kind === "image" && text.length > 0
            text: frame.kind === "image" && frame.step.caption ? frame.step.caption : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            color: SystemColors.secondaryLabel
        }

        Row {
            objectName: "stepCompare"
            visible: frame.kind === "compare"
            width: parent.width
            spacing: 12
            readonly property real columnWidth: (width - spacing) / 2
            height: Math.max(leftColumn.implicitHeight, rightColumn.implicitHeight)
            TutorialCompareColumn {
                id: leftColumn
                objectName: "compareLeft"
                width: parent.columnWidth
                height: parent.height
                title: frame.kind === "compare" ? frame.step.leftTitle : ""
                items: frame.kind === "compare" ? frame.step.leftItems : []
                highlighted: false
            }
            TutorialCompareColumn {
                id: rightColumn
                objectName: "compareRight"
                width: parent.columnWidth
                height: parent.height
                title: frame.kind === "compare" ? frame.step.rightTitle : ""
                items: frame.kind === "compare" ? frame.step.rightItems : []
                highlighted: true
            }
        }

        Text {
            objectName: "stepBody"
            width: parent.width
            visible: frame.kind === "action"
            text: frame.kind === "action" ? frame.step.body : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15
            lineHeight: 1.4
            color: SystemColors.label
        }
        Rectangle {
            objectName: "stepActionButton"
            visible: frame.kind === "action"
            width: parent.width
            height: 48
            radius: height / 2
            color: AppAccent.primary
            opacity: actionArea.pressed ? 0.8 : 1
            Accessible.role: Accessible.Button
            Accessible.name: actionLabel.text
            Text {
                id: actionLabel
                anchors.centerIn: parent
                text: frame.kind === "action" ? frame.step.buttonLabel : ""
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "#FFFFFF"
            }
            MouseArea {
                id: actionArea
                anchors.fill: parent
                onClicked: frame.target(frame.step.target)
            }
        }
    }
}
