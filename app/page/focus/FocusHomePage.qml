import QtQuick
import QtQuick.Layouts
import Miravet

// The focus tab: the big circle that starts a run, today's total, the card of a run that was
// left unfinished, what the next run is for, and the way to the records. The logic lives in
// FocusHomeController; the texts are computed again whenever the tab is shown.
Rectangle {
    id: tab
    objectName: "focusHomePage"
    readonly property string title: "专注"
    readonly property alias controller: home
    readonly property color cardColor: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"
    // Set by the desktop home while the tab has not been shown yet: the controller is built and
    // opened, the circle and cards wait.
    property bool deferBody: false

    color: SystemColors.systemBackground

    FocusHomeController { id: home }
    Component.onCompleted: home.open()
    onVisibleChanged: if (visible) home.refresh()

    // What the tab shows; while the tab waits in the background it is not built (see TabBody).
    TabBody {
        anchors.fill: parent
        deferred: tab.deferBody
        sourceComponent: Item {
            VelkaroHeader {
                id: header
                width: parent.width
                title: "专注"
                backShown: false
            }

            Flickable {
                objectName: "focusHomeList"
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentHeight: column.implicitHeight + 40
                clip: true

                ColumnLayout {
                    id: column
                    x: 20
                    y: 16
                    width: parent.width - 40
                    spacing: 14

                    Rectangle {
                        objectName: "startCircle"
                        Layout.alignment: Qt.AlignHCenter
                        width: 180; height: 180; radius: 90
                        gradient: Gradient {
                            GradientStop { position: 0; color: "#FF699A" }
                            GradientStop { position: 1; color: "#FF8FB3" }
                        }
                        Column {
                            anchors.centerIn: parent
                            spacing: 6
                            KitIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 40; name: "clock"; color: "#FFFFFF" }
                            Text { text: "开始专注"; color: "#FFFFFF"; font.pixelSize: 20; font.weight: Font.DemiBold }
                        }
                        MouseArea { anchors.fill: parent; onClicked: home.start() }
                    }
                    Text {
                        objectName: "todayLine"
                        Layout.alignment: Qt.AlignHCenter
                        text: home.todayLine
                        color: SystemColors.secondaryLabel
                        font.pixelSize: 15
                    }

                    Rectangle {
                        objectName: "suspendedCard"
                        visible: home.hasSuspended
                        Layout.fillWidth: true
                        implicitHeight: suspendedColumn.implicitHeight + 28
                        radius: 14
                        color: tab.cardColor
                        Column {
                            id: suspendedColumn
                            x: 14; y: 14
                            width: parent.width - 28
                            spacing: 8
                            Text { text: "⏸ 有一次专注还没结束"; color: "#FF9F0A"; font.pixelSize: 16; font.weight: Font.DemiBold }
                            Text {
                                objectName: "suspendedHint"
                                width: parent.width
                                text: home.suspendedHint
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: SystemColors.label
                                font.pixelSize: 14
                            }
                            Text {
                                visible: home.notice !== ""
                                width: parent.width
                                text: home.notice
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: SystemColors.secondaryLabel
                                font.pixelSize: 13
                            }
                            Row {
                                spacing: 12
                                FocusPageButton { objectName: "resumeButton"; width: 110; text: "继续"; color: "#FF699A"; onClicked: home.resumeSuspended() }
                                FocusPageButton { width: 110; text: "结束并结算"; color: "#8E8E93"; onClicked: home.finishSuspended() }
                            }
                        }
                    }

                    Text { text: "专注对象"; color: SystemColors.secondaryLabel; font.pixelSize: 13 }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: targetColumn.implicitHeight + 28
                        radius: 14
                        color: tab.cardColor
                        Column {
                            id: targetColumn
                            x: 14; y: 14
                            width: parent.width - 28
                            spacing: 8
                            Row {
                                width: parent.width
                                Text {
                                    objectName: "targetLabel"
                                    width: parent.width - 30
                                    text: home.targetLabel
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: SystemColors.label
                                    font.pixelSize: 17
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    objectName: "clearTargetButton"
                                    visible: home.hasTarget
                                    text: "✕"
                                    color: SystemColors.secondaryLabel
                                    font.pixelSize: 17
                                    MouseArea { anchors.fill: parent; onClicked: home.clearTarget() }
                                }
                            }
                            Text { text: home.targetHint; color: SystemColors.secondaryLabel; font.pixelSize: 13 }
                            Row {
                                spacing: 12
                                FocusPageButton { objectName: "pickTaskButton"; width: 110; text: "选择待办"; color: "#FF699A"; onClicked: home.pickTask() }
                                FocusPageButton { objectName: "nameProjectButton"; width: 110; text: "命名项目"; color: "#0A84FF"; onClicked: home.nameProject() }
                            }
                        }
                    }

                    Text { text: "记录"; color: SystemColors.secondaryLabel; font.pixelSize: 13 }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 60
                        radius: 14
                        color: tab.cardColor
                        Column {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            Text { text: "专注记录"; color: SystemColors.label; font.pixelSize: 16 }
                            Text { text: home.recordSubtitle; color: SystemColors.secondaryLabel; font.pixelSize: 13 }
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: "›"
                            color: SystemColors.tertiaryLabel
                            font.pixelSize: 22
                        }
                        MouseArea {
                            objectName: "recordsRow"
                            anchors.fill: parent
                            onClicked: home.openRecords()
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: home.footnote
                        color: SystemColors.secondaryLabel
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
