import QtQuick
import Miravet

// The rows of the 教务 section for reminders and focus: the default reminder lead time, the focus
// work and rest lengths, the rest notice, the focus-to-course attribution, the focus statistics
// and the test alert. Each row reads its option again whenever SettingsModSection's revision moves.
Column {
    id: tiles
    objectName: "reminderTiles"
    width: parent ? parent.width : 360

    component Hairline: Rectangle {
        x: 16
        width: tiles.width - 16
        height: 0.5
        color: SystemColors.separator
    }
    component TextButton: Text {
        id: button
        signal clicked()
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: SystemColors.systemBlue
        topPadding: 6
        bottomPadding: 6
        MouseArea {
            anchors.fill: parent
            onClicked: button.clicked()
        }
    }

    // _ReminderLeadTile
    OptionRow {
        id: leadTile
        objectName: "reminderLeadTile"
        readonly property int minutes: SettingsModSection.reminderLeadMinutes
        title: "默认提醒提前量"
        subtitle: "新建活动/截止时默认 " + SettingsModSection.leadLabel(minutes) + " 提醒"
        value: SettingsModSection.leadLabel(minutes)
        onTapped: SettingsModSection.pickReminderLead(leadTile)
    }
    Hairline {}
    // _FocusParamTile: a tap on the row or on the first button picks the work length, the second
    // button the rest length.
    OptionRow {
        id: focusTile
        objectName: "focusParamTile"
        readonly property int work: SettingsModSection.focusWorkMinutes
        readonly property int rest: SettingsModSection.focusRestMinutes
        title: "专注时长"
        subtitle: "轮流进入工作/休息模式；仅对下一次专注生效"
        onTapped: SettingsModSection.pickFocusWork(focusTile)
        trailing: Component {
            Row {
                TextButton {
                    objectName: "focusWorkButton"
                    text: SettingsModSection.focusLabel(focusTile.work)
                    onClicked: SettingsModSection.pickFocusWork(focusTile)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: " / "
                    font.pixelSize: 15
                    color: SystemColors.secondaryLabel
                }
                TextButton {
                    objectName: "focusRestButton"
                    text: SettingsModSection.focusLabel(focusTile.rest)
                    onClicked: SettingsModSection.pickFocusRest(focusTile)
                }
            }
        }
    }
    Hairline {}
    // _FocusRestNotifyTile
    OptionRow {
        objectName: "focusRestNotifyTile"
        title: "休息时提醒我"
        subtitle: "起来休息一下啦"
        interactive: false
        trailing: Component {
            OptionSwitch {
                objectName: "focusRestNotifySwitch"
                checked: SettingsModSection.focusRestNotify
                onToggled: (value) => SettingsModSection.setFocusRestNotify(value)
            }
        }
    }
    Hairline {}
    // _FocusCourseTile
    OptionRow {
        objectName: "focusCourseTile"
        title: "专注自动计入课程"
        subtitle: "上课时段里开始的专注，按开始时间记到那门课上"
        interactive: false
        trailing: Component {
            OptionSwitch {
                objectName: "focusCourseSwitch"
                checked: SettingsModSection.focusAttributeToCourse
                onToggled: (value) => SettingsModSection.setFocusAttributeToCourse(value)
            }
        }
    }
    Hairline {}
    OptionRow {
        objectName: "focusStatsRow"
        title: "专注记录"
        subtitle: "今天 / 本周 / 本月时长、最近七天、按任务分布"
        onTapped: SettingsModSection.openFocusStats()
    }
    Hairline {}
    // The test alert: a tap raises one alert, a right click switches the alert sound.
    OptionRow {
        id: testAlertRow
        objectName: "testAlertRow"
        title: "测试提醒（DING）"
        subtitle: SettingsModSection.testAlertSubtitle
        onTapped: SettingsModSection.testAlert(testAlertRow)
        longPressAction: function() { SettingsModSection.switchAlertSound(testAlertRow) }
    }
}
