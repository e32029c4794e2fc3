import QtQuick
import QtQuick.Controls
import Miravet

// The anchored pop-up menu: a layer over the whole window with the menu card, 208 px wide and
// at the compact scale, at (cardX, cardY) (placed by the modal kit from the remembered right
// click). A tap or right click outside the card removes the layer and goes no further; a row
// closes the layer and answers with its index.
Popup {
    id: menuLayer
    property ModalRequest request: null
    property var answer: null
    property var rows: []
    property string title
    property string message
    property real cardX: 8
    property real cardY: 8
    readonly property bool hasHeader: title.length > 0 || message.length > 0
    readonly property Item host: parent

    function dismiss() {
        answer = null
        close()
    }
    function finish(value) {
        answer = value
        close()
    }

    x: 0
    y: 0
    width: host ? host.width : 0
    height: host ? host.height : 0
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: null

    onClosed: {
        if (request)
            request.complete(answer)
    }

    contentItem: Item {
        MouseArea {
            objectName: "menuOutside"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: menuLayer.dismiss()
        }
        BoxShadow {
            x: card.x
            y: card.y + 4
            width: card.width
            height: card.height
            blur: 24
            radius: card.radius
            color: Qt.rgba(0, 0, 0, SystemColors.dark ? 0.5 : 0.18)
        }
        Rectangle {
            id: card
            objectName: "menuCard"
            x: menuLayer.cardX
            y: menuLayer.cardY
            width: 208
            height: (menuLayer.rows.length + (menuLayer.hasHeader ? 1 : 0)) * 36 + 20
            radius: 12
            color: SystemColors.sheetBackground
            border.width: 1
            border.color: SystemColors.separator

            MouseArea {
                // The card's own padding takes clicks, so they do not close the menu.
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
            }
            Column {
                y: 10
                width: parent.width

                Item {
                    objectName: "menuHeader"
                    visible: menuLayer.hasHeader
                    width: parent.width
                    height: visible ? 36 : 0
                    Column {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            visible: menuLayer.title.length > 0
                            width: parent.width
                            text: menuLayer.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: SystemColors.label
                        }
                        Text {
                            visible: menuLayer.message.length > 0
                            width: parent.width
                            text: menuLayer.message
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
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
                    model: menuLayer.rows
                    delegate: BriselMenuRow {
                        objectName: "menuRow" + index
                        width: card.width
                        compact: true
                        label: modelData.label || ""
                        icon: modelData.icon || ""
                        destructive: !!modelData.destructive
                        separatorAbove: index > 0
                        onTapped: menuLayer.finish(index)
                    }
                }
            }
        }
    }
}
