import QtQuick
import Miravet

// Gallery: the tag manager's colour pop-up for "论文" over the manager.
Rectangle {
    id: page
    color: SystemColors.systemBackground
    TagManagerPopup {
        id: sheet
        parent: page
        manager: TagSheetKit.createManager()
        Component.onCompleted: {
            for (const tag of ["作业", "论文", "实验"])
                manager.add(tag)
        }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: { sheet.open(); sheet.openColors("论文") }
    }
}
