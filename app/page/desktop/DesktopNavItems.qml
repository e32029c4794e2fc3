pragma Singleton
import QtQuick

// The rail's entries in tab order: icon and label of each tab.
QtObject {
    readonly property var all: [
        { icon: "calendar", label: "日程" },
        { icon: "checkmark_circle", label: "待办" },
        { icon: "clock", label: "专注" },
        { icon: "book", label: "学业" },
        { icon: "gear", label: "设置" }
    ]
}
