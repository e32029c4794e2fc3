import QtQuick
import QtQuick.Controls
import Miravet

// The colour pop-up of the tag manager: the tag's name with "的颜色" and the ten tag colours as
// discs in a wrapping row; the disc of the current colour has a ring and a check mark. Tapping
// a disc reports its ARGB value; closing otherwise changes nothing.
Popup {
    id: popup
    property string tag
    property var current: 0
    signal picked(var argb)

    readonly property Item host: parent
    width: host ? Math.min(host.width - 32, 340) : 340
    x: host ? (host.width - width) / 2 : 0
    y: host ? host.height - height - 24 - DesignKit.bottomSafeInset : 0
    padding: 20
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: SystemColors.backdrop }
    background: Rectangle {
        radius: 18
        color: SystemColors.sheetBackground
    }

    contentItem: Column {
        objectName: "tagColors"
        spacing: 16
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: popup.tag + "的颜色"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: SystemColors.label
        }
        Flow {
            width: parent.width
            spacing: 14
            Repeater {
                model: TagSheetKit.palette
                delegate: Item {
                    objectName: "colorDisc" + index
                    readonly property bool isCurrent: TagSheetKit.argbOf(modelData) === popup.current
                    width: 40
                    height: 40
                    Rectangle {
                        anchors.fill: parent
                        radius: 20
                        color: modelData
                    }
                    Rectangle {
                        visible: parent.isCurrent
                        anchors.fill: parent
                        radius: 20
                        color: "transparent"
                        border.width: 2.5
                        border.color: SystemColors.label
                    }
                    KitIcon {
                        visible: parent.isCurrent
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        name: "checkmark"
                        color: "white"
                        weight: 3
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: popup.picked(TagSheetKit.argbOf(modelData))
                    }
                }
            }
        }
    }
}
