import QtQuick
import Miravet

// One refresh of the readable report: outcome icon and title in the severity colour, origin
// and local start time, the description, metric chips, the three flags of an executed
// refresh, and on demand its modules, key timeline and findings.
RoundRectangleCard {
    id: card
    property var report: ({})
    property DiagnosticLogController controller: null

    readonly property bool open: controller !== null && controller.openReports.indexOf(report.refreshId) >= 0
    readonly property color severityColor: DiagnosticColors.severityColor(report.severity)

    objectName: "report-" + (report.refreshId || "")
    feedback: false
    padding: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: report.accessibleName || ""

    Column {
        id: column
        spacing: 10

        Row {
            width: parent.width
            spacing: 10
            DiagnosticGlyph {
                y: 2
                size: 22
                kind: DiagnosticColors.severityIcon(card.report.severity)
                color: card.severityColor
            }
            Column {
                width: parent.width - 32
                spacing: 2
                Text {
                    objectName: "reportTitle"
                    width: parent.width
                    text: card.report.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: card.severityColor
                }
                Text {
                    width: parent.width
                    text: card.report.subtitle || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
            }
        }
        Text {
            objectName: "reportDescription"
            width: parent.width
            visible: text.length > 0
            text: card.report.description || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: SystemColors.label
        }
        Flow {
            objectName: "reportMetrics"
            width: parent.width
            spacing: 8
            Repeater {
                model: card.report.metrics || []
                delegate: Rectangle {
                    width: metricText.implicitWidth + 20
                    height: metricText.implicitHeight + 8
                    radius: height / 2
                    color: SystemColors.tertiaryFill
                    Text {
                        id: metricText
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: SystemColors.label
                    }
                }
            }
        }
        Flow {
            objectName: "reportFlags"
            width: parent.width
            visible: card.report.executed === true
            spacing: 16
            Repeater {
                model: card.report.executed ? (card.report.flags || []) : []
                delegate: Row {
                    spacing: 5
                    DiagnosticGlyph {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 15
                        kind: modelData.on ? "success" : "minus"
                        color: modelData.on ? SystemColors.systemGreen : SystemColors.systemGrey
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: SystemColors.secondaryLabel
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: toggle.implicitHeight
            DiagnosticTextButton {
                id: toggle
                objectName: "toggle-report-" + (card.report.refreshId || "")
                anchors.right: parent.right
                text: card.open ? "收起详情" : "查看详情"
                onClicked: card.controller.toggleReport(card.report.refreshId)
            }
        }
        Loader {
            width: parent.width
            active: card.open
            visible: active
            sourceComponent: details
        }

        Component {
            id: details
            Column {
                spacing: 10
                Rectangle {
                    width: parent.width
                    height: 1
                    color: SystemColors.separator
                }
                Text {
                    visible: (card.report.modules || []).length > 0
                    text: "模块状态"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: SystemColors.label
                }
                Repeater {
                    model: card.report.modules || []
                    delegate: DiagnosticModuleCard {
                        width: parent.width
                        module: modelData
                    }
                }
                Text {
                    text: "关键时间线"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: SystemColors.label
                }
                Text {
                    visible: (card.report.timeline || []).length === 0
                    text: "没有可展示的关键事件。"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
                Repeater {
                    model: card.report.timeline || []
                    delegate: DiagnosticTimelineRow {
                        width: parent.width
                        event: modelData
                    }
                }
                Text {
                    text: "发现的问题"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: SystemColors.label
                }
                Text {
                    visible: (card.report.issues || []).length === 0
                    text: "未发现需要说明的问题。"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
                Repeater {
                    model: card.report.issues || []
                    delegate: DiagnosticIssueCard {
                        width: parent.width
                        issue: modelData
                        controller: card.controller
                    }
                }
            }
        }
    }
}
