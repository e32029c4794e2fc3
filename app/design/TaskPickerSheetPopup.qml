import QtQuick
import QtQuick.Controls
import Miravet

// A list of tasks to choose one from (the focus page's "选一条待办", the detail page's "选择现有
// 待办"): a sheet rising to `heightShare` of the window's height, the title with "取消" on the
// right, over the tasks separated by thin lines. A row answers with its index; "取消" and the
// backdrop answer null.
SheetPopup {
    id: popup
    property string title: "选一条待办"
    property real heightShare: 0.62
    // {title, detail} per task.
    property var rows: []

    implicitHeight: host ? host.height * heightShare : 480
    height: implicitHeight

    contentItem: Rectangle {
        objectName: "taskPicker"
        radius: 16
        color: SystemColors.sheetBackground
        transform: Translate { y: popup.slide }

        Item {
            id: bar
            width: parent.width
            height: 52
            Text {
                objectName: "pickerTitle"
                anchors.centerIn: parent
                text: popup.title
                color: SystemColors.label
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "pickerCancel"
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                text: "取消"
                color: AppAccent.primary
                font.pixelSize: 16
                TapHandler { onTapped: popup.dismiss() }
            }
        }
        ListView {
            objectName: "pickerList"
            anchors.top: bar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: DesignKit.bottomSafeInset
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: popup.rows
            delegate: Item {
                objectName: "pickerRow" + index
                width: ListView.view.width
                height: 62
                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        width: parent.width
                        text: modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: SystemColors.label
                        font.pixelSize: 16
                    }
                    Text {
                        visible: text !== ""
                        width: parent.width
                        text: modelData.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: SystemColors.secondaryLabel
                        font.pixelSize: 13
                    }
                }
                Rectangle {
                    visible: index > 0
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.right: parent.right
                    height: 1
                    color: SystemColors.separator
                }
                TapHandler { onTapped: popup.finish(index) }
            }
        }
    }
}
