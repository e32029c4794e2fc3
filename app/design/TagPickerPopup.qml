import QtQuick
import QtQuick.Controls
import Miravet

// The tag picker: "添加待办标签", the library tags the task lacks as chips under "标签库" (none:
// no caption), a field for a new tag with a plus button, and "取消". A chip or a typed tag
// (trimmed, not blank) answers that text; the library is never changed here.
SheetPopup {
    id: popup
    // The library tags the task does not carry, in library order.
    property var offer: []
    // A new tag typed and not added: Escape or a press outside asks before it goes.
    readonly property TypedText typed: TypedText { fields: [input] }

    function submit() {
        const tag = input.text.trim()
        if (tag.length > 0)
            finish(tag)
    }

    bottomLift: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0

    contentItem: BriselSheetShell {
        objectName: "tagPicker"
        title: "添加待办标签"
        transform: Translate { y: popup.slide }

        Column {
            width: parent.width
            spacing: 10
            topPadding: 12

            Text {
                objectName: "tagLibraryCaption"
                visible: popup.offer.length > 0
                x: 20
                text: "标签库"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
            Flow {
                visible: popup.offer.length > 0
                x: 20
                width: parent.width - 40
                spacing: 8
                Repeater {
                    model: popup.offer
                    delegate: Rectangle {
                        objectName: "tagChip_" + modelData
                        width: chipText.implicitWidth + 28
                        height: 32
                        radius: 16
                        color: Qt.rgba(TagSheetKit.colorOf(modelData).r, TagSheetKit.colorOf(modelData).g, TagSheetKit.colorOf(modelData).b, 0.15)
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: TagSheetKit.colorOf(modelData)
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: popup.finish(modelData)
                        }
                    }
                }
            }
            Text {
                x: 20
                text: "新建标签"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
            Row {
                x: 20
                width: parent.width - 40
                spacing: 10
                TextField {
                    id: input
                    objectName: "tagPickerInput"
                    width: parent.width - plus.width - parent.spacing
                    height: 40
                    placeholderText: "例如：论文、实验、社团"
                    font.pixelSize: 15
                    color: SystemColors.label
                    placeholderTextColor: SystemColors.tertiaryLabel
                    background: Rectangle { radius: 10; color: SystemColors.secondaryFill }
                    onAccepted: popup.submit()
                }
                Rectangle {
                    id: plus
                    objectName: "tagPickerPlus"
                    width: 40
                    height: 40
                    radius: 20
                    color: SystemColors.systemBlue
                    Rectangle { anchors.centerIn: parent; width: 16; height: 2; radius: 1; color: "white" }
                    Rectangle { anchors.centerIn: parent; width: 2; height: 16; radius: 1; color: "white" }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: popup.submit()
                    }
                }
            }
            BriselSheetCancel {
                objectName: "tagPickerCancel"
                label: "取消"
                tapAction: () => popup.dismiss()
            }
        }
    }
}
