import QtQuick
import QtQuick.Controls
import Miravet

// Shown instead of the program when its data cannot be opened at start (most often because the
// program already runs and holds its data). The reason is technical text: shown as plain text.
Rectangle {
    id: page
    objectName: "storeUnavailable"

    property string reason

    implicitWidth: 440
    implicitHeight: 200
    color: "#FFFFFF"

    Column {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Text {
            text: "Miravet 无法打开数据"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: "#000000"
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "可能已有一个 Miravet 正在运行，或者文档文件夹暂时无法读写。请关闭其它 Miravet 窗口后再打开。"
            font.pixelSize: 14
            color: "#3C3C43"
        }
        Text {
            objectName: "storeUnavailableReason"
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            textFormat: Text.PlainText
            text: page.reason
            font.pixelSize: 12
            color: "#8E8E93"
        }
        Button {
            text: "关闭"
            onClicked: Qt.quit()
        }
    }
}
