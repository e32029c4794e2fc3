import QtQuick
import Miravet

// Gallery: the pop-up menu as a bottom sheet, with a header and a destructive row.
Item {
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: ModalKit.showBriselMenu([
            { label: "编辑待办", icon: "pencil" },
            { label: "复制标题", icon: "copy" },
            { label: "分享附件", icon: "share" },
            { label: "删除", icon: "trash", destructive: true },
        ], { title: "期末复习计划", message: "选择要进行的操作" })
    }
}
