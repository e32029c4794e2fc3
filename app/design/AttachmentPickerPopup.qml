import QtQuick
import QtQuick.Controls
import Qt.labs.folderlistmodel
import Miravet

// The file picker of "添加附件", a sheet of the kit: the folder shown, with "上一级" to its parent,
// its folders and files in one list (folders first, by name; hidden ones left out), and "取消" and
// "打开". Any number of files of any type, from one folder or several, can be picked.
//
// The mouse: a click on a folder opens it; a click on a file marks it or takes its mark away; a
// double click on a file picks the files marked and that one. The keyboard: the list is one Tab
// stop, moved with the arrows, Page Up/Down, Home and End; Return opens a folder or picks the
// files marked and the current one; Space marks a file or takes its mark away; Backspace goes
// to the parent folder; Escape closes the picker alone. Answers the picked files' addresses, in
// the order they were marked, or null when closed without a pick.
SheetPopup {
    id: popup
    objectName: "attachmentPicker"
    property url folder
    // The addresses of the files marked, in the order they were marked.
    property var marked: []

    function isMarked(url) {
        return marked.indexOf(String(url)) >= 0
    }
    function toggle(url) {
        const address = String(url)
        const at = marked.indexOf(address)
        const next = marked.slice()
        if (at >= 0)
            next.splice(at, 1)
        else
            next.push(address)
        marked = next
    }
    // Picks the marked files and `url` (a file), unless nothing is marked nor given.
    function pick(url) {
        const chosen = marked.slice()
        if (url !== undefined && chosen.indexOf(String(url)) < 0)
            chosen.push(String(url))
        if (chosen.length > 0)
            finish(chosen)
    }
    function openFolder(url) {
        folders.folder = url
        list.currentIndex = 0
    }
    function goUp() {
        if (canGoUp)
            openFolder(folders.parentFolder)
    }
    // The row's answer to Return or a click.
    function activate(index) {
        if (index < 0 || index >= folders.count)
            return
        const url = folders.get(index, "fileUrl")
        if (folders.get(index, "fileIsDir"))
            openFolder(url)
        else
            pick(url)
    }
    readonly property bool canGoUp: String(folders.parentFolder) !== "" && String(folders.parentFolder) !== String(folders.folder)

    maxWidth: 640
    onOpened: list.forceActiveFocus(Qt.OtherFocusReason)

    FolderListModel {
        id: folders
        folder: popup.folder
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        sortCaseSensitive: false
    }

    contentItem: BriselSheetShell {
        title: "添加附件"
        transform: Translate { y: popup.slide }

        Item {
            width: parent.width
            height: 40
            Rectangle {
                id: upButton
                objectName: "pickerUp"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: upRow.implicitWidth + 20
                height: 32
                radius: 16
                enabled: popup.canGoUp
                opacity: enabled ? 1 : 0.4
                color: SystemColors.secondaryFill
                Row {
                    id: upRow
                    anchors.centerIn: parent
                    spacing: 4
                    KitIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        name: "arrow_up"
                        color: SystemColors.label
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "上一级"
                        font.pixelSize: 14
                        color: SystemColors.label
                    }
                }
                TapHandler { onTapped: popup.goUp() }
            }
            Text {
                objectName: "pickerFolder"
                anchors.left: upButton.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: folders.folder.toString().startsWith("file://") ? decodeURIComponent(folders.folder.toString().substring(7))
                                                                       : folders.folder.toString()
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
        }

        ListView {
            id: list
            objectName: "pickerList"
            width: parent.width
            height: popup.host ? Math.max(120, Math.min(360, popup.host.height - 280)) : 360
            clip: true
            model: folders
            activeFocusOnTab: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            currentIndex: 0
            ScrollBar.vertical: ScrollBar {}

            Keys.onPressed: event => {
                if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier))
                    return
                const page = Math.max(1, Math.floor(height / 44) - 1)
                switch (event.key) {
                case Qt.Key_PageUp: currentIndex = Math.max(0, currentIndex - page); break
                case Qt.Key_PageDown: currentIndex = Math.min(count - 1, currentIndex + page); break
                case Qt.Key_Home: currentIndex = 0; break
                case Qt.Key_End: currentIndex = count - 1; break
                case Qt.Key_Return:
                case Qt.Key_Enter: popup.activate(currentIndex); break
                case Qt.Key_Space:
                    if (currentIndex >= 0 && !folders.get(currentIndex, "fileIsDir"))
                        popup.toggle(folders.get(currentIndex, "fileUrl"))
                    break
                case Qt.Key_Backspace: popup.goUp(); break
                default: return
                }
                event.accepted = true
            }

            delegate: Rectangle {
                id: row
                required property int index
                required property string fileName
                required property url fileUrl
                required property bool fileIsDir
                required property var fileSize
                readonly property bool current: ListView.isCurrentItem && list.activeFocus
                readonly property bool chosen: popup.isMarked(fileUrl)
                objectName: "pickerRow_" + fileName
                width: list.width
                height: 44
                color: current ? AppAccent.soft(0.14) : "transparent"
                KitIcon {
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    name: row.fileIsDir ? "folder" : "doc_text"
                    color: row.fileIsDir ? SystemColors.systemBlue : SystemColors.secondaryLabel
                }
                Text {
                    x: 52
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - 120
                    text: row.fileName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 15
                    color: SystemColors.label
                }
                Text {
                    anchors.right: mark.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !row.fileIsDir
                    text: DesignKit.fileSizeText(row.fileSize)
                    font.pixelSize: 12
                    color: SystemColors.secondaryLabel
                }
                KitIcon {
                    id: mark
                    objectName: "pickerMark"
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    visible: row.fileIsDir || row.chosen
                    name: row.fileIsDir ? "chevron_forward" : "checkmark"
                    color: row.fileIsDir ? SystemColors.tertiaryLabel : AppAccent.primary
                }
                Rectangle {
                    x: 52
                    anchors.bottom: parent.bottom
                    width: parent.width - x
                    height: 0.5
                    color: SystemColors.separator
                }
                TapHandler {
                    onTapped: {
                        list.currentIndex = row.index
                        if (row.fileIsDir)
                            popup.openFolder(row.fileUrl)
                        else
                            popup.toggle(row.fileUrl)
                    }
                    onDoubleTapped: if (!row.fileIsDir) popup.pick(row.fileUrl)
                }
            }

            Text {
                objectName: "pickerEmpty"
                anchors.centerIn: parent
                visible: folders.status === FolderListModel.Ready && folders.count === 0
                text: "这个文件夹是空的"
                font.pixelSize: 14
                color: SystemColors.secondaryLabel
            }
        }

        Item { width: 1; height: 8 }
        Row {
            width: parent.width
            BriselSheetSecondary {
                objectName: "pickerCancel"
                width: parent.width / 2
                label: "取消"
                onTapped: popup.dismiss()
            }
            BriselSheetPrimary {
                objectName: "pickerOpen"
                width: parent.width / 2
                label: popup.marked.length > 1 ? "打开 " + popup.marked.length + " 个文件" : "打开"
                enabled: popup.marked.length > 0
                opacity: enabled ? 1 : 0.4
                onTapped: popup.pick()
            }
        }
        Item { width: 1; height: 12 }
    }
}
