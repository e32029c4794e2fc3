import QtQuick
import Miravet

// Gallery: the captcha dialog with a sample image.
Item {
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: {
            const request = new XMLHttpRequest()
            request.open("GET", Qt.resolvedUrl("captcha_sample.png"), false)
            request.responseType = "arraybuffer"
            request.send()
            ImageCodePortal.show(request.response, null)
        }
    }
}
