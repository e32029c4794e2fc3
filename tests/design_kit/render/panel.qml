import QtQuick
import Miravet

// Gallery: the info panel with notes, state rows, secondary pills and the primary pill.
Item {
    RootStackView {
        anchors.fill: parent
        initialItem: Rectangle { color: SystemColors.systemBackground }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: ModalKit.showBriselPanel("网络检查", [
            { note: "以下是本机到各服务的连接情况。若教务网不可达，请检查是否连接了校园网或 VPN。" },
            { label: "教务网", value: "可达", state: true },
            { label: "统一身份认证", value: "超时", state: false },
            { label: "上次检查", value: "今天 09:41" },
        ], {
            subtitle: "刚刚",
            secondaryActions: [{ label: "复制结果", action: () => {} }, { label: "重新检查", action: () => {} },
                               { label: "打开帮助", action: () => {} }],
            primaryLabel: "好",
            onPrimary: () => ModalKit.closeTop()
        })
    }
}
