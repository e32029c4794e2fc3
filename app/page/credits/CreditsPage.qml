import QtQuick
import Miravet

// The credits page "关于", opened from the settings with the display version: the program and its
// version, whose work it builds on, the people who made it (the code contributors fetched once
// per opening, or the built-in list) and where its source is. Nothing on it reacts to taps.
Rectangle {
    id: page
    objectName: "creditsPage"
    property string version: ""
    readonly property alias state_: credits

    color: SystemColors.pageBackground(false)

    CreditsPageState {
        id: credits
    }
    Component.onCompleted: credits.start()
    Component.onDestruction: credits.close()

    component Heading: Text {
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        textFormat: Text.PlainText
        color: SystemColors.label
        font.pixelSize: 18
        font.bold: true
    }
    component Gap: Item {
        width: 1
    }
    component Name: Text {
        textFormat: Text.PlainText
        color: SystemColors.label
        font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height - topMargin, column.implicitHeight + footer.implicitHeight + 32)
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: 16
            width: flick.width - 32

            Gap { height: 64 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                AppLogo {
                    width: 108
                    height: 108
                    radius: 24
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    id: identity
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: "Miravet"
                        color: SystemColors.label
                        font.pixelSize: 32
                    }
                    Text {
                        objectName: "versionText"
                        text: page.version + " 版本"
                        textFormat: Text.PlainText
                        color: SystemColors.label
                        font.pixelSize: 12
                    }
                    Gap { height: 10 }
                    Repeater {
                        model: ["Velkaro 的非官方修改版", "基于上游 v1.3.0，2026 年 9 月起修改", "与官方无关，问题请反馈到本仓库"]
                        Text {
                            anchors.horizontalCenter: identity.horizontalCenter
                            text: modelData
                            color: SystemColors.systemGrey
                            font.pixelSize: 11
                        }
                    }
                }
            }

            Gap { height: 24 }
            Heading {
                text: "制作人员"
                font.pixelSize: 20
            }

            Gap { height: 24 }
            Heading { text: "🎨设计" }
            Gap { height: 16 }
            Row {
                width: column.width
                Repeater {
                    model: credits.designers
                    Name {
                        width: column.width / 2
                        text: modelData
                    }
                }
            }

            Gap { height: 24 }
            Heading { text: "\uD83E\uDDD1\u200D\uD83D\uDCBB开发" }
            Gap { height: 16 }
            Item {
                objectName: "contributorsLoading"
                visible: credits.loading
                width: column.width
                height: visible ? spinner.height + 32 : 0
                ActivitySpinner {
                    id: spinner
                    anchors.centerIn: parent
                    width: 2 * radius + 8
                    height: width
                    radius: 10
                    color: SystemColors.secondaryLabel
                    NumberAnimation on phase {
                        from: 0
                        to: 1
                        duration: 1000
                        loops: Animation.Infinite
                        running: credits.loading
                    }
                }
            }
            Column {
                objectName: "contributorRows"
                visible: !credits.loading
                width: column.width
                spacing: 12
                Repeater {
                    model: credits.loading ? [] : credits.contributorRows
                    Row {
                        objectName: "contributorRow"
                        width: column.width
                        readonly property var names: modelData
                        Repeater {
                            model: parent.names
                            Name {
                                objectName: "contributorName"
                                width: parent.names.length === 1 ? column.width : column.width / 2
                                text: modelData
                            }
                        }
                    }
                }
            }

            Gap { height: 24 }
            Heading { text: "🔧魔改" }
            Gap { height: 16 }
            Name {
                width: column.width
                text: credits.editionMaintainer
                font.pixelSize: 18
            }
        }

        Column {
            id: footer
            x: 16
            width: flick.width - 32
            y: Math.max(column.implicitHeight + 24, flick.contentHeight - implicitHeight - 16)
            spacing: 4
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: ""
                color: SystemColors.secondaryLabel
                font.pixelSize: 12
            }
            Text {
                objectName: "sourceLine"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                textFormat: Text.PlainText
                text: "源码：" + credits.sourceAddress
                color: SystemColors.secondaryLabel
                font.pixelSize: 12
            }
        }
    }

    VelkaroSliverTextHeader {
        flickable: flick
        title: "关于"
    }
}
