import QtQuick
import Miravet

// Gallery: the kit's alert asking whether to complete a task together with its open steps.
Item {
    id: gallery
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground; Text { x: 24; y: 24; text: "页面内容"; color: SystemColors.label; font.pixelSize: 22 } }
    }
    Component {
        id: alertComponent
        KitAlertPopup {}
    }
    Timer {
        interval: 1
        running: true
        onTriggered: alertComponent.createObject(gallery, {
            title: "还有子待办没完成",
            message: "这个待办还有 2 个子待办未完成，确定要一起完成吗？",
            actions: ["取消", "全部完成"],
            defaultAction: 1 }).open()
    }
}
