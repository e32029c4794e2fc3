import QtQuick
import QtQuick.Dialogs
import Miravet

// The desktop's file dialog of the AI compose sheet: picture files, several at once. Answers the
// chosen files' addresses, or nothing when cancelled.
Item {
    id: root
    property ModalRequest request: null

    function open() {
        dialog.open()
    }
    function dismiss() {
        dialog.close()
        if (request)
            request.complete()
    }

    FileDialog {
        id: dialog
        objectName: "aiImageFileDialog"
        title: "选择图片"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.PNG *.JPG *.JPEG *.GIF *.WEBP *.BMP *.HEIC)"]
        onAccepted: {
            if (root.request)
                root.request.complete(selectedFiles.map(url => url.toString()))
        }
        onRejected: {
            if (root.request)
                root.request.complete()
        }
    }
}
