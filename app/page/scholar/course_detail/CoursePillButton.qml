import QtQuick
import Miravet

// The light-blue pill of the course sections: an icon and a label in the system blue on the
// system blue at 12 % opacity. Disabled, it takes no taps.
Rectangle {
    id: pill
    property string icon
    property string text
    signal clicked()

    implicitWidth: content.implicitWidth + 28
    implicitHeight: 36
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(SystemColors.systemBlue.r, SystemColors.systemBlue.g, SystemColors.systemBlue.b, 0.12)
    opacity: enabled ? 1 : 0.6

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: pill.icon
            color: SystemColors.systemBlue
        }
        Text {
            objectName: "pillLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: SystemColors.systemBlue
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: pill.enabled
        onClicked: pill.clicked()
    }
}
