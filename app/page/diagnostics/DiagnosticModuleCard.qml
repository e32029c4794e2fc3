import QtQuick
import Miravet

// One module of a refresh report: its name in bold with the state at the end of the line in
// the state's colour, the reason, the detail, and small facts (duration, re-login, retry,
// cache time).
Rectangle {
    id: card
    property var module: ({})

    objectName: "module-" + (module.name || "")
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: SystemColors.tertiaryFill

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 4

        Item {
            width: parent.width
            height: Math.max(nameText.implicitHeight, stateText.implicitHeight)
            Text {
                id: nameText
                width: parent.width - stateText.implicitWidth - 12
                text: card.module.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.Bold
                color: SystemColors.label
            }
            Text {
                id: stateText
                objectName: "moduleState"
                anchors.right: parent.right
                text: card.module.stateLabel || ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: DiagnosticColors.stateColor(card.module.state)
            }
        }
        Text {
            width: parent.width
            text: card.module.reason || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: SystemColors.label
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: card.module.detail || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: SystemColors.secondaryLabel
        }
        Flow {
            objectName: "moduleFacts"
            width: parent.width
            spacing: 6
            topPadding: 2
            Repeater {
                model: card.module.facts || []
                delegate: Rectangle {
                    width: factText.implicitWidth + 12
                    height: factText.implicitHeight + 4
                    radius: 6
                    color: SystemColors.secondaryFill
                    Text {
                        id: factText
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: SystemColors.secondaryLabel
                    }
                }
            }
        }
    }
}
