import QtQuick
import Miravet

// The settings tab until the settings page is built: the two ways into the diagnostics
// screens. The account row opens the connectivity panel on a long press or a right click; the
// row "测试日志" opens the diagnostics page.
Rectangle {
    id: page
    property string title: "设置"

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground
    readonly property color cardColor: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 20
            width: parent.width - 32
            spacing: 6

            Text {
                text: page.title
                textFormat: Text.PlainText
                font.pixelSize: 28
                font.weight: Font.Bold
                color: SystemColors.label
                bottomPadding: 10
            }

            SectionHeader { width: parent.width; text: "教务" }
            Rectangle {
                width: parent.width
                height: accountRow.height
                radius: 12
                color: page.cardColor
                Item {
                    id: accountRow
                    objectName: "settings-account-row"
                    width: parent.width
                    height: 60
                    Accessible.role: Accessible.Button
                    Accessible.name: "教务账号"
                    Column {
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            text: "教务账号"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: SystemColors.label
                        }
                        Text {
                            text: "长按可查看各接口是否连通"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: SystemColors.secondaryLabel
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onPressAndHold: (mouse) => {
                            if (mouse.button === Qt.LeftButton)
                                DiagnosticScreens.showConnectivityPanel(accountRow)
                        }
                        onClicked: (mouse) => {
                            if (mouse.button === Qt.RightButton)
                                DiagnosticScreens.showConnectivityPanel(accountRow)
                        }
                    }
                }
            }

            Item { width: 1; height: 14 }
            SectionHeader { width: parent.width; text: "诊断与测试" }
            Rectangle {
                width: parent.width
                height: logRow.height
                radius: 12
                color: page.cardColor
                Item {
                    id: logRow
                    objectName: "settings-diagnostic-log-row"
                    width: parent.width
                    height: 60
                    Accessible.role: Accessible.Button
                    Accessible.name: "测试日志"
                    Column {
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            text: "测试日志"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: SystemColors.label
                        }
                        Text {
                            text: "查看、复制或导出脱敏 TXT"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: SystemColors.secondaryLabel
                        }
                    }
                    BackChervonRow {
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: DiagnosticScreens.openDiagnosticLog()
                    }
                }
            }
        }
    }
}
