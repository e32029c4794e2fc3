import QtQuick
import Miravet

// One finding of a refresh report: category, title and description, then on demand its
// technical details and its stack. Tinted red when the finding is an error.
Rectangle {
    id: card
    property var issue: ({})
    property DiagnosticLogController controller: null

    readonly property bool detailsOpen: controller !== null && controller.openIssues.indexOf(issue.id) >= 0
    readonly property bool stackOpen: controller !== null && controller.openStacks.indexOf(issue.id) >= 0
    readonly property bool hasStack: (issue.stack || "").length > 0

    objectName: "issue-" + (issue.id || "")
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: issue.tinted ? Qt.rgba(SystemColors.systemRed.r, SystemColors.systemRed.g, SystemColors.systemRed.b, 0.08)
                        : SystemColors.tertiaryFill

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 4

        Text {
            width: parent.width
            text: card.issue.category || ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: SystemColors.secondaryLabel
        }
        Text {
            width: parent.width
            text: card.issue.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15
            font.weight: Font.Bold
            color: SystemColors.label
        }
        Text {
            width: parent.width
            text: card.issue.description || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: SystemColors.label
        }
        DiagnosticTextButton {
            objectName: "toggle-issue-" + (card.issue.id || "")
            text: card.detailsOpen ? "收起技术详情" : "查看技术详情"
            onClicked: card.controller.toggleIssue(card.issue.id)
        }
        Column {
            objectName: "issueDetails"
            visible: card.detailsOpen
            width: parent.width
            spacing: 2
            Repeater {
                model: card.detailsOpen ? (card.issue.details || []) : []
                delegate: Text {
                    width: column.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.pixelSize: 12
                    color: SystemColors.secondaryLabel
                }
            }
        }
        DiagnosticTextButton {
            objectName: "toggle-stack-" + (card.issue.id || "")
            visible: card.detailsOpen && card.hasStack
            text: card.stackOpen ? "隐藏堆栈" : "显示堆栈"
            onClicked: card.controller.toggleStack(card.issue.id)
        }
        Text {
            objectName: "issueStack"
            visible: card.detailsOpen && card.hasStack && card.stackOpen
            width: parent.width
            text: visible ? card.issue.stack : ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: 11
            color: SystemColors.label
        }
    }
}
