import QtQuick
import Miravet

// One practice record on its category page: name, status (green when it counts toward the
// total, orange with " · 未计入总分" when not), project and quality type, update time, and the
// score ("+" in front when it counts). The whole card is a button that runs `tapAction`; 10 px
// of space follow it. `item` is a map from PracticeScoreState.itemMap.
Item {
    id: root
    property var item: ({})
    property var tapAction: null
    readonly property bool counts: !!item.counts

    objectName: "practice-item-" + (item.id || "")
    width: parent ? parent.width : 0
    implicitHeight: card.height + 10
    height: implicitHeight

    PracticeCard {
        id: card
        width: root.width

        Item {
            width: parent.width
            implicitHeight: Math.max(texts.implicitHeight, side.implicitHeight)
            height: implicitHeight

            Column {
                id: texts
                width: parent.width - side.width - 12
                PracticeCardText {
                    objectName: "itemName"
                    text: root.item.projectName || ""
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                PracticeCardText {
                    objectName: "itemStatus"
                    topPadding: 8
                    text: root.item.statusText || ""
                    font.pixelSize: 13
                    color: root.counts ? SystemColors.systemGreen : SystemColors.systemOrange
                }
                PracticeCardText {
                    objectName: "itemType"
                    topPadding: 6
                    text: root.item.typeLine || ""
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
                PracticeCardText {
                    objectName: "itemUpdated"
                    topPadding: 4
                    text: root.item.updatedText || ""
                    font.pixelSize: 12
                    color: SystemColors.tertiaryLabel
                }
            }
            Row {
                id: side
                anchors.right: parent.right
                spacing: 4
                Text {
                    objectName: "itemScore"
                    text: root.item.cardScore || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    color: root.counts ? SystemColors.systemGreen : SystemColors.label
                }
                KitIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "chevron_forward"
                    color: SystemColors.tertiaryLabel
                }
            }
        }
    }
    MouseArea {
        anchors.fill: card
        onClicked: if (typeof root.tapAction === "function") root.tapAction()
    }
}
