import QtQuick
import Miravet

// One entry of the emergency phone book: its name, the subtitle (detail and number) and a phone
// icon in the accent colour. A tap dials the number.
Item {
    id: tile
    property string name
    property string subtitle
    property bool emphasized: false
    signal tapped()

    width: parent ? parent.width : 360
    implicitHeight: Math.max(56, texts.implicitHeight + 20)

    Rectangle {
        anchors.fill: parent
        color: tap.pressed ? SystemColors.tertiaryFill : "transparent"
    }
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: icon.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            objectName: "tileTitle"
            width: parent.width
            text: tile.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: SystemColors.label
            font.pixelSize: 16
            font.weight: tile.emphasized ? Font.DemiBold : Font.Normal
        }
        Text {
            objectName: "tileSubtitle"
            width: parent.width
            text: tile.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: SystemColors.secondaryLabel
            font.pixelSize: 13
        }
    }
    KitIcon {
        id: icon
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        name: "phone"
        color: AppAccent.primary
    }
    TapHandler {
        id: tap
        onTapped: tile.tapped()
    }
}
