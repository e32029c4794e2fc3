import QtQuick
import Miravet

// The navigation bar of the tutorial screens: the back control at the leading end (the same back
// as Escape, through LeaveDoor), the title
// (17 px, semibold) in the middle and an optional trailing view.
Rectangle {
    id: bar
    property string title
    property Component trailing: null
    property color tint: AppAccent.primary
    property color titleColor: SystemColors.label

    width: parent ? parent.width : 0
    height: DesignKit.topSafeInset + 44
    color: "transparent"

    Item {
        y: DesignKit.topSafeInset
        width: parent.width
        height: 44

        Item {
            id: back
            objectName: "tutorialBack"
            x: 4
            width: 44
            height: parent.height
            Accessible.role: Accessible.Button
            Accessible.name: "返回"
            KitIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: "chevron_back"
                color: bar.tint
                weight: 2.4
            }
            MouseArea {
                anchors.fill: parent
                onClicked: LeaveDoor.back()
            }
        }
        Text {
            objectName: "tutorialNavTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * Math.max(back.x + back.width, trailingLoader.width + 12) - 8)
            horizontalAlignment: Text.AlignHCenter
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: bar.titleColor
        }
        Loader {
            id: trailingLoader
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: bar.trailing
            active: bar.trailing !== null
        }
    }
}
