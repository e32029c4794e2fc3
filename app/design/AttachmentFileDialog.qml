import QtQuick
import QtQuick.Dialogs
import Miravet

// The desktop's file dialog for task attachments: any number of files of any type, opened in
// `folder` (the home folder, then the folder of the last pick). Answers the chosen files'
// addresses, or nothing when cancelled.
Item {
    id: root
    property ModalRequest request: null
    property url folder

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
        objectName: "attachmentFileDialog"
        title: "添加附件"
        fileMode: FileDialog.OpenFiles
        currentFolder: root.folder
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
