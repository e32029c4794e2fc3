import QtQuick
import QtQuick.Dialogs
import Miravet

// The desktop's file dialog for the settings page's imports: one file, of the given types or of
// any. Answers the chosen file's address, or nothing when cancelled.
Item {
    id: root
    property ModalRequest request: null
    property var nameFilters: []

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
        objectName: "dataFileDialog"
        title: "选择文件"
        fileMode: FileDialog.OpenFile
        nameFilters: root.nameFilters.length > 0 ? root.nameFilters : ["所有文件 (*)"]
        onAccepted: {
            if (root.request)
                root.request.complete(selectedFile.toString())
        }
        onRejected: {
            if (root.request)
                root.request.complete()
        }
    }
}
