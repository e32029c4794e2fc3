import QtQuick
import QtQuick.Layouts
import Miravet

// The navigation rail: logo and title, the five tabs, and the drop hint at the bottom.
Rectangle {
    id: rail

    property int selectedIndex: 0
    // Called with the tapped entry's index (the frame passes DesktopNav.goAndPop).
    property var onSelect: function (index) {}

    width: 208
    implicitWidth: 208
    color: SystemColors.secondarySystemBackground

    Rectangle {
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: 0.5
        color: SystemColors.separator
    }

    ColumnLayout {
        anchors { fill: parent; leftMargin: 12; rightMargin: 12; topMargin: 16; bottomMargin: 14 }
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.bottomMargin: 14
            spacing: 10
            AppLogo {}
            Text {
                Layout.fillWidth: true
                text: "Miravet"
                color: SystemColors.label
                font.pixelSize: 17
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Repeater {
            model: DesktopNavItems.all
            delegate: Rectangle {
                id: entry
                required property int index
                required property var modelData
                readonly property bool selected: index === rail.selectedIndex

                objectName: "railEntry" + index
                Layout.fillWidth: true
                implicitHeight: 38
                radius: 9
                color: selected ? AppAccent.soft(0.14) : "transparent"

                RowLayout {
                    anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                    spacing: 12
                    KitIcon {
                        name: entry.modelData.icon
                        weight: 1.8
                        color: entry.selected ? AppAccent.primary : SystemColors.secondaryLabel
                        Layout.preferredWidth: 19
                        Layout.preferredHeight: 19
                    }
                    Text {
                        Layout.fillWidth: true
                        text: entry.modelData.label
                        color: entry.selected ? AppAccent.primary : SystemColors.label
                        font.pixelSize: 15  // 14.5 in the design; pixel sizes are whole numbers
                        font.weight: entry.selected ? Font.DemiBold : Font.Normal
                        elide: Text.ElideRight
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: rail.onSelect(entry.index)
                }
            }
        }

        Item { Layout.fillHeight: true }

        // Changes the disk refused, kept in memory until it takes them: in sight on every screen
        // until they are stored.
        Rectangle {
            objectName: "keptChangesMarker"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            visible: KeptChangesMarker.shown
            implicitHeight: keptColumn.implicitHeight + 16
            radius: 9
            color: Qt.rgba(SystemColors.systemOrange.r, SystemColors.systemOrange.g, SystemColors.systemOrange.b, 0.14)

            KitIcon {
                id: keptIcon
                x: 8
                y: 9
                width: 16
                height: 16
                name: "warning_triangle"
                weight: 1.8
                color: SystemColors.systemOrange
            }
            Column {
                id: keptColumn
                anchors { left: keptIcon.right; leftMargin: 6; right: parent.right; rightMargin: 8; top: parent.top; topMargin: 8 }
                spacing: 2
                Text {
                    objectName: "keptChangesTitle"
                    width: parent.width
                    text: KeptChangesMarker.title
                    color: SystemColors.systemOrange
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "keptChangesDetail"
                    width: parent.width
                    text: KeptChangesMarker.detail
                    color: SystemColors.secondaryLabel
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                }
            }
        }

        Text {
            objectName: "dropHint"
            Layout.fillWidth: true
            text: "把文件拖进窗口即可添加为待办附件"
            color: SystemColors.secondaryLabel
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
