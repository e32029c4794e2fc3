import QtQuick
import Miravet

// Gallery: the image preview of a file that cannot be read.
Item {
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: ModalKit.showImagePreview("已删除.png", "/nowhere/已删除.png")
    }
}
