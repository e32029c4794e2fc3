import QtQuick
import Miravet

// The update dialog (dismissable) over a plain page, for review.
Rectangle {
    width: 800
    height: 600
    color: SystemColors.systemBackground
    UpdatePromptPopup {
        id: prompt
        title: "更新可用"
        message: "有新版本可用：v1.5.1\n修复了成绩页在夜间模式下的配色"
        forced: false
    }
    // Opened once the page is in its window.
    Timer { running: true; interval: 0; onTriggered: prompt.open() }
}
