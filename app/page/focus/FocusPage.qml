import QtQuick
import QtQuick.Layouts
import Miravet

// The running focus page: the ring with the countdown of the current segment, the run's
// figures, pause / continue, skip rest, and the ways out. The logic lives in
// FocusPageController; the entry points set it up and open it, and pop the page when it asks.
Rectangle {
    id: page
    objectName: "focusPage"
    readonly property alias controller: run

    color: SystemColors.systemBackground
    focus: true
    // Its way out (asking about the run) is its controller's, which every way of leaving the page
    // runs through the leave door: Escape, the back arrow, the rail, the window's close.

    FocusPageController { id: run }

    // The page was removed: by its own way out, or from outside without it.
    Component.onDestruction: run.dispose()

    VelkaroHeader {
        id: header
        width: parent.width
        title: "专注"
        trailing: Component {
            Text {
                objectName: "finishButton"
                text: "结束"
                color: AppAccent.primary
                font.pixelSize: 17
                verticalAlignment: Text.AlignVCenter
                height: 48
                MouseArea { anchors.fill: parent; onClicked: run.finish() }
            }
        }
    }

    Flickable {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: column
            x: 20
            y: 12
            width: parent.width - 40
            spacing: 14

            Rectangle {
                objectName: "staleNotice"
                visible: run.staleNotice !== ""
                Layout.fillWidth: true
                implicitHeight: staleText.implicitHeight + 20
                radius: 10
                color: Qt.rgba(1, 0.62, 0.04, 0.15)
                border.color: "#FF9F0A"
                Text {
                    id: staleText
                    x: 10; y: 10
                    width: parent.width - 20
                    text: run.staleNotice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#C76A00"
                    font.pixelSize: 14
                }
            }

            FocusRing {
                Layout.alignment: Qt.AlignHCenter
                width: 240
                height: 240
                progress: run.progress
                color: run.phaseColor
                Column {
                    anchors.centerIn: parent
                    spacing: 4
                    // Tabular figures: every digit in a cell of one width, so the clock
                    // does not shift as it counts.
                    Row {
                        id: clock
                        objectName: "clockText"
                        readonly property string text: run.clockText
                        anchors.horizontalCenter: parent.horizontalCenter
                        Repeater {
                            model: clock.text.split("")
                            delegate: Text {
                                width: modelData === ":" ? 16 : 30
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData
                                color: SystemColors.label
                                font.pixelSize: 48
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    Text {
                        objectName: "phaseText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: run.phaseText
                        color: run.phaseColor
                        font.pixelSize: 16
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: run.roundLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: SystemColors.label
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "attributionLine"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: run.attributionLine
                textFormat: Text.PlainText
                color: SystemColors.secondaryLabel
                font.pixelSize: 13
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: run.phaseHint
                color: run.phaseColor
                font.pixelSize: 14
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: [["已专注", run.focusedText], ["已休息", run.restedText], ["完成", run.roundsText]]
                    Rectangle {
                        required property var modelData
                        Layout.fillWidth: true
                        implicitHeight: 64
                        radius: 12
                        color: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"
                        Column {
                            anchors.centerIn: parent
                            spacing: 4
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData[1]
                                color: SystemColors.label
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData[0]
                                color: SystemColors.secondaryLabel
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: run.paramsLine
                color: SystemColors.secondaryLabel
                font.pixelSize: 13
            }
            Text {
                visible: run.paused
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "已暂停，不计时。现在可以直接返回：去改待办、回消息都行，这次专注不会结束，回来在专注页点继续接着做。"
                color: "#FF9F0A"
                font.pixelSize: 13
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                FocusPageButton {
                    objectName: "pauseButton"
                    Layout.fillWidth: true
                    text: run.paused ? "继续" : "暂停"
                    color: run.phaseColor
                    onClicked: run.togglePause()
                }
                FocusPageButton {
                    objectName: "secondButton"
                    Layout.fillWidth: true
                    text: run.resting ? "跳过休息" : "再来一轮"
                    color: run.resting ? "#34C759" : "#0A84FF"
                    onClicked: run.resting ? run.skipRest() : run.oneMoreRound()
                }
            }
        }
    }
}
