import QtQuick
import QtQuick.Controls
import QtQml.Models
import Miravet

// The diagnostics page "诊断与测试": the recent diagnostic log as a readable report (one card
// per refresh, the newest open) and as the raw text, with copy, export and clear. A two-segment
// switch and a horizontal swipe move between the two views. State and actions live in
// DiagnosticLogController; this file draws them and shows the controller's alerts.
Rectangle {
    id: page
    objectName: "diagnosticLogPage"
    // Handed on to the export.
    property string appVersion
    // The log to show; null reads the program's log service.
    property DiagnosticLogAccess access: null
    readonly property alias controller: logController
    // The alert on screen, or null.
    property var currentAlert: null

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground
    readonly property color cardColor: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"

    DiagnosticLogController {
        id: logController
        appVersion: page.appVersion
        access: page.access
        onAlertRequested: (request, title, content, actions) => page.openAlert(request, title, content, actions)
    }

    Component {
        id: alertComponent
        DiagnosticAlertDialog {}
    }

    function openAlert(request, title, content, actions) {
        const alert = alertComponent.createObject(page, { request: request, title: title, content: content,
                                                          actions: actions })
        if (!alert) {
            request.complete(null)
            return
        }
        currentAlert = alert
        alert.closed.connect(function() {
            if (page.currentAlert === alert)
                page.currentAlert = null
        })
        alert.open()
    }

    // From the switch: a new mode moves the pages with a short ease-out; the current one does
    // nothing.
    function chooseMode(index) {
        if (index === logController.mode)
            return
        logController.mode = index
        pages.animateTo(index)
    }

    Component.onCompleted: logController.start()

    VelkaroHeader {
        id: header
        width: parent.width
        title: "诊断与测试"
    }

    Rectangle {
        id: modeSwitch
        objectName: "diagnostic-mode-switch"
        anchors.top: header.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(360, page.width - 32)
        height: 32
        radius: 9
        color: SystemColors.tertiaryFill
        Accessible.role: Accessible.PageTabList
        Accessible.name: "诊断日志显示模式"

        Rectangle {
            x: 2 + logController.mode * (modeSwitch.width / 2)
            y: 2
            width: modeSwitch.width / 2 - 4
            height: modeSwitch.height - 4
            radius: 7
            color: SystemColors.dark ? "#636366" : "#FFFFFF"
            Behavior on x { NumberAnimation { duration: DesignKit.duration(220); easing.type: Easing.OutCubic } }
        }
        Row {
            anchors.fill: parent
            Repeater {
                model: ["易读报告", "原始日志"]
                delegate: Item {
                    objectName: "mode-segment-" + index
                    width: modeSwitch.width / 2
                    height: modeSwitch.height
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData
                    Accessible.selected: logController.mode === index
                    Text {
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: logController.mode === index ? Font.DemiBold : Font.Normal
                        color: SystemColors.label
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.chooseMode(index)
                    }
                }
            }
        }
    }

    ListView {
        id: pages
        objectName: "diagnostic-mode-pages"
        anchors.top: modeSwitch.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: Math.max(0, width * 2)
        clip: true
        model: ObjectModel {
            Flickable {
                id: readable
                objectName: "readable-report-page"
                width: pages.width
                height: pages.height
                contentWidth: width
                contentHeight: readableColumn.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                ActivitySpinner {
                    id: spinner
                    objectName: "readingSpinner"
                    anchors.centerIn: parent
                    width: 2 * radius + 8
                    height: width
                    radius: 12
                    visible: logController.loading
                    NumberAnimation on phase {
                        from: 0
                        to: 1
                        duration: 1000
                        loops: Animation.Infinite
                        running: spinner.visible && DesignKit.animationsEnabled
                    }
                }

                Column {
                    id: readableColumn
                    x: 16
                    width: readable.width - 32
                    spacing: 14
                    visible: !logController.loading

                    // The log could not be read: say why instead of spinning for ever.
                    RoundRectangleCard {
                        objectName: "read-error-card"
                        width: parent.width
                        visible: logController.readError.length > 0
                        feedback: false
                        padding: 20
                        Column {
                            spacing: 8
                            DiagnosticGlyph { size: 30; kind: "degraded"; color: SystemColors.systemOrange }
                            Text {
                                width: parent.width
                                text: "无法读取诊断日志"
                                textFormat: Text.PlainText
                                font.pixelSize: 17
                                font.weight: Font.Bold
                                color: SystemColors.label
                            }
                            Text {
                                objectName: "readErrorText"
                                width: parent.width
                                text: logController.readError
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAnywhere
                                font.pixelSize: 14
                                color: SystemColors.secondaryLabel
                            }
                            DiagnosticTextButton {
                                objectName: "retry-read"
                                text: "重新读取"
                                onClicked: logController.retryRead()
                            }
                        }
                    }

                    RoundRectangleCard {
                        objectName: "empty-report-card"
                        width: parent.width
                        visible: logController.readError.length === 0 && logController.reports.length === 0
                        feedback: false
                        padding: 24
                        Column {
                            spacing: 10
                            DiagnosticGlyph {
                                anchors.horizontalCenter: parent.horizontalCenter
                                size: 40
                                kind: "docSearch"
                                color: SystemColors.systemGrey
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: "暂无可读的刷新记录"
                                textFormat: Text.PlainText
                                font.pixelSize: 17
                                font.weight: Font.Bold
                                color: SystemColors.label
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: "执行一次刷新后，这里会显示刷新结果、模块状态和关键时间线。"
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 14
                                color: SystemColors.secondaryLabel
                            }
                        }
                    }

                    RoundRectangleCard {
                        objectName: "unparsed-notice"
                        width: parent.width
                        visible: logController.reports.length > 0 && logController.unparsedLineCount > 0
                        feedback: false
                        Row {
                            spacing: 8
                            DiagnosticGlyph { size: 18; kind: "info"; color: SystemColors.systemBlue }
                            Text {
                                width: parent.width - 26
                                text: "有 " + logController.unparsedLineCount + " 行日志无法解析，已安全跳过。"
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 14
                                color: SystemColors.label
                            }
                        }
                    }

                    RoundRectangleCard {
                        objectName: "coordination-timeline"
                        width: parent.width
                        visible: logController.reports.length > 0 && logController.timeline.length > 0
                        feedback: false
                        padding: 16
                        Column {
                            spacing: 8
                            Text {
                                text: "App 与后台协调"
                                textFormat: Text.PlainText
                                font.pixelSize: 17
                                font.weight: Font.Bold
                                color: SystemColors.label
                            }
                            Repeater {
                                model: logController.reports.length > 0 ? logController.timeline : []
                                delegate: DiagnosticTimelineRow { event: modelData }
                            }
                        }
                    }

                    Repeater {
                        model: logController.reports
                        delegate: DiagnosticReportCard {
                            width: readableColumn.width
                            report: modelData
                            controller: logController
                        }
                    }
                }
            }

            Flickable {
                id: raw
                objectName: "raw-log-page"
                width: pages.width
                height: pages.height
                contentWidth: width
                contentHeight: rawColumn.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Column {
                    id: rawColumn
                    x: 16
                    width: raw.width - 32
                    spacing: 6

                    SectionHeader {
                        width: parent.width
                        text: "完整原始日志"
                    }
                    Rectangle {
                        width: parent.width
                        height: rawRows.implicitHeight
                        radius: 12
                        color: page.cardColor
                        Column {
                            id: rawRows
                            width: parent.width
                            DiagnosticActionRow {
                                objectName: "copy-raw-log"
                                width: parent.width
                                title: "复制完整原始日志"
                                onActivated: logController.copyLog()
                            }
                            Rectangle { x: 16; width: parent.width - 16; height: 1; color: SystemColors.separator }
                            DiagnosticActionRow {
                                objectName: "export-raw-log"
                                width: parent.width
                                title: logController.exporting ? "正在导出…" : "导出并分享 TXT"
                                subtitle: "包含易读报告和完整原始日志"
                                enabled: !logController.exporting
                                onActivated: logController.exportLog()
                            }
                            Rectangle { x: 16; width: parent.width - 16; height: 1; color: SystemColors.separator }
                            DiagnosticActionRow {
                                objectName: "clear-raw-log"
                                width: parent.width
                                title: "清空测试日志"
                                titleColor: SystemColors.systemRed
                                onActivated: logController.clearLog()
                            }
                        }
                    }
                    SectionHeaderFooterText {
                        width: parent.width
                        leftPadding: 16
                        rightPadding: 16
                        text: "原始日志继续使用 UTC 时间并保留完整脱敏技术字段；最多保留 2000 行和最近 10 个导出文件。"
                    }
                    Item { width: 1; height: 10 }
                    Rectangle {
                        width: parent.width
                        height: rawText.implicitHeight + 24
                        radius: 12
                        color: page.cardColor
                        border.width: 1
                        border.color: SystemColors.separator
                        TextEdit {
                            id: rawText
                            objectName: "raw-log-text"
                            x: 12
                            y: 12
                            width: parent.width - 24
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.WrapAnywhere
                            font.family: "monospace"
                            font.pixelSize: 12
                            color: SystemColors.label
                            selectionColor: AppAccent.soft(0.35)
                            text: logController.loading ? "正在读取日志…"
                                  : logController.readError.length > 0 ? "无法读取日志：" + logController.readError
                                  : logController.logText.length === 0 ? "暂无诊断日志。执行一次刷新后再试。"
                                  : logController.logText
                        }
                    }
                }
            }
        }

        function animateTo(index) {
            slide.stop()
            if (!DesignKit.animationsEnabled) {
                positionViewAtIndex(index, ListView.Beginning)
                // Before the first layout there is nothing to move yet.
                Qt.callLater(realign)
                return
            }
            slide.to = index * width
            slide.start()
        }
        NumberAnimation {
            id: slide
            target: pages
            property: "contentX"
            duration: DesignKit.duration(220)
            easing.type: Easing.OutCubic
        }
        // A swipe sets the mode to the page it lands on, with no further animation.
        onMovementEnded: logController.mode = Math.round(contentX / Math.max(1, width))
        // Puts the page of the mode in view; after a new width once the pages have taken it too.
        function realign() {
            if (!moving && !slide.running)
                positionViewAtIndex(logController.mode, ListView.Beginning)
        }
        onContentWidthChanged: Qt.callLater(realign)
        onWidthChanged: {
            slide.stop()
            Qt.callLater(realign)
        }
    }
}
