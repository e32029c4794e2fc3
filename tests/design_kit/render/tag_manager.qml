import QtQuick
import Miravet

// Gallery: the tag manager with four tags (no store: the palette colours).
Rectangle {
    id: page
    color: SystemColors.systemBackground
    TagManagerPopup {
        id: sheet
        parent: page
        manager: TagSheetKit.createManager()
        Component.onCompleted: {
            for (const tag of ["作业", "论文", "实验", "社团"])
                manager.add(tag)
        }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: { sheet.open() }
    }
}
