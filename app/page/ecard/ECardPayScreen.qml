import QtQuick
import Miravet

// The campus-card payment page "付款码", the route "/ecardpaypage": the payment code as a QR code
// on a white square (or as text when it is too long for one), the code below it and a button
// for a fresh one. A tap on the square also asks for a fresh code, keeping the old one on screen
// until it arrives. Its state and requests live in ECardPayPage.
Rectangle {
    id: page
    objectName: "ecardPayPage"
    readonly property alias state_: payState

    color: SystemColors.pageBackground(false)

    ECardPayPage {
        id: payState
    }
    Component.onCompleted: payState.start()
    Component.onDestruction: payState.close()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height - topMargin, column.implicitHeight)
        boundsBehavior: Flickable.DragAndOvershootBounds

        // Free space above and below in the ratio 4 to 6.
        Item {
            width: flick.width
            height: flick.contentHeight

            Column {
                id: column
                width: parent.width
                y: Math.max(0, (parent.height - implicitHeight) * 0.4)

                Item {
                    objectName: "codeArea"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 200
                    height: payState.loading ? spinner.height : 200

                    ActivitySpinner {
                        id: spinner
                        objectName: "codeSpinner"
                        anchors.centerIn: parent
                        width: 2 * radius + 8
                        height: width
                        radius: 10
                        visible: payState.loading
                        color: SystemColors.secondaryLabel
                        NumberAnimation on phase {
                            from: 0
                            to: 1
                            duration: 1000
                            loops: Animation.Infinite
                            running: spinner.visible
                        }
                    }

                    Rectangle {
                        objectName: "codeSquare"
                        anchors.fill: parent
                        visible: !payState.loading
                        color: "white"
                        radius: 10

                        QrCode {
                            objectName: "qrCode"
                            anchors.fill: parent
                            visible: payState.showsQrCode
                            text: payState.showsQrCode ? payState.code : ""
                            margin: 10
                            background: "transparent"
                        }
                        Text {
                            objectName: "codeText"
                            anchors.fill: parent
                            anchors.margins: 10
                            visible: !payState.showsQrCode
                            text: payState.code
                            textFormat: Text.PlainText
                            color: "black"
                            font.pixelSize: 15
                            wrapMode: Text.WrapAnywhere
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        TapHandler {
                            enabled: !payState.loading
                            onTapped: payState.tapCode()
                        }
                    }
                }

                Item { width: 1; height: 20 }

                Text {
                    objectName: "statusLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, column.width - 32)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WrapAnywhere
                    textFormat: Text.PlainText
                    text: payState.loading ? "加载中..."
                                           : "付款码：" + (payState.code.length > 0 ? payState.code : "加载失败")
                    color: SystemColors.label
                    font.pixelSize: 15
                }

                Item { width: 1; height: 30; visible: !payState.loading }

                Rectangle {
                    id: refreshButton
                    objectName: "refreshButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !payState.loading
                    width: buttonRow.implicitWidth + 40
                    height: 40
                    radius: 20
                    color: buttonTap.pressed ? Qt.darker(SystemColors.systemBlue, 1.15) : SystemColors.systemBlue

                    Row {
                        id: buttonRow
                        anchors.centerIn: parent
                        spacing: 8
                        KitIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            name: "refresh"
                            color: "white"
                            weight: 2
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "刷新二维码"
                            color: "white"
                            font.pixelSize: 16
                            font.weight: Font.Medium
                        }
                    }
                    TapHandler {
                        id: buttonTap
                        onTapped: payState.refresh()
                    }
                }
            }
        }
    }

    VelkaroSliverTextHeader {
        flickable: flick
        title: "付款码"
    }
}
