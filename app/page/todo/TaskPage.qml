import QtQuick
import Miravet

// The to-do tab "待办": the navigation bar (search, new task, more), the four list tabs with their
// counts, pull-to-refresh, the filter and tag rows, the task cards and, in batch mode, the batch
// bar. Everything shown comes from the task controller's view (TaskPageController): the page
// keeps no state of its own.
Rectangle {
    id: page
    objectName: "taskPage"
    readonly property string title: "待办"
    readonly property alias controller: ctl
    readonly property var tasks: ctl.tasks
    readonly property bool batch: TaskBatchBarKit.active
    readonly property var selectedTags: tasks ? tasks.selectedTags : []
    // Set by the desktop home while the tab has not been shown yet: the controller is built and
    // started, the cards and rows wait.
    property bool deferBody: false

    color: { SystemColors.dark; return SystemColors.pageBackground(false) }

    TaskPageController { id: ctl }

    // A rounded chip of the filter and tag rows: an optional colour dot, an optional icon, the
    // label and a small chevron.
    component Chip: Rectangle {
        id: chip
        property string label
        property string icon
        property color dot: "transparent"
        property bool showDot: false
        property bool active: false
        property bool chevron: true
        property var tapAction: null
        readonly property color tint: active ? SystemColors.systemBlue : SystemColors.label

        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: 32
        radius: 16
        color: active ? Qt.rgba(tint.r, tint.g, tint.b, 0.10) : SystemColors.tertiaryFill
        border.width: active ? 1 : 0
        border.color: SystemColors.systemBlue

        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 5
            Rectangle {
                visible: chip.showDot
                width: 8; height: 8; radius: 4
                anchors.verticalCenter: parent.verticalCenter
                color: chip.dot
            }
            KitIcon {
                visible: chip.icon !== ""
                width: 15; height: 15
                anchors.verticalCenter: parent.verticalCenter
                name: chip.icon
                color: chip.tint
                weight: 1.8
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: chip.tint
            }
            KitIcon {
                visible: chip.chevron
                width: 11; height: 11
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_down"
                color: chip.tint
                weight: 2
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: if (chip.tapAction) chip.tapAction()
        }
    }

    component NavButton: Item {
        id: nb
        property string icon
        property var tapAction: null
        width: 40
        height: 40
        KitIcon {
            anchors.centerIn: parent
            width: 24; height: 24
            name: nb.icon
            color: SystemColors.systemBlue
            weight: 1.9
        }
        MouseArea {
            anchors.fill: parent
            onClicked: if (nb.tapAction) nb.tapAction()
        }
    }

    // What the tab shows; while the tab waits in the background it is not built (see TabBody).
    TabBody {
        anchors.fill: parent
        deferred: page.deferBody
        sourceComponent: Item {
            // 1. The navigation bar with the large title.
            Item {
                id: nav
                width: parent.width
                height: DesignKit.topSafeInset + 56
                Text {
                    x: 20
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    text: "待办"
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    color: SystemColors.label
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    spacing: 2
                    NavButton { objectName: "searchButton"; icon: "search"; tapAction: () => ctl.openSearch() }
                    NavButton { objectName: "addButton"; icon: "plus"; tapAction: () => ctl.newDeadline() }
                    NavButton { objectName: "moreButton"; icon: "ellipsis"; tapAction: () => ctl.showMore() }
                }
            }

            // 2. The tab strip, pinned under the bar.
            Item {
                id: tabStrip
                anchors.top: nav.bottom
                width: parent.width
                height: 44
                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    Repeater {
                        model: ["待我处理", "优先处理", "我已处理", "星标"]
                        delegate: Item {
                            id: tab
                            objectName: "tab" + index
                            readonly property bool current: page.tasks ? page.tasks.currentTab === index : index === 0
                            readonly property int count: ctl.tabCounts[index] || 0
                            width: (tabStrip.width - 16) / 4
                            height: tabStrip.height
                            Row {
                                anchors.centerIn: parent
                                spacing: 4
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData
                                    font.pixelSize: 15
                                    font.weight: tab.current ? Font.Bold : Font.Normal
                                    color: tab.current ? SystemColors.label : SystemColors.secondaryLabel
                                }
                                Rectangle {
                                    objectName: "tabBadge" + index
                                    readonly property int shownCount: tab.count
                                    visible: tab.count > 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.max(18, badgeText.implicitWidth + 10)
                                    height: 18
                                    radius: 9
                                    color: index === 1 ? SystemColors.systemOrange : SystemColors.systemBlue
                                    Text {
                                        id: badgeText
                                        anchors.centerIn: parent
                                        text: tab.count
                                        font.pixelSize: 11
                                        font.weight: Font.DemiBold
                                        color: "#FFFFFF"
                                    }
                                }
                            }
                            Rectangle {
                                visible: tab.current
                                width: 22
                                height: 3
                                radius: 1.5
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: parent.bottom
                                color: SystemColors.systemBlue
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: if (page.tasks) page.tasks.currentTab = index
                            }
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 0.5
                    color: SystemColors.separator
                }
            }

            // 3.–7. The scrolling part.
            ListView {
                id: list
                objectName: "taskList"
                anchors.top: tabStrip.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                spacing: 10
                boundsBehavior: Flickable.DragOverBounds
                model: ctl.cardModel
                readonly property real pull: Math.max(0, originY - contentY)

                onDragEnded: if (pull > 70) ctl.pullRefresh()

                header: Column {
                    width: list.width
                    topPadding: 10
                    bottomPadding: 10
                    spacing: 8

                    // 4. The filter row.
                    Flickable {
                        width: parent.width
                        height: 34
                        contentWidth: filterRow.implicitWidth + 32
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        Row {
                            id: filterRow
                            x: 16
                            spacing: 8
                            Chip {
                                objectName: "kindChip"
                                label: page.tasks ? page.tasks.kindFilterLabel : "全部类型"
                                icon: "grid"
                                active: page.tasks ? page.tasks.filterKinds.length > 0 : false
                                tapAction: () => TaskSheetKit.showKindFilterSheet()
                            }
                            Chip {
                                objectName: "sortChip"
                                label: TaskSheetKit.sortLabel(page.tasks ? page.tasks.sortField : "createdAt")
                                icon: page.tasks && page.tasks.sortAscending ? "arrow_up" : "arrow_down"
                                active: true
                                tapAction: () => TaskSheetKit.showSortSheet()
                            }
                            Chip {
                                objectName: "filterChip"
                                label: "筛选"
                                icon: "filter"
                                active: page.tasks ? page.tasks.hasActiveFilters : false
                                tapAction: () => TaskSheetKit.showFilterSheet()
                            }
                        }
                    }

                    // 5. The tag row.
                    Flickable {
                        width: parent.width
                        height: 34
                        contentWidth: tagRow.implicitWidth + 32
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        Row {
                            id: tagRow
                            x: 16
                            spacing: 8
                            Chip {
                                objectName: "tagManagerChip"
                                label: "标签管理"
                                icon: "tag"
                                chevron: false
                                tapAction: () => TagSheetKit.showManager()
                            }
                            Chip {
                                objectName: "clearTagsChip"
                                visible: page.selectedTags.length > 0
                                label: "清除标签筛选"
                                icon: "xmark_circle"
                                chevron: false
                                active: true
                                tapAction: () => { if (page.tasks) page.tasks.selectedTags = [] }
                            }
                            Repeater {
                                model: ctl.tags
                                delegate: Chip {
                                    objectName: "tagChip_" + modelData.name
                                    label: modelData.name
                                    showDot: true
                                    dot: modelData.color
                                    chevron: false
                                    active: page.selectedTags.indexOf(modelData.name) >= 0
                                    tapAction: () => { if (page.tasks) page.tasks.toggleSelectedTag(modelData.name) }
                                }
                            }
                        }
                    }
                }

                // 6. The cards.
                delegate: TaskCard {
                    x: 16
                    width: list.width - 32
                    card: modelData
                    page: ctl
                }

                footer: Column {
                    width: list.width
                    Item {
                        objectName: "emptyBlock"
                        visible: list.count === 0
                        width: parent.width
                        height: visible ? 240 : 0
                        Text {
                            objectName: "emptyText"
                            anchors.centerIn: parent
                            text: "没有待办"
                            font.pixelSize: 16
                            color: SystemColors.secondaryLabel
                        }
                    }
                    // 7. Room for the last card to scroll clear of the batch bar.
                    Item {
                        objectName: "endSpacer"
                        width: parent.width
                        height: page.batch ? 190 : 100
                    }
                }
            }

            // The pull-to-refresh indicator.
            Item {
                objectName: "refreshIndicator"
                anchors.top: tabStrip.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: 28
                height: 28
                anchors.topMargin: 8
                visible: ctl.refreshing || list.pull > 10
                opacity: ctl.refreshing ? 1 : Math.min(1, list.pull / 70)
                KitIcon {
                    anchors.fill: parent
                    name: "refresh"
                    color: SystemColors.secondaryLabel
                    weight: 2
                    rotation: ctl.refreshing ? 0 : list.pull * 4
                    RotationAnimation on rotation {
                        running: ctl.refreshing && DesignKit.animationsEnabled
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                    }
                }
            }

            // 8. The batch bar.
            TaskBatchBar {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
            }
        }
    }
}
