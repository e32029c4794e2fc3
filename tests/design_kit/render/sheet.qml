import QtQuick
import Miravet

// Gallery: the option sheet with a subtitle, details, a coloured label and the tick.
Item {
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground; Text { x: 24; y: 24; text: "页面内容"; color: SystemColors.label; font.pixelSize: 22 } }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: ModalKit.showBriselSheet([
            { label: "不提醒", value: 0 },
            { label: "提前 5 分钟", detail: "默认", value: 5 },
            { label: "提前 10 分钟", value: 10 },
            { label: "提前 15 分钟", value: 15 },
            { label: "<i>删除提醒</i>", color: SystemColors.systemRed, value: -1 },
        ], "提前提醒", { current: 15, subtitle: "在开始前提醒你" })
    }
}
