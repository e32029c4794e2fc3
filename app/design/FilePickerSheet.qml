import QtQuick
import QtQuick.Controls
import Miravet

// The kit's file picker, a sheet used by every place that picks files when the desktop offers no
// picker of its own: the folder shown (its path on the line at the top, "上一级" to its parent),
// its folders and files in one list (folders first, by name; hidden ones and files of other
// types left out), and "取消" and "打开". What cannot be picked is listed greyed with why; a
// folder that cannot be read says so.
//
// The mouse: a click on a folder opens it (a second click of a double click does nothing more);
// a click on a file marks it or takes its mark away (with one file asked for, the mark moves);
// a double click on a file picks the files marked and that one. The keyboard: the list is one
// Tab stop, moved with the arrows, Page Up/Down, Home and End; Return opens a folder or picks
// the files marked and the current one; Space marks a file or takes its mark away; Backspace
// goes to the parent folder; Escape closes the picker alone. Answers the picked files' paths,
// in the order they were marked, or null when closed without a pick.
SheetPopup {
    id: popup
    objectName: "filePicker"
    property string title: "选择文件"
    property bool multiple: true
    property var extensions: []
    property string startFolder
    // The paths of the files marked, in the order they were marked.
    property var marked: []
    // When a folder was last opened: the second click of a double click that opened it lands
    // on whatever row slid under the pointer, and is no click of its own.
    property double openedAt: 0

    function isMarked(path) {
        return marked.indexOf(path) >= 0
    }
    function toggle(path) {
        const at = marked.indexOf(path)
        if (at >= 0) {
            const next = marked.slice()
            next.splice(at, 1)
            marked = next
        } else {
            marked = multiple ? marked.concat([path]) : [path]
        }
    }
    // Picks the marked files and `path` (a file), unless nothing is marked nor given; with one
    // file asked for, `path` wins over the mark.
    function pick(path) {
        let chosen = marked.slice()
        if (path !== undefined)
            chosen = !multiple ? [path] : chosen.indexOf(path) < 0 ? chosen.concat([path]) : chosen
        if (chosen.length > 0)
            finish(chosen)
    }
    function openFolder(path) {
        folders.open(path)
        openedAt = Date.now()
        list.currentIndex = 0
    }
    function goUp() {
        if (folders.canGoUp) {
            folders.goUp()
            openedAt = Date.now()
            list.currentIndex = 0
        }
    }
    function justOpened() {
        return Date.now() - openedAt < Qt.styleHints.mouseDoubleClickInterval
    }
    // The row's answer to Return or a click.
    function activate(index) {
        if (index < 0 || index >= folders.count)
            return
        const entry = folders.get(index)
        if (!entry.usable)
            return
        if (entry.isDir)
            openFolder(entry.path)
        else
            pick(entry.path)
    }

    maxWidth: 640
    onOpened: list.forceActiveFocus(Qt.OtherFocusReason)
    Component.onCompleted: {
        folders.extensions = extensions
        folders.open(startFolder)
    }

    FolderListing {
        id: folders
    }

    contentItem: BriselSheetShell {
        title: popup.title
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
                enabled: folders.canGoUp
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
                text: folders.folder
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
                case Qt.Key_Space: {
                    const entry = folders.get(currentIndex)
                    if (entry.usable && !entry.isDir)
                        popup.toggle(entry.path)
                    break
                }
                case Qt.Key_Backspace: popup.goUp(); break
                default: return
                }
                event.accepted = true
            }

            delegate: Rectangle {
                id: row
                required property int index
                required property string fileName
                required property string filePath
                required property bool fileIsDir
                required property string sizeText
                required property bool usable
                required property string note
                readonly property bool current: ListView.isCurrentItem && list.activeFocus
                readonly property bool chosen: popup.isMarked(filePath)
                objectName: "pickerRow_" + fileName
                width: list.width
                height: 44
                color: current ? AppAccent.soft(0.14) : "transparent"
                opacity: usable ? 1 : 0.5
                KitIcon {
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    name: row.fileIsDir ? "folder" : "doc_text"
                    color: row.fileIsDir ? SystemColors.systemBlue : SystemColors.secondaryLabel
                }
                Column {
                    x: 52
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - 120
                    Text {
                        width: parent.width
                        text: row.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 15
                        color: SystemColors.label
                    }
                    Text {
                        objectName: "pickerNote"
                        width: parent.width
                        visible: row.note !== ""
                        text: row.note
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: SystemColors.secondaryLabel
                    }
                }
                Text {
                    anchors.right: mark.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !row.fileIsDir
                    text: row.sizeText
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
                    visible: (row.fileIsDir && row.usable) || row.chosen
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
                        if (popup.justOpened())
                            return
                        list.currentIndex = row.index
                        if (!row.usable)
                            return
                        if (row.fileIsDir)
                            popup.openFolder(row.filePath)
                        else
                            popup.toggle(row.filePath)
                    }
                    onDoubleTapped: if (row.usable && !row.fileIsDir && !popup.justOpened()) popup.pick(row.filePath)
                }
            }

            Text {
                objectName: "pickerEmpty"
                anchors.centerIn: parent
                visible: folders.count === 0
                text: folders.trouble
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
                label: popup.multiple && popup.marked.length > 1 ? "打开 " + popup.marked.length + " 个文件" : "打开"
                enabled: popup.marked.length > 0
                opacity: enabled ? 1 : 0.4
                onTapped: popup.pick()
            }
        }
        Item { width: 1; height: 12 }
    }
}
