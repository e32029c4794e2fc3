import QtQuick
import Miravet

// Gallery: cards, buttons, columns, section elements and thumbnails.
Rectangle {
    color: SystemColors.dark ? "#000000" : "#F2F2F7"

    Column {
        x: 24
        y: 20
        width: 852
        spacing: 14

        SectionHeader { text: "卡片（RoundRectangleCard）" }
        Row {
            spacing: 16
            RoundRectangleCard {
                width: 260
                height: 90
                Column {
                    spacing: 4
                    Text { text: "高等数学（上）"; font.pixelSize: 17; font.weight: Font.DemiBold; color: SystemColors.label }
                    Text { text: "周一 1-2 节 · 紫金港东1A-101"; font.pixelSize: 13; color: SystemColors.secondaryLabel }
                }
            }
            RoundRectangleCardWithForehead {
                width: 260
                tint: SystemColors.dark ? "#4A2030" : "#FFD6E3"
                forehead: Component {
                    Text {
                        leftPadding: 14
                        topPadding: 8
                        bottomPadding: 8
                        text: "今日课程 · 3 节"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: AppAccent.text
                    }
                }
                Text { text: "下一节：线性代数 10:00"; font.pixelSize: 15; color: SystemColors.label }
            }
            RoundRectangleCard {
                width: 240
                height: 90
                scale: 0.95
                Text { text: "按下时缩小到 0.95"; font.pixelSize: 15; color: SystemColors.label }
            }
        }

        SectionHeader { text: "统计卡片（TwoLineCard）" }
        Row {
            spacing: 12
            TwoLineCard { cardWidth: 150; caption: "平均绩点"; value: "3.86"; lightColor: "#FFD6E3"; darkColor: "#FF699A" }
            TwoLineCard { cardWidth: 150; caption: "已修学分"; value: "96.5"; extra: "160"; lightColor: "#D6F0FF"; darkColor: "#5AC8FA" }
            TwoLineCard { cardWidth: 150; caption: "本周专注"; value: "12.4"; extra: "小时"; barless: true; lightColor: "#E2F7D9"; darkColor: "#34C759" }
            TwoLineCard { cardWidth: 150; caption: "一个很长很长很长很长的标题会缩小"; value: "1234567.89"; extra: "很长的附加"; lightColor: "#FFF1CC"; darkColor: "#FFCC00" }
        }

        SectionHeader { text: "按钮与分栏（AnimateButton / MultipleColumns）" }
        Row {
            spacing: 12
            AnimateButton { text: "刷新成绩" }
            AnimateButton { text: "导出"; lightColor: "#D6F0FF"; darkColor: "#5AC8FA" }
            CardFlipSwitcher {
                flipKey: "gpa"
                face: "五分制 4.12"
                faceBuilder: Component {
                    Rectangle {
                        property var face
                        implicitWidth: 150
                        implicitHeight: 40
                        radius: 10
                        color: SystemColors.secondaryFill
                        Text { anchors.centerIn: parent; text: String(parent.face); color: SystemColors.label; font.pixelSize: 14 }
                    }
                }
            }
        }
        RoundRectangleCard {
            width: 852
            MultipleColumns {
                labels: ["平均绩点", "学分", "课程数"]
                values: ["3.86", "24.5", "8"]
            }
        }

        SectionHeader { text: "标题行与设置行尾" }
        RoundRectangleCard {
            width: 852
            Column {
                spacing: 10
                SubtitleRow {
                    width: 820
                    title: "本学期课程"
                    trailing: Component { Text { text: "全部"; color: AppAccent.primary; font.pixelSize: 15 } }
                }
                SubSubtitleRow {
                    width: 820
                    inset: 2
                    title: "考试安排"
                    trailing: Component { BackChervonRow { leading: Component { Text { text: "3 场"; color: SystemColors.secondaryLabel; font.pixelSize: 15 } } } }
                }
                Row {
                    spacing: 16
                    Text { text: "附件缩略图："; color: SystemColors.label; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
                    AttachmentThumbnail { path: Qt.resolvedUrl("photo_sample.jpg") }
                    AttachmentThumbnail { path: "/nowhere/missing.jpg" }
                    AttachmentThumbnail { path: "/nowhere/report.pdf" }
                    Text { text: "（pdf 无缩略图）"; color: SystemColors.secondaryLabel; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
        SectionHeaderFooterText { width: 852; leftPadding: 16; text: "<b>外部文字按纯文本显示</b> 这一段是分组列表的脚注样式。" }
    }
}
