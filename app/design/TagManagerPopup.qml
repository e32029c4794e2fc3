import QtQuick
import QtQuick.Controls
import Miravet

// The tag manager: "标签管理" with "完成", a field "新建标签" with "添加", and the library's tags
// in order, each with its colour dot (opens the colour pop-up), a red remove button and a drag
// handle; a row moves only by its handle. Every change is written at once by `manager` (a
// TagManagerState), so "完成" only closes.
SheetPopup {
    id: popup
    property QtObject manager: null
    readonly property var tags: manager ? manager.tags : []
    // The row being dragged, and where it would land.
    property int dragFrom: -1
    property int dragTo: -1
    property alias colorPopup: colorPopup
    // A new tag typed and not added: "完成", Escape or a press outside asks before it goes.
    readonly property TypedText typed: TypedText { fields: [input] }

    function addInput() {
        if (!manager)
            return
        input.text = manager.add(input.text)
    }
    function colorOf(tag) {
        // Read the version so that a colour pick redraws the dots.
        return manager && manager.colorVersion >= 0 ? TagSheetKit.colorOf(tag) : TagSheetKit.colorOf(tag)
    }
    function openColors(tag) {
        colorPopup.tag = tag
        colorPopup.current = TagSheetKit.argbOf(colorOf(tag))
        colorPopup.open()
    }

    implicitHeight: host ? host.height * 0.78 : 600

    contentItem: Item {
        objectName: "tagManager"
        implicitHeight: popup.implicitHeight
        transform: Translate { y: popup.slide }

        Rectangle {
            anchors.fill: parent
            radius: 18
            color: SystemColors.sheetBackground
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 18
                color: parent.color
            }
        }

        Item {
            id: header
            width: parent.width
            height: 52
            Text {
                anchors.centerIn: parent
                text: "标签管理"
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: SystemColors.label
            }
            Text {
                objectName: "tagManagerDone"
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                text: "完成"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: SystemColors.systemBlue
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    onClicked: LeaveDoor.dismiss(popup)
                }
            }
        }

        Row {
            id: inputRow
            anchors.top: header.bottom
            x: 16
            width: parent.width - 32
            height: 40
            spacing: 10
            TextField {
                id: input
                objectName: "tagInput"
                width: parent.width - addButton.width - parent.spacing
                height: 40
                placeholderText: "新建标签"
                font.pixelSize: 15
                color: SystemColors.label
                placeholderTextColor: SystemColors.tertiaryLabel
                background: Rectangle { radius: 10; color: SystemColors.secondaryFill }
                onAccepted: popup.addInput()
            }
            Rectangle {
                id: addButton
                objectName: "tagAdd"
                width: 64
                height: 40
                radius: 10
                color: SystemColors.systemBlue
                Text {
                    anchors.centerIn: parent
                    text: "添加"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: popup.addInput()
                }
            }
        }

        Text {
            objectName: "tagManagerEmpty"
            visible: popup.tags.length === 0
            anchors.top: inputRow.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "还没有标签，在上面输入后点添加"
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: SystemColors.secondaryLabel
        }

        ListView {
            id: list
            objectName: "tagList"
            visible: popup.tags.length > 0
            anchors.top: inputRow.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: DesignKit.bottomSafeInset
            width: parent.width
            clip: true
            interactive: popup.dragFrom < 0
            model: popup.tags
            delegate: Item {
                id: row
                objectName: "tagRow_" + modelData
                width: list.width
                height: 48
                z: popup.dragFrom === index ? 2 : 1

                Rectangle {
                    anchors.fill: parent
                    color: popup.dragFrom === index ? SystemColors.secondaryFill : "transparent"
                }
                Rectangle {
                    objectName: "tagDot_" + modelData
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    radius: 11
                    color: popup.colorOf(modelData)
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: popup.openColors(modelData)
                    }
                }
                Text {
                    x: 52
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 52 - 96
                    elide: Text.ElideRight
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    color: SystemColors.label
                }
                // Remove: a minus in a red circle.
                Rectangle {
                    objectName: "tagRemove_" + modelData
                    anchors.right: handle.left
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    radius: 11
                    color: SystemColors.systemRed
                    Rectangle {
                        anchors.centerIn: parent
                        width: 10
                        height: 2
                        radius: 1
                        color: "white"
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: popup.manager.remove(modelData)
                    }
                }
                // Drag handle: three bars; a drag starts only here.
                Item {
                    id: handle
                    objectName: "tagHandle_" + modelData
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 40
                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        Repeater {
                            model: 3
                            Rectangle { width: 18; height: 2; radius: 1; color: SystemColors.tertiaryLabel }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        preventStealing: true
                        property real startY: 0
                        onPressed: mouse => {
                            startY = mapToItem(list.contentItem, mouse.x, mouse.y).y
                            popup.dragFrom = index
                            popup.dragTo = index
                        }
                        onPositionChanged: mouse => {
                            const y = mapToItem(list.contentItem, mouse.x, mouse.y).y
                            const target = Math.floor(y / row.height)
                            popup.dragTo = Math.max(0, Math.min(popup.tags.length - 1, target))
                        }
                        onReleased: {
                            const from = popup.dragFrom
                            const to = popup.dragTo
                            popup.dragFrom = -1
                            popup.dragTo = -1
                            if (from >= 0 && to >= 0 && from !== to)
                                popup.manager.move(from, to)
                        }
                        onCanceled: {
                            popup.dragFrom = -1
                            popup.dragTo = -1
                        }
                    }
                }
                Rectangle {
                    // Where the dragged row would land.
                    visible: popup.dragFrom >= 0 && popup.dragTo === index && popup.dragFrom !== index
                    width: parent.width - 32
                    x: 16
                    height: 2
                    y: popup.dragTo > popup.dragFrom ? parent.height - 1 : -1
                    color: SystemColors.systemBlue
                }
            }
        }

        TagColorPopup {
            id: colorPopup
            parent: popup.host
            onPicked: argb => {
                if (popup.manager)
                    popup.manager.pickColor(tag, argb)
                close()
            }
        }
    }
}
