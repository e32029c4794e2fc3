import QtQuick
import Miravet

// Gallery: the kit alert with a cancelling and a destructive action, over a page.
Rectangle {
    id: page
    color: SystemColors.systemBackground
    KitAlertPopup {
        id: alert
        parent: page
        title: "删除 3 条待办"
        message: "这些待办连同它们的子待办、附件都会被删除，且无法恢复。"
        actions: ["取消", "删除"]
        destructiveActions: [1]
    }
    Timer {
        interval: 1
        running: true
        onTriggered: alert.open()
    }
}
