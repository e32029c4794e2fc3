import QtQuick
import Miravet

// The course's materials "资料": files and pictures the student added, in stored order, and the
// add button. A tap opens an attachment (the picture view for a picture whose file is here,
// else the default application); a right click opens "重命名", "用其它应用打开", "删除"; the
// cross deletes at once. `sections` is the page's CourseMountSections.
Column {
    id: section
    objectName: "courseMaterialsSection"
    property CourseMountSections sections: null
    readonly property var rows: sections ? sections.attachments : []
    readonly property bool busy: sections ? sections.busy : false
    spacing: 8

    SubSubtitleRow {
        width: parent.width
        inset: 2
        title: "资料"
    }
    RoundRectangleCard {
        objectName: "materialsCard"
        width: parent.width
        height: implicitHeight
        feedback: false
        Column {
            spacing: 10
            Text {
                objectName: "materialsHint"
                visible: section.rows.length === 0
                width: parent.width
                text: "课件、笔记、板书……都可以放这里"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
            Repeater {
                id: rowRepeater
                model: section.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "attachmentRow" + index
                    width: parent.width
                    height: Math.max(46, texts.implicitHeight, 32)

                    ContextMenuRegion {
                        objectName: "attachmentRegion"
                        anchors.fill: parent
                        tapAction: () => section.sections.tap(row.index)
                        longPressAction: () => section.sections.showActions(row.index)
                    }
                    Item {
                        id: lead
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        width: row.modelData.previewable ? 46 : 22
                        height: row.modelData.previewable ? 46 : 22
                        RoundedImage {
                            id: thumb
                            objectName: "attachmentThumbnail"
                            anchors.fill: parent
                            visible: row.modelData.previewable && status === RoundedImage.Ready
                            radius: 6
                            fillMode: RoundedImage.Cover
                            decodeWidth: 138
                            source: row.modelData.thumbnail
                        }
                        Rectangle {
                            objectName: "attachmentUndecodable"
                            anchors.fill: parent
                            visible: row.modelData.previewable && thumb.status !== RoundedImage.Ready
                            radius: 6
                            color: SystemColors.tertiaryFill
                            KitIcon {
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                name: "photo"
                                color: SystemColors.secondaryLabel
                            }
                        }
                        KitIcon {
                            objectName: "attachmentIcon"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !row.modelData.previewable
                            width: 18
                            height: 18
                            name: row.modelData.photo ? "photo" : "doc_text"
                            color: SystemColors.systemBlue
                        }
                    }
                    Column {
                        id: texts
                        anchors.left: lead.right
                        anchors.leftMargin: 10
                        anchors.right: removeButton.left
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "attachmentName"
                            width: parent.width
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 14
                            color: SystemColors.label
                        }
                        Text {
                            objectName: "attachmentHint"
                            width: parent.width
                            text: row.modelData.hint
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: SystemColors.secondaryLabel
                        }
                    }
                    Item {
                        id: removeButton
                        objectName: "attachmentRemove"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        KitIcon {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            name: "xmark"
                            color: SystemColors.secondaryLabel
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: section.sections.remove(row.index)
                        }
                    }
                }
            }
            CoursePillButton {
                objectName: "addMaterialButton"
                icon: "paperclip"
                text: section.busy ? "正在添加…" : "添加图片 / 文件"
                enabled: !section.busy
                onClicked: section.sections.add()
            }
        }
    }
}
