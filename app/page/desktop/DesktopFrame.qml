import QtQuick
import QtQuick.Layouts
import Miravet

// The one frame around the root navigator: the rail on the left, the content on the right
// (top-centre, at most min(920, (w − 208) × 0.72) wide), and a drop target for files over the
// whole window. Starts the home hooks with itself and the update check after its first frame.
Item {
    id: frame

    // The navigator this frame wraps.
    default property Item child
    readonly property alias contentArea: contentArea
    readonly property alias contentHost: contentHost
    readonly property alias frameState: frameState

    onChildChanged: {
        if (child) {
            child.parent = contentHost
            child.anchors.fill = contentHost
        }
    }

    DesktopFrameState {
        id: frameState
        window: frame.Window.window
    }
    Component.onCompleted: frameState.start()
    Component.onDestruction: frameState.dispose()

    DropArea {
        id: dropArea
        anchors.fill: parent
        enabled: true
        onEntered: (drag) => { frameState.dragEntered(); drag.accept(Qt.CopyAction) }
        onExited: frameState.dragExited()
        onDropped: (drop) => { frameState.dropped(drop.urls); drop.accept(Qt.CopyAction) }
    }

    Rectangle {
        anchors.fill: parent
        color: SystemColors.systemBackground

        RowLayout {
            anchors.fill: parent
            spacing: 0

            DesktopNavRail {
                Layout.fillHeight: true
                Layout.preferredWidth: 208
                selectedIndex: DesktopNav.index
                onSelect: function (index) { DesktopNav.switchTo(index) }
            }

            Item {
                id: contentArea
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                Item {
                    id: contentHost
                    objectName: "contentHost"
                    width: Math.min(contentArea.width, frameState.contentMaxWidth(frame.width))
                    height: contentArea.height
                    anchors.top: parent.top
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }

    // The drop hint: over everything, ignoring the pointer, while files are dragged over.
    Item {
        objectName: "dropOverlay"
        anchors.fill: parent
        visible: frameState.dragging
        enabled: false

        Rectangle {
            anchors.fill: parent
            color: AppAccent.soft(0.08)
        }

        // A soft shadow drawn as rings of fading colour (shader effects draw nothing on the
        // software scene graph).
        Repeater {
            model: 6
            Rectangle {
                required property int index
                anchors.centerIn: card
                anchors.verticalCenterOffset: 4
                width: card.width + 2 * (index + 1)
                height: card.height + 2 * (index + 1)
                radius: card.radius + index + 1
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.05 - index * 0.007)
            }
        }

        Rectangle {
            id: card
            anchors.centerIn: parent
            width: cardColumn.implicitWidth + 56
            height: cardColumn.implicitHeight + 44
            radius: 14
            color: SystemColors.secondarySystemBackground

            Column {
                id: cardColumn
                anchors.centerIn: parent
                spacing: 8
                KitIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "doc_down"
                    weight: 1.8
                    color: AppAccent.primary
                    width: 30
                    height: 30
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "松手就加进 Miravet"
                    color: SystemColors.label
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "文件会作为附件，图片还能交给 AI 识别"
                    color: SystemColors.secondaryLabel
                    font.pixelSize: 12
                }
            }
        }
    }
}
