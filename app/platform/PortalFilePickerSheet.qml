import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Miravet

// While the desktop's own file picker (the portal's, through Qt's file dialog) is open: a sheet
// over the window that says where the picking happens and keeps the keys from the screen behind;
// "取消" or Escape closes the desktop's picker too. Answers the chosen files' addresses, or null.
SheetPopup {
    id: popup
    objectName: "portalFilePicker"
    property string title
    property bool multiple: false
    property var nameFilters: []
    property url startFolder

    maxWidth: 520
    onOpened: {
        dialog.open()
        cancel.forceActiveFocus(Qt.OtherFocusReason)
    }
    onAboutToHide: if (dialog.visible) dialog.close()

    FileDialog {
        id: dialog
        objectName: "portalFileDialog"
        title: popup.title
        fileMode: popup.multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
        nameFilters: popup.nameFilters.length > 0 ? popup.nameFilters : []
        currentFolder: popup.startFolder
        onAccepted: popup.finish(popup.multiple ? selectedFiles.map(url => url.toString()) : [selectedFile.toString()])
        onRejected: if (popup.opened) popup.dismiss()
    }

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
