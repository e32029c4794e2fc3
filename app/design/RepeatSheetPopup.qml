import QtQuick
import Miravet

// The repeat sheet: seven rows, each a circle and its text; the row of the current rule carries
// the filled check. A ready row answers its index; "自定义重复" (a chevron, never marked) asks the
// caller to open the custom sheet over this one (trigger 6) and leaves this sheet open.
SheetPopup {
    id: popup
    // {text, selected, custom} per row.
    property var rows: []

    contentItem: Rectangle {
        objectName: "repeatSheet"
        implicitHeight: column.implicitHeight + DesignKit.bottomSafeInset + 8
        color: SystemColors.systemBackground
        radius: 16
        transform: Translate { y: popup.slide }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: parent.color
        }
        Column {
            id: column
            width: parent.width
            topPadding: 8
            Repeater {
                model: popup.rows
                delegate: Item {
                    objectName: "repeatRow" + index
                    width: column.width
                    height: 54
                    Rectangle {
                        anchors.fill: parent
                        color: SystemColors.tertiaryFill
                        visible: rowArea.pressed
                    }
                    Item {
                        id: circle
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        height: 22
                        KitIcon {
                            objectName: "repeatCheck"
                            anchors.fill: parent
                            visible: modelData.selected
                            name: "check_circle_fill"
                            color: SystemColors.systemBlue
                        }
                        Rectangle {
                            visible: !modelData.selected
                            anchors.fill: parent
                            anchors.margins: 1.5
                            radius: width / 2
                            color: "transparent"
                            border.width: 1.5
                            border.color: SystemColors.tertiaryLabel
                        }
                    }
                    Text {
                        anchors.left: circle.right
                        anchors.leftMargin: 14
                        anchors.right: chevron.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.text
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        color: SystemColors.label
                    }
                    KitIcon {
                        id: chevron
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: modelData.custom ? 14 : 0
                        height: 14
                        visible: modelData.custom
                        name: "chevron_forward"
                        color: SystemColors.tertiaryLabel
                        weight: 2.2
                    }
                    Rectangle {
                        visible: index < popup.rows.length - 1
                        anchors.left: parent.left
                        anchors.leftMargin: 56
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 0.5
                        color: SystemColors.separator
                    }
                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        onClicked: {
                            if (modelData.custom) {
                                if (popup.request)
                                    popup.request.trigger(index)
                            } else {
                                popup.finish(index)
                            }
                        }
                    }
                }
            }
        }
    }
}
