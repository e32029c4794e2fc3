import QtQuick
import Miravet

// Gallery: the batch edit's bar with three tasks selected.
Rectangle {
    color: SystemColors.systemBackground
    Component.onCompleted: {
        TaskBatchBarKit.enter()
        TaskBatchBarKit.toggle("a")
        TaskBatchBarKit.toggle("b")
        TaskBatchBarKit.toggle("c")
    }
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
