import QtQuick
import Miravet

// The sort sheet: one row per sort field, the current one tinted and semibold, each with an up
// and a down arrow that set the field and the direction on the controller at once. It stays
// open until a tap outside.
SheetPopup {
    id: popup
    // The task controller (its view state).
    property QtObject controller: null

    contentItem: TaskSheetShell {
        objectName: "sortSheet"
        transform: Translate { y: popup.slide }

        Item { width: 1; height: 14 }
        Repeater {
            model: TaskSheetKit.sortOrder
            delegate: Item {
                id: row
                objectName: "sortRow_" + modelData
                readonly property string field: modelData
                readonly property bool current: popup.controller !== null && popup.controller.sortField === modelData
                readonly property bool ascending: popup.controller !== null && popup.controller.sortAscending
                width: parent.width
                height: 56
                Rectangle {
                    objectName: "sortRowTint"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.topMargin: 3
                    anchors.bottomMargin: 3
                    radius: 12
                    visible: row.current
                    color: Qt.rgba(SystemColors.systemBlue.r, SystemColors.systemBlue.g, SystemColors.systemBlue.b, 0.10)
                }
                Text {
                    x: 28
                    anchors.verticalCenter: parent.verticalCenter
                    text: TaskSheetKit.sortLabel(modelData)
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: row.current ? Font.DemiBold : Font.Normal
                    color: SystemColors.label
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater {
                        model: [{ icon: "arrow_up", ascending: true, name: "up" }, { icon: "arrow_down", ascending: false, name: "down" }]
                        delegate: Item {
                            objectName: "sort_" + row.field + "_" + modelData.name
                            readonly property bool highlighted: row.current && row.ascending === modelData.ascending
                            width: 44
                            height: 44
                            KitIcon {
                                anchors.centerIn: parent
                                width: 22
                                height: 22
                                name: modelData.icon
                                weight: 2
                                color: parent.highlighted ? SystemColors.systemBlue : SystemColors.tertiaryLabel
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    popup.controller.sortField = row.field
                                    popup.controller.sortAscending = modelData.ascending
                                }
                            }
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 14 }
    }
}
