import QtQuick
import Miravet

// Gallery: the pinned header at rest and scrolled (offscreen draws no blur), the rolling
// status text and the refresh indicator in each mode.
Rectangle {
    color: SystemColors.systemBackground

    Row {
        id: pages
        spacing: 12
        x: 12
        y: 12
        Repeater {
            model: [0, 6, 100]
            delegate: Rectangle {
                width: 280
                height: 300
                color: SystemColors.systemBackground
                border.color: SystemColors.separator
                clip: true
                Flickable {
                    id: list
                    anchors.fill: parent
                    contentHeight: 1200
                    Component.onCompleted: contentY = -topMargin + modelData
                    Column {
                        Repeater {
                            model: 24
                            Rectangle {
                                width: 280
                                height: 50
                                color: index % 2 ? (SystemColors.dark ? "#3A1F2A" : "#FFE3EC") : (SystemColors.dark ? "#1F2A3A" : "#E3EEFF")
                                Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "第 " + (index + 1) + " 行内容"; color: SystemColors.label }
                            }
                        }
                    }
                }
                VelkaroSliverTextHeader {
                    flickable: list
                    title: "成绩 · " + modelData + " px"
                    trailing: Component { KitIcon { width: 22; height: 22; name: "refresh"; color: AppAccent.primary } }
                }
            }
        }
    }

    Column {
        x: 12
        y: pages.y + 320
        spacing: 8
        Text { text: "RollingShimmerText（静止时与扫光中）"; color: SystemColors.secondaryLabel; font.pixelSize: 13 }
        Row {
            spacing: 24
            RollingShimmerText { text: "正在连接教务网……" }
            RollingShimmerText { text: "正在刷新课表"; progress: 0.22 }
        }
        Text { text: "RefreshStatusIndicator：drag 30% / drag 80% / armed / refresh / done 50%"; color: SystemColors.secondaryLabel; font.pixelSize: 13 }
        Row {
            spacing: 8
            Repeater {
                model: [
                    { mode: RefreshStatusIndicator.Drag, pulled: 30 },
                    { mode: RefreshStatusIndicator.Drag, pulled: 80 },
                    { mode: RefreshStatusIndicator.Armed, pulled: 110 },
                    { mode: RefreshStatusIndicator.Refresh, pulled: 60 },
                    { mode: RefreshStatusIndicator.Done, pulled: 30 },
                ]
                delegate: Rectangle {
                    width: 168
                    height: 64
                    color: SystemColors.tertiaryFill
                    radius: 8
                    RefreshStatusIndicator {
                        width: parent.width
                        statusText: "同步成绩"
                        mode: modelData.mode
                        pulledExtent: modelData.pulled
                        triggerPullDistance: 100
                        indicatorExtent: 60
                    }
                }
            }
        }
    }
}
