import QtQuick
import QtQuick.Controls
import Miravet

// The custom repeat sheet: "重复周期：" with the rule's label, the card "每" [interval] [unit ˅],
// the caption "结束重复", the card with "无限重复" / "终止于某一天" and, when it ends, the end-date
// chip, then "取消" and "确定". The interval chip opens a wheel of 1 … the unit's largest that
// sets the interval as it turns; the unit and end-date chips go through the draft's pickers.
SheetPopup {
    id: popup
    property CustomRepeatSheetState draft: null

    readonly property color blue: SystemColors.systemBlue

    bottomLift: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    onClosed: wheelPopup.close()

    component Chip: Rectangle {
        id: chip
        property string text
        property bool withChevron: false
        property var tapAction: null
        width: chipRow.implicitWidth + 28
        height: 36
        radius: 10
        color: Qt.rgba(popup.blue.r, popup.blue.g, popup.blue.b, 0.12)
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: popup.blue
            }
            KitIcon {
                visible: chip.withChevron
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                name: "chevron_down"
                weight: 2.4
                color: popup.blue
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: if (chip.tapAction) chip.tapAction()
        }
    }

    contentItem: Rectangle {
        objectName: "customRepeatSheet"
        implicitHeight: column.implicitHeight + DesignKit.bottomSafeInset
        color: SystemColors.systemBackground
        radius: 16
        transform: Translate { y: popup.slide }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: parent.color
        }
        Column {
            id: column
            x: 16
            width: parent.width - 32
            topPadding: 18
            bottomPadding: 12
            spacing: 12

            Text {
                objectName: "customTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "重复周期：" + (popup.draft ? popup.draft.label : "")
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: 600
                color: SystemColors.label
            }
            Rectangle {
                width: parent.width
                height: 60
                radius: 14
                color: SystemColors.secondarySystemBackground
                Row {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "每"
                        font.pixelSize: 16
                        color: SystemColors.label
                    }
                    Chip {
                        objectName: "intervalChip"
                        text: popup.draft ? String(popup.draft.interval) : ""
                        tapAction: () => wheelPopup.openWheel()
                    }
                    Chip {
                        objectName: "unitChip"
                        text: popup.draft ? popup.draft.unitText : ""
                        withChevron: true
                        tapAction: () => popup.draft.pickUnit()
                    }
                }
            }
            Text {
                text: "结束重复"
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
                leftPadding: 4
            }
            Rectangle {
                width: parent.width
                height: endColumn.implicitHeight + 24
                radius: 14
                color: SystemColors.secondarySystemBackground
                Column {
                    id: endColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 12
                    Rectangle {
                        id: segments
                        width: parent.width
                        height: 34
                        radius: 9
                        color: SystemColors.tertiaryFill
                        readonly property int current: popup.draft && !popup.draft.endless ? 1 : 0
                        Rectangle {
                            y: 2
                            x: 2 + segments.current * width
                            width: (segments.width - 4) / 2
                            height: segments.height - 4
                            radius: 7
                            color: SystemColors.dark ? "#636366" : "white"
                        }
                        Row {
                            anchors.fill: parent
                            anchors.margins: 2
                            Repeater {
                                model: [{ label: "无限重复", endless: true, name: "endlessSegment" },
                                        { label: "终止于某一天", endless: false, name: "endsSegment" }]
                                delegate: Item {
                                    objectName: modelData.name
                                    width: (segments.width - 4) / 2
                                    height: segments.height - 4
                                    Text {
                                        anchors.centerIn: parent
                                        text: modelData.label
                                        font.pixelSize: 14
                                        font.weight: index === segments.current ? Font.DemiBold : Font.Normal
                                        color: SystemColors.label
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: popup.draft.endless = modelData.endless
                                    }
                                }
                            }
                        }
                    }
                    Chip {
                        objectName: "endsDateChip"
                        visible: popup.draft !== null && !popup.draft.endless
                        width: dateRow.implicitWidth + 28
                        text: ""
                        tapAction: () => popup.draft.pickEndsDate()
                        Row {
                            id: dateRow
                            anchors.centerIn: parent
                            spacing: 6
                            KitIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                                name: "calendar"
                                weight: 1.8
                                color: popup.blue
                            }
                            Text {
                                objectName: "endsDateText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: popup.draft ? popup.draft.endsDateText : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                color: popup.blue
                            }
                        }
                    }
                }
            }
            Row {
                width: parent.width
                spacing: 12
                Repeater {
                    model: [{ label: "取消", name: "customCancel", primary: false },
                            { label: "确定", name: "customConfirm", primary: true }]
                    delegate: Rectangle {
                        objectName: modelData.name
                        width: (parent.width - 12) / 2
                        height: 46
                        radius: 12
                        color: modelData.primary ? popup.blue : SystemColors.secondaryFill
                        Text {
                            anchors.centerIn: parent
                            text: modelData.label
                            font.pixelSize: 16
                            color: modelData.primary ? "white" : SystemColors.label
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: modelData.primary ? popup.finish(true) : popup.dismiss()
                        }
                    }
                }
            }
        }
    }

    // The interval wheel: a third of the window high, no buttons; every turn sets the interval.
    Popup {
        id: wheelPopup
        objectName: "intervalWheelPopup"
        parent: Overlay.overlay
        property bool armed: false
        function openWheel() {
            armed = false
            wheel.model = popup.draft ? popup.draft.maxInterval : 12
            wheel.currentIndex = (popup.draft ? popup.draft.wheelStart : 1) - 1
            open()
            armed = true
        }
        readonly property Item host: popup.host
        width: host ? Math.min(host.width, popup.maxWidth) : 0
        height: host ? host.height / 3 : 0
        x: host ? (host.width - width) / 2 : 0
        y: host ? host.height - height : 0
        padding: 0
        modal: true
        dim: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.06) }
        background: Rectangle {
            color: SystemColors.systemBackground
            radius: 16
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 16
                color: parent.color
            }
        }
        contentItem: Tumbler {
            id: wheel
            objectName: "intervalWheel"
            model: 12
            wrap: false
            visibleItemCount: 5
            delegate: Text {
                text: modelData + 1
                font.pixelSize: 20
                color: SystemColors.label
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 3
            }
            onCurrentIndexChanged: if (wheelPopup.armed && popup.draft) popup.draft.setInterval(currentIndex + 1)
        }
    }
}
