import QtQuick
import Miravet

// The full-screen preview of an image attachment, pushed as a full-screen dialog: a black page
// with a black top bar (a white cross that closes the page, the file's display name, a white
// share button) and the image centred in a viewer that zooms between 0.5 and 5 times and pans.
// An image that cannot be read shows a yellow warning triangle above "图片无法打开".
Rectangle {
    id: page
    property string displayName
    property string filePath
    property bool fullscreenDialog: true
    readonly property bool failed: picture.status === Image.Error
                                   || (picture.status === Image.Null && filePath.length > 0)
                                   || filePath.length === 0

    color: "#000000"

    Rectangle {
        id: bar
        objectName: "previewBar"
        width: parent.width
        height: 52
        y: DesignKit.topSafeInset
        color: "#000000"
        z: 1

        Item {
            id: closeButton
            objectName: "previewClose"
            x: 4
            width: 48
            height: parent.height
            KitIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: "xmark"
                color: "#FFFFFF"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: LeaveDoor.back()
            }
        }
        Text {
            objectName: "previewTitle"
            anchors.centerIn: parent
            width: parent.width - 2 * 64
            horizontalAlignment: Text.AlignHCenter
            text: page.displayName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "#FFFFFF"
        }
        Item {
            objectName: "previewShare"
            anchors.right: parent.right
            anchors.rightMargin: 4
            width: 48
            height: parent.height
            KitIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: "share"
                color: "#FFFFFF"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: ShareSheet.shareFile(page.filePath, page.displayName)
            }
        }
    }

    Flickable {
        id: viewer
        objectName: "previewViewer"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: DesignKit.bottomSafeInset
        width: parent.width
        clip: true
        visible: !page.failed
        property real zoom: 1
        readonly property real minZoom: 0.5
        readonly property real maxZoom: 5
        contentWidth: Math.max(width, width * zoom)
        contentHeight: Math.max(height, height * zoom)
        boundsBehavior: Flickable.StopAtBounds

        function zoomTo(value, centre) {
            const next = Math.max(minZoom, Math.min(maxZoom, value))
            const ratio = next / zoom
            const cx = contentX + centre.x, cy = contentY + centre.y
            zoom = next
            contentX = Math.max(0, Math.min(contentWidth - width, cx * ratio - centre.x))
            contentY = Math.max(0, Math.min(contentHeight - height, cy * ratio - centre.y))
        }

        Image {
            id: picture
            objectName: "previewImage"
            width: viewer.width * viewer.zoom
            height: viewer.height * viewer.zoom
            x: (viewer.contentWidth - width) / 2
            y: (viewer.contentHeight - height) / 2
            source: DesignKit.fileUrl(page.filePath)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            smooth: true
            mipmap: true
        }
        PinchArea {
            anchors.fill: parent
            property real startZoom: 1
            onPinchStarted: startZoom = viewer.zoom
            onPinchUpdated: (pinch) => viewer.zoomTo(startZoom * pinch.scale, pinch.center)
            MouseArea {
                anchors.fill: parent
                onWheel: (wheel) => {
                    const steps = wheel.angleDelta.y / 120
                    const centre = Qt.point(wheel.x - viewer.contentX, wheel.y - viewer.contentY)
                    viewer.zoomTo(viewer.zoom * Math.pow(1.15, steps), centre)
                }
                onDoubleClicked: viewer.zoomTo(viewer.zoom > 1 ? 1 : 2, Qt.point(width / 2, height / 2))
            }
        }
    }

    Column {
        objectName: "previewFailure"
        anchors.centerIn: parent
        visible: page.failed
        spacing: 12
        KitIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
            name: "warning_triangle"
            color: "#FFCC00"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "图片无法打开"
            font.pixelSize: 16
            color: "#FFFFFF"
        }
    }
}
