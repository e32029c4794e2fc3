import QtQuick
import Miravet

// A tutorial picture full screen, pushed as a full-screen dialog: a black page under a
// translucent black bar (a white back icon, "捏合放大 · 拖动查看", a white "完成", both closing the
// page). The picture is centred and fitted; pinching, or the mouse wheel on the desktop, zooms it
// between 0.8 and 6 times, and dragging moves it. A picture that cannot be read shows
// TutorialMissingImage.
Rectangle {
    id: page
    property string path
    property bool fullscreenDialog: true
    readonly property alias zoom: viewer.zoom
    readonly property real minZoom: 0.8
    readonly property real maxZoom: 6
    readonly property bool missing: path.length === 0 || picture.status === Image.Error
                                    || (picture.status === Image.Null && picture.source.toString().length === 0)

    objectName: "tutorialImageFullScreen"
    color: "#000000"

    // Zooms to `value` (kept within the bounds) around `centre`, a point of the viewer.
    function zoomTo(value, centre) { viewer.zoomTo(value, centre || Qt.point(viewer.width / 2, viewer.height / 2)) }

    Flickable {
        id: viewer
        objectName: "fullScreenViewer"
        anchors.fill: parent
        anchors.topMargin: bar.height
        clip: true
        visible: !page.missing
        property real zoom: 1
        contentWidth: Math.max(width, width * zoom)
        contentHeight: Math.max(height, height * zoom)
        boundsBehavior: Flickable.StopAtBounds

        function zoomTo(value, centre) {
            const next = Math.max(page.minZoom, Math.min(page.maxZoom, value))
            const ratio = next / zoom
            const cx = contentX + centre.x, cy = contentY + centre.y
            zoom = next
            contentX = Math.max(0, Math.min(contentWidth - width, cx * ratio - centre.x))
            contentY = Math.max(0, Math.min(contentHeight - height, cy * ratio - centre.y))
        }

        Image {
            id: picture
            objectName: "fullScreenPicture"
            width: viewer.width * viewer.zoom
            height: viewer.height * viewer.zoom
            x: (viewer.contentWidth - width) / 2
            y: (viewer.contentHeight - height) / 2
            source: page.path.length > 0 ? Tutorials.assetUrl(page.path) : ""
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
                objectName: "fullScreenWheel"
                anchors.fill: parent
                onWheel: (wheel) => {
                    const steps = wheel.angleDelta.y / 120
                    const centre = Qt.point(wheel.x - viewer.contentX, wheel.y - viewer.contentY)
                    viewer.zoomTo(viewer.zoom * Math.pow(1.15, steps), centre)
                }
            }
        }
    }

    TutorialMissingImage {
        objectName: "fullScreenMissing"
        visible: page.missing
        anchors.centerIn: parent
        width: parent.width - 40
        path: page.path
    }

    Rectangle {
        id: bar
        objectName: "fullScreenBar"
        width: parent.width
        height: DesignKit.topSafeInset + 44
        color: Qt.rgba(0, 0, 0, 0.55)

        Item {
            y: DesignKit.topSafeInset
            width: parent.width
            height: 44
            Item {
                objectName: "fullScreenBack"
                x: 4
                width: 44
                height: parent.height
                Accessible.role: Accessible.Button
                Accessible.name: "返回"
                KitIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: "chevron_back"
                    color: "#FFFFFF"
                    weight: 2.4
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: LeaveDoor.back()
                }
            }
            Text {
                objectName: "fullScreenTitle"
                anchors.centerIn: parent
                text: "捏合放大 · 拖动查看"
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: "#FFFFFF"
            }
            Text {
                objectName: "fullScreenDone"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "完成"
                textFormat: Text.PlainText
                font.pixelSize: 17
                color: "#FFFFFF"
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: LeaveDoor.back()
                }
            }
        }
    }
}
