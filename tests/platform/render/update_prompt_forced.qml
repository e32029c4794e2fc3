import QtQuick
import Miravet

// The update dialog (forced) over a plain page, for review.
Rectangle {
    width: 800
    height: 600
    color: SystemColors.systemBackground
    UpdatePromptPopup {
        id: prompt
        title: "需要更新后才能继续使用"
        message: "当前版本 1.5.0-miravet.1 已经太旧，请更新到 v2.0.0。\n\n全新的课程表与专注统计"
        forced: true
    }
    // Opened once the page is in its window.
    Timer { running: true; interval: 0; onTriggered: prompt.open() }
}
