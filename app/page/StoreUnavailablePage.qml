import QtQuick
import QtQuick.Controls
import Miravet

// Shown instead of the program when its data cannot be opened at start: another running copy
// holds it, or the data folder's disk is full, read-only or closed to the program. The reason is
// the program's own sentence of what happened and what to do; the folder is shown as plain text.
Rectangle {
    id: page
    objectName: "storeUnavailable"

    property string reason
    property string folder

    implicitWidth: 440
    // As tall as its sentence needs, and never below the usual size.
    implicitHeight: Math.max(240, content.implicitHeight + 48)
    color: "#FFFFFF"

    Column {
        id: content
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
            objectName: "storeUnavailableReason"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.reason
            font.pixelSize: 14
            color: "#3C3C43"
        }
        Text {
            objectName: "storeUnavailableFolder"
            visible: page.folder.length > 0
            width: parent.width
            wrapMode: Text.WrapAnywhere
            elide: Text.ElideMiddle
            maximumLineCount: 2
            textFormat: Text.PlainText
            text: "数据文件夹：" + page.folder
            font.pixelSize: 12
            color: "#8E8E93"
        }
        Button {
            text: "关闭"
            onClicked: Qt.quit()
        }
    }
}
