import QtQuick
import Miravet

// The picture view of a course's picture: black, with a black bar (back, the name, "完成"), the
// picture fitted whole and zoomed between 1 and 6 times by the wheel or a pinch (touch screen or
// touchpad), dragged to pan, and the hint "捏合放大 · 拖动查看" near the bottom. A picture that
// cannot be decoded shows "这张图打不开了". `source` is the checked file's URL.
Rectangle {
    id: page
    objectName: "courseImagePreview"
    property string displayName
    property url source
    property bool fullscreenDialog: true
    readonly property bool failed: picture.status === Image.Error || page.source.toString().length === 0
    readonly property alias zoom: viewer.zoom
    readonly property real minZoom: 1
    readonly property real maxZoom: 6

    color: "#000000"

    function close() {
        if (Navigator.currentItem() === page)
            LeaveDoor.back()
    }

    Rectangle {
        id: bar
        objectName: "previewBar"
        width: parent.width
        height: 52
        y: DesignKit.topSafeInset
        color: "#000000"
        z: 1

        Item {
            objectName: "previewBack"
            x: 4
            width: 44
            height: parent.height
            KitIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: "chevron_back"
                color: "#FFFFFF"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: page.close()
            }
        }
        Text {
            objectName: "previewTitle"
            anchors.centerIn: parent
            width: parent.width - 2 * 72
            horizontalAlignment: Text.AlignHCenter
            text: page.displayName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
            color: "#FFFFFF"
        }
        Text {
            objectName: "previewDone"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "完成"
            font.pixelSize: 16
            color: "#FFFFFF"
            MouseArea {
                anchors.fill: parent
                anchors.margins: -10
                onClicked: page.close()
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
        contentWidth: width * zoom
        contentHeight: height * zoom
        boundsBehavior: Flickable.StopAtBounds

        // Zooms around `centre` (a point of the viewer), clamped to [1, 6].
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
            objectName: "previewImage"
            width: viewer.contentWidth
            height: viewer.contentHeight
            source: page.source
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            smooth: true
            mipmap: true
        }
        PinchArea {
            width: viewer.contentWidth
            height: viewer.contentHeight
            property real startZoom: 1
            onPinchStarted: startZoom = viewer.zoom
            onPinchUpdated: (pinch) => viewer.zoomTo(startZoom * pinch.scale,
                                                     Qt.point(pinch.center.x - viewer.contentX,
                                                              pinch.center.y - viewer.contentY))
            MouseArea {
                objectName: "previewWheel"
                anchors.fill: parent
                onWheel: (wheel) => {
                    const steps = wheel.angleDelta.y / 120
                    const centre = Qt.point(wheel.x - viewer.contentX, wheel.y - viewer.contentY)
                    viewer.zoomTo(viewer.zoom * Math.pow(1.2, steps), centre)
                }
            }
        }
    }

    Text {
        objectName: "previewFailure"
        anchors.centerIn: parent
        visible: page.failed
        text: "这张图打不开了"
        font.pixelSize: 16
        color: "#FFFFFF"
    }

    Text {
        objectName: "previewHint"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12 + DesignKit.bottomSafeInset
        text: "捏合放大 · 拖动查看"
        font.pixelSize: 12
        color: SystemColors.systemGrey
    }
}
