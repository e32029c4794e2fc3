import QtQuick
import Miravet

// Gallery: the image preview page.
Item {
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: ModalKit.showImagePreview("风景照片_一个很长很长很长很长很长很长很长很长很长的文件名.jpg",
                                                         Qt.resolvedUrl("photo_sample.jpg"))
    }
}
