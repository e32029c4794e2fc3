pragma Singleton
import QtQuick
import Miravet

// The colours and icons that carry meaning on the diagnostics page: one per report severity
// and one per module state.
QtObject {
    readonly property color blue: SystemColors.dark ? "#0A84FF" : "#007AFF"

    function severityColor(severity) {
        switch (severity) {
        case "success": return KitColors.systemGreen
        case "degraded": return KitColors.systemOrange
        case "failed": return KitColors.systemRed
        case "incomplete": return KitColors.systemYellow
        case "coordinated": return blue
        }
        return KitColors.systemGrey
    }
    function severityIcon(severity) {
        return severity === "success" || severity === "degraded" || severity === "failed"
               || severity === "incomplete" || severity === "coordinated" ? severity : "incomplete"
    }
    function stateColor(state) {
        switch (state) {
        case "liveSuccess": return KitColors.systemGreen
        case "cache": return KitColors.systemOrange
        case "failed": return KitColors.systemRed
        }
        return KitColors.systemGrey
    }
}
