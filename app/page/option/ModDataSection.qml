import QtQuick
import Miravet

// The settings section "数据": WebDAV sync, LAN sync, export and import of the data, the
// feedback text and the iCalendar import, in that order.
OptionSection {
    id: section
    objectName: "dataSettingsSection"
    header: "数据"

    // 全平台同步: loads the WebDAV settings when it first appears (and starts the automatic sync
    // when it is on and set up); its subtitle follows the settings and the sync service.
    OptionRow {
        id: webDavTile
        objectName: "webDavSyncTile"
        title: "全平台同步"
        subtitle: SettingsModSection.webDavSubtitle
        subtitleLines: 2
        onTapped: SettingsModSection.openWebDavSettings(webDavTile)
        Component.onCompleted: SettingsModSection.webDavTileCreated(webDavTile)
    }
    OptionRow {
        objectName: "lanSyncRow"
        title: "局域网同步"
        subtitle: "同一 Wi-Fi 下，用另一台设备的浏览器访问"
        onTapped: SettingsModSection.openLanSync()
    }
    OptionRow {
        id: exportRow
        objectName: "exportDataRow"
        title: "导出数据"
        subtitle: "导出为 JSON 文件"
        onTapped: SettingsModSection.exportData(exportRow)
    }
    OptionRow {
        id: importRow
        objectName: "importDataRow"
        title: "导入数据"
        subtitle: "从 JSON 文件合并"
        onTapped: SettingsModSection.importData(importRow)
    }
    OptionRow {
        id: feedbackRow
        objectName: "copyFeedbackRow"
        title: "复制反馈信息"
        subtitle: "机型、系统、版本、脱敏日志"
        onTapped: SettingsModSection.copyFeedback(feedbackRow)
    }
    OptionRow {
        id: icalRow
        objectName: "importIcalRow"
        title: "导入 iCal 文件"
        subtitle: "把 .ics 里的日程导入成待办（重复导入不会重复）"
        onTapped: SettingsModSection.importIcal(icalRow)
    }
}
