import QtQuick
import QtQuick.Controls
import Miravet

// The option sheet: the title, the subtitle, one row per option in a scrollable list (ticked
// when its value equals the current one), and "取消". A row answers with its index (the modal
// kit turns it into the option's value); "取消" and the backdrop answer null.
SheetPopup {
    id: popup
    property string title
    property string subtitle
    // {label, detail, color, selected} per option.
    property var options: []

    contentItem: BriselSheetShell {
        title: popup.title
        subtitle: popup.subtitle
        transform: Translate { y: popup.slide }

        Flickable {
            objectName: "sheetList"
            width: parent.width
            height: Math.min(contentHeight, popup.host ? popup.host.height * 0.6 : 480)
            contentWidth: width
            contentHeight: rows.implicitHeight
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: rows
                width: parent.width
                Repeater {
                    model: popup.options
                    delegate: BriselSheetRow {
                        objectName: "sheetRow" + index
                        width: rows.width
                        label: modelData.label || ""
                        detail: modelData.detail || ""
                        selected: !!modelData.selected
                        labelColor: modelData.color !== undefined ? modelData.color : null
                        onTapped: popup.finish(index)
                    }
                }
            }
        }
        Item { width: 1; height: 12 }
        BriselSheetCancel {
            objectName: "sheetCancel"
            onTapped: popup.dismiss()
        }
        Item { width: 1; height: 12 }
    }
}
