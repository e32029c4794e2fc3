import QtQuick
import Miravet

// "实践项目详情": every field of one practice record in one card, eleven rows with hairlines
// between them, and the note "该项目当前未计入总分。" when the record does not count toward the
// total. `item` is a map from PracticeScoreState.itemMap; the page keeps nothing else.
Rectangle {
    id: page
    objectName: "practiceScoreDetailPage"
    property var item: ({})
    readonly property string title: "实践项目详情"
    readonly property var rows: item.rows || []

    color: SystemColors.systemBackground

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 16 + 32
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: 16
            y: 16
            width: flick.width - 32

            PracticeCard {
                objectName: "practiceDetailCard"
                Repeater {
                    model: page.rows
                    delegate: Column {
                        objectName: "detailRow" + index
                        width: parent ? parent.width : 0
                        PracticeDivider {
                            visible: index > 0
                        }
                        PracticeDetailRow {
                            label: modelData.label
                            value: modelData.value
                        }
                    }
                }
            }
            Text {
                objectName: "practiceNotCountedNote"
                visible: !!page.item.note
                width: parent.width
                topPadding: 12
                text: page.item.note || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: SystemColors.systemOrange
            }
        }
    }

    VelkaroSliverTextHeader {
        flickable: flick
        title: page.title
    }
}
