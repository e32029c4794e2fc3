pragma Singleton
import QtQuick
import Miravet

// The colours and icons that carry meaning on the diagnostics page: one per report severity
// and one per module state.
QtObject {
    function severityColor(severity) {
        switch (severity) {
        case "success": return SystemColors.systemGreen
        case "degraded": return SystemColors.systemOrange
        case "failed": return SystemColors.systemRed
        case "incomplete": return SystemColors.systemYellow
        case "coordinated": return SystemColors.systemBlue
        }
        return SystemColors.systemGrey
    }
    function severityIcon(severity) {
        return severity === "success" || severity === "degraded" || severity === "failed"
               || severity === "incomplete" || severity === "coordinated" ? severity : "incomplete"
    }
    function stateColor(state) {
        switch (state) {
        case "liveSuccess": return SystemColors.systemGreen
        case "cache": return SystemColors.systemOrange
        case "failed": return SystemColors.systemRed
        }
        return SystemColors.systemGrey
    }
}
