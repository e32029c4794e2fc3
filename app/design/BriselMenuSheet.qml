import QtQuick
import QtQuick.Controls
import Miravet

// The pop-up menu as a bottom sheet: the menu card (header, then one row per item) above a
// card with the single row "取消", 16 px above the bottom safe inset. A row answers with its
// index after the sheet has closed; "取消" and the backdrop answer null.
SheetPopup {
    id: popup
    property var rows: []
    property string title
    property string message
    readonly property bool hasHeader: title.length > 0 || message.length > 0

    maxWidth: 560

    contentItem: Item {
        implicitHeight: column.implicitHeight + 16 + DesignKit.bottomSafeInset
        transform: Translate { y: popup.slide }

        Column {
            id: column
            x: 8
            width: parent.width - 16
            spacing: 8

            Rectangle {
                objectName: "menuCard"
                visible: popup.hasHeader || popup.rows.length > 0
                width: parent.width
                height: menuColumn.implicitHeight
                radius: 14
                color: SystemColors.sheetBackground
                clip: true

                Column {
                    id: menuColumn
                    width: parent.width

                    Item {
                        objectName: "menuHeader"
                        visible: popup.hasHeader
                        width: parent.width
                        height: visible ? headerTexts.implicitHeight + 28 : 0
                        Column {
                            id: headerTexts
                            anchors.centerIn: parent
                            width: parent.width - 40
                            spacing: 4
                            Text {
                                visible: popup.title.length > 0
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: popup.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: SystemColors.label
                            }
                            Text {
                                visible: popup.message.length > 0
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: popup.message
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: SystemColors.secondaryLabel
                            }
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: SystemColors.separator
                        }
                    }
                    Repeater {
                        model: popup.rows
                        delegate: BriselMenuRow {
                            objectName: "menuRow" + index
                            width: menuColumn.width
                            label: modelData.label || ""
                            icon: modelData.icon || ""
                            destructive: !!modelData.destructive
                            separatorAbove: index > 0
                            onTapped: popup.finish(index)
                        }
                    }
                }
            }
            Rectangle {
                objectName: "menuCancel"
                width: parent.width
                height: 56
                radius: 14
                color: SystemColors.sheetBackground
                Text {
                    anchors.centerIn: parent
                    text: "取消"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: SystemColors.label
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: popup.dismiss()
                }
            }
        }
    }
}
