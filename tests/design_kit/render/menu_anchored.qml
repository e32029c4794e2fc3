import QtQuick
import Miravet

// Gallery: the anchored menu at a right click near the bottom-right corner (clamped into the
// window) — compact rows, header, destructive row.
Item {
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle {
            color: SystemColors.systemBackground
            Text { x: 24; y: 24; text: "右键点击的位置：(860, 660)"; color: SystemColors.label; font.pixelSize: 16 }
        }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: {
            ModalKit.rememberRightClick(860, 660)
            ModalKit.showBriselMenu([
                { label: "打开课程", icon: "info_circle" },
                { label: "复制课程名称，名称很长时以省略号结尾", icon: "copy" },
                { label: "删除", icon: "trash", destructive: true },
            ], { title: "线性代数", message: "周三 3-4 节" })
        }
    }
}
