import QtQuick
import QtQuick.Controls
import Miravet

// While the desktop's own file picker is open: a sheet over the window that says where the
// picking happens and keeps the keys from the screen behind. "取消" or Escape closes it, and the
// desktop's picker with it. Answers the chosen files' addresses the picker gave, or null.
SheetPopup {
    id: popup
    objectName: "portalFilePicker"
    property string title

    maxWidth: 520
    onOpened: cancel.forceActiveFocus(Qt.OtherFocusReason)

    contentItem: BriselSheetShell {
        title: popup.title
        transform: Translate { y: popup.slide }

        Text {
            objectName: "portalNote"
            x: 20
            width: parent.width - 40
            text: "请在桌面弹出的文件选择窗口里选择文件，选好后会回到这里。"
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: SystemColors.secondaryLabel
        }
        Item { width: 1; height: 16 }
        BriselSheetCancel {
            id: cancel
            objectName: "portalCancel"
            onTapped: popup.dismiss()
        }
        Item { width: 1; height: 12 }
    }
}
