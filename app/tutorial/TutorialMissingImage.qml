import QtQuick
import Miravet

// Stands in for a picture that cannot be read: a full-width rounded grey box with a photo icon,
// "这张图还没放进来" and the asset path below it.
Rectangle {
    id: box
    property string path

    objectName: "tutorialMissingImage"
    implicitHeight: content.implicitHeight + 40
    height: implicitHeight
    radius: 12
    color: SystemColors.tertiaryFill

    Column {
        id: content
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 8
        KitIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            name: "photo"
            color: SystemColors.secondaryLabel
        }
        Text {
            objectName: "missingImageText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "这张图还没放进来"
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: SystemColors.secondaryLabel
        }
        Text {
            objectName: "missingImagePath"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: box.path
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: 11
            color: SystemColors.tertiaryLabel
        }
    }
}
