import QtQuick
import Miravet

// "自定义课程代码映射", opened from the settings row of that name: one row per course-code
// mapping in list order ("备注： 原课号 <-> 新课号") with a red button that deletes it, then
// "添加新的映射关系", which opens the form. The list is the settings record's, held by the
// settings controller; every change regroups the grades (CourseIdMappingEditState).
Rectangle {
    id: page
    objectName: "courseIdMappingEditPage"
    readonly property string title: "自定义课程代码映射"
    readonly property alias editor: editor

    color: SystemColors.systemBackground

    CourseIdMappingEditState {
        id: editor
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: 16
            y: 8
            width: flick.width - 32

            Repeater {
                id: rows
                objectName: "mappingRows"
                model: editor.mappings
                delegate: Item {
                    id: mappingRow
                    objectName: "mappingRow" + index
                    required property int index
                    required property var modelData
                    width: column.width
                    height: Math.max(48, rowText.implicitHeight + 16)

                    Text {
                        id: rowText
                        objectName: "mappingText"
                        anchors.left: parent.left
                        anchors.right: deleteButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: editor.rowText(mappingRow.modelData.comment, mappingRow.modelData.id1,
                                             mappingRow.modelData.id2)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                        color: SystemColors.label
                    }
                    Item {
                        id: deleteButton
                        objectName: "mappingDelete"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 44
                        KitIcon {
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            name: "trash"
                            color: SystemColors.systemRed
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: editor.remove(mappingRow.index)
                        }
                    }
                }
            }

            Item {
                objectName: "mappingAddButton"
                width: addText.implicitWidth + 16
                height: 44
                Text {
                    id: addText
                    anchors.centerIn: parent
                    text: "添加新的映射关系"
                    font.pixelSize: 16
                    color: AppAccent.primary
                    opacity: addRegion.pressed ? 0.6 : 1
                }
                MouseArea {
                    id: addRegion
                    anchors.fill: parent
                    onClicked: editor.openForm()
                }
            }
        }
    }

    VelkaroSliverTextHeader {
        flickable: flick
        title: page.title
    }
}
