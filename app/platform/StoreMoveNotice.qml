import QtQuick
import QtQuick.Controls
import Miravet

// The small window of a slow start: the data an earlier build kept in the Documents folder is
// being moved to the program's data folder (gigabytes of attachments between two disks take a
// while). It stays until the move is done; then the program's window opens by itself.
Rectangle {
    objectName: "storeMoveNotice"

    implicitWidth: 420
    implicitHeight: 140
    color: SystemColors.systemBackground

    BusyIndicator {
        id: spinner
        x: 24
        y: 26
        width: 32
        height: 32
        running: true
        palette.dark: SystemColors.secondaryLabel
    }

    Column {
        anchors.left: spinner.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 24
        y: 24
        spacing: 8

        Text {
            objectName: "storeMoveNoticeTitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: "正在移动 Miravet 的数据"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: SystemColors.label
        }
        Text {
            objectName: "storeMoveNoticeText"
            width: parent.width
            wrapMode: Text.Wrap
            text: "数据正从文稿文件夹移到程序数据文件夹，文件多时需要一些时间。移完后 Miravet 会自动打开。"
            font.pixelSize: 13
            lineHeight: 1.2
            color: SystemColors.secondaryLabel
        }
    }
}
