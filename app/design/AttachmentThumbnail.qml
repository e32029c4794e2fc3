import QtQuick
import Miravet

// The 36 × 36 thumbnail of an image attachment, with rounded corners, cropped to cover the
// square and decoded at 108 px wide. A file that is not an image (by its extension) gives an
// empty, zero-sized item, and the caller shows its own icon; an image that cannot be decoded
// shows a neutral box with a small photo icon.
Item {
    id: thumbnail
    property string path
    readonly property bool isImage: DesignKit.isImageFile(path)
    readonly property bool decoded: isImage && picture.status === RoundedImage.Ready

    implicitWidth: isImage ? 36 : 0
    implicitHeight: isImage ? 36 : 0
    visible: isImage

    RoundedImage {
        id: picture
        objectName: "thumbnailImage"
        anchors.fill: parent
        radius: 8
        fillMode: RoundedImage.Cover
        decodeWidth: 108
        source: thumbnail.isImage ? thumbnail.path : ""
        visible: thumbnail.decoded
    }
    Rectangle {
        objectName: "thumbnailPlaceholder"
        anchors.fill: parent
        radius: 8
        visible: thumbnail.isImage && !thumbnail.decoded
        color: SystemColors.tertiaryFill
        KitIcon {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: "photo"
            color: SystemColors.secondaryLabel
        }
    }
}
