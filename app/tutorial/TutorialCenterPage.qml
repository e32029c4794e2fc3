import QtQuick
import Miravet

// The tutorial centre "使用教程": every tutorial by group with its seen mark. The list is built
// again whenever the tutorial progress changes (Tutorials.revision), so finishing, muting or
// resetting a tutorial shows at once.
Rectangle {
    id: page
    objectName: "tutorialCenterPage"
    readonly property var groups: Tutorials.groups
    readonly property color cardColor: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    TutorialNavBar {
        id: bar
        title: "使用教程"
        z: 1
    }

    Text {
        objectName: "tutorialCenterEmpty"
        anchors.centerIn: parent
        visible: page.groups.length === 0
        text: "教程还在写，先自己摸索一下吧。"
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: SystemColors.secondaryLabel
    }

    Flickable {
        id: list
        objectName: "tutorialCenterList"
        visible: page.groups.length > 0
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentHeight: column.implicitHeight + 32 + DesignKit.bottomSafeInset
        // Always scrollable, even when the list is shorter than the page.
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick

        Column {
            id: column
            x: 16
            y: 8
            width: list.width - 32
            spacing: 8

            Text {
                objectName: "tutorialCenterNote"
                width: parent.width
                leftPadding: 4
                text: "边用边看，一篇一个功能。看过的会打勾，随时可以重看。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }

            Repeater {
                model: page.groups
                delegate: Column {
                    id: group
                    required property var modelData
                    required property int index
                    objectName: "tutorialGroup" + index
                    width: column.width
                    spacing: 6
                    topPadding: 10

                    Text {
                        objectName: "tutorialGroupLabel"
                        leftPadding: 16
                        text: group.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: SystemColors.secondaryLabel
                    }
                    Rectangle {
                        width: parent.width
                        height: rows.implicitHeight
                        radius: 12
                        color: page.cardColor
                        clip: true
                        Column {
                            id: rows
                            width: parent.width
                            Repeater {
                                model: group.modelData.tutorials
                                delegate: TutorialRow {
                                    required property var modelData
                                    required property int index
                                    width: rows.width
                                    tutorialId: modelData.id
                                    title: modelData.title
                                    summary: modelData.summary
                                    seen: modelData.seen
                                    showDivider: index > 0
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
