import QtQuick
import QtQuick.Layouts
import Miravet

// "专注记录": the totals, habits, the last seven days, this month's splits and the latest
// sessions, or the empty view. Every figure comes from FocusStatsController, built again at each
// redraw; a right click on a session row asks before deleting it.
Rectangle {
    id: page
    objectName: "focusStatsPage"
    readonly property alias controller: stats
    readonly property color cardColor: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"
    readonly property color accent: "#FF699A"
    readonly property color indigo: SystemColors.dark ? "#5E5CE6" : "#5856D6"

    color: SystemColors.systemBackground

    FocusStatsController { id: stats }
    Component.onCompleted: stats.refresh()

    VelkaroHeader {
        id: header
        width: parent.width
        title: "专注记录"
    }

    // The empty view.
    Column {
        objectName: "statsEmpty"
        visible: stats.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - 60, 420)
        spacing: 14
        KitIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 56; height: 56; name: "clock"; color: page.accent }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "还没有专注记录"
            color: SystemColors.label
            font.pixelSize: 19
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "在待办详情页点开始专注，或者到待办页右上角点计时器图标开一段自由专注。结束后这里就会有记录和统计。"
            color: SystemColors.secondaryLabel
            font.pixelSize: 14
        }
        FocusPageButton {
            objectName: "startFreeFocusButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            text: "开始一次自由专注"
            color: page.accent
            onClicked: stats.startFreeFocus()
        }
    }

    component Card: Rectangle {
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 28
        radius: 14
        color: page.cardColor
        Column {
            id: inner
            x: 14; y: 14
            width: parent.width - 28
            spacing: 8
        }
    }
    component CardTitle: Text {
        color: SystemColors.label
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }
    component Note: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        color: SystemColors.secondaryLabel
        font.pixelSize: 12
    }

    Flickable {
        id: scroller
        objectName: "statsCards"
        visible: !stats.empty
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: column
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 12

            // 1. Totals.
            Card {
                Row {
                    width: parent.width
                    Repeater {
                        model: stats.bigStats
                        delegate: Column {
                            objectName: "bigStat" + index
                            width: parent.width / 3
                            spacing: 2
                            Text { text: modelData.caption; color: SystemColors.secondaryLabel; font.pixelSize: 13 }
                            Text {
                                text: modelData.number
                                color: page.accent
                                font.pixelSize: 30
                                font.weight: Font.DemiBold
                            }
                            Text { text: modelData.unit; color: SystemColors.secondaryLabel; font.pixelSize: 12 }
                        }
                    }
                }
                Note { text: "本周从周一算起；跨午夜的会话整段算在开始的那天" }
            }

            // 2. Habits.
            Card {
                objectName: "habitCard"
                visible: stats.hasHabit
                Row {
                    width: parent.width
                    Repeater {
                        model: [["完整走完", stats.completion], ["平均每轮", stats.averageRound], ["总轮数", stats.roundCount]]
                        delegate: Column {
                            width: parent.width / 3
                            spacing: 2
                            Text { text: modelData[0]; color: SystemColors.secondaryLabel; font.pixelSize: 13 }
                            Text { text: modelData[1]; color: SystemColors.label; font.pixelSize: 20; font.weight: Font.DemiBold }
                        }
                    }
                }
                Note { objectName: "interruptedLine"; text: stats.interruptedLine }
            }

            // 3. The last seven days.
            Card {
                CardTitle { text: "最近七天" }
                Row {
                    objectName: "weekChart"
                    width: parent.width
                    height: 120
                    Repeater {
                        model: stats.week
                        delegate: Item {
                            objectName: "weekBar" + index
                            width: parent.width / 7
                            height: 120
                            readonly property real barHeight: modelData.height
                            Text {
                                objectName: "weekBarLabel"
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: bar.top
                                anchors.bottomMargin: 2
                                visible: modelData.positive
                                text: modelData.label
                                color: SystemColors.secondaryLabel
                                font.pixelSize: 10
                            }
                            Rectangle {
                                id: bar
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: day.top
                                anchors.bottomMargin: 4
                                width: 18
                                height: modelData.height
                                radius: 4
                                color: modelData.positive ? page.accent : SystemColors.systemGrey
                            }
                            Text {
                                id: day
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: parent.bottom
                                text: modelData.weekday
                                color: SystemColors.secondaryLabel
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            // 4–7. This month's splits.
            Repeater {
                model: stats.cards
                delegate: Card {
                    id: split
                    objectName: "splitCard" + index
                    readonly property var card: modelData
                    CardTitle { text: split.card.title }
                    Note { visible: text !== ""; text: split.card.line; textFormat: Text.PlainText }
                    Repeater {
                        model: split.card.rows
                        delegate: Column {
                            objectName: "splitRow" + index
                            width: parent.width
                            spacing: 4
                            Item {
                                width: parent.width
                                height: 20
                                Text {
                                    objectName: "splitLabel"
                                    width: parent.width * 0.6
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: SystemColors.label
                                    font.pixelSize: 14
                                }
                                Text {
                                    anchors.right: parent.right
                                    text: modelData.value
                                    color: SystemColors.secondaryLabel
                                    font.pixelSize: 13
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 6
                                radius: 3
                                color: SystemColors.tertiaryFill
                                Rectangle {
                                    objectName: "splitBar"
                                    width: parent.width * modelData.fill
                                    height: parent.height
                                    radius: 3
                                    color: split.card.tags ? page.indigo : page.accent
                                }
                            }
                        }
                    }
                    Note { objectName: "splitOverflow"; visible: text !== ""; text: split.card.overflow }
                }
            }

            // 8. Every session.
            Card {
                Item {
                    width: parent.width
                    height: 22
                    CardTitle { text: "每一次" }
                    Text {
                        anchors.right: parent.right
                        text: stats.allTimeLine
                        color: SystemColors.secondaryLabel
                        font.pixelSize: 13
                    }
                }
                Repeater {
                    model: stats.entries
                    delegate: Item {
                        objectName: "sessionRow" + index
                        width: parent.width
                        height: 52
                        Column {
                            id: when
                            width: 56
                            anchors.verticalCenter: parent.verticalCenter
                            Text { text: modelData.date; color: SystemColors.label; font.pixelSize: 14 }
                            Text { text: modelData.time; color: SystemColors.secondaryLabel; font.pixelSize: 12 }
                        }
                        Column {
                            anchors.left: when.right
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                objectName: "sessionTitle"
                                width: parent.width
                                text: modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: SystemColors.label
                                font.pixelSize: 14
                            }
                            Text {
                                objectName: "sessionDetails"
                                width: parent.width
                                text: modelData.details
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: SystemColors.secondaryLabel
                                font.pixelSize: 12
                            }
                        }
                        ContextMenuRegion {
                            anchors.fill: parent
                            longPressAction: function() { stats.confirmDelete(modelData.uid) }
                        }
                    }
                }
                Note { objectName: "moreLine"; visible: text !== ""; text: stats.moreLine }
            }
        }
    }
}
