import QtQuick
import Miravet

// Gallery: the batch edit's bar with nothing selected yet (actions grey).
Rectangle {
    color: SystemColors.systemBackground
    Component.onCompleted: TaskBatchBarKit.enter()
    Component.onDestruction: TaskBatchBarKit.exit()
    Text {
        anchors.centerIn: parent
        text: "待办列表"
        color: SystemColors.secondaryLabel
        font.pixelSize: 20
    }
    TaskBatchBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
