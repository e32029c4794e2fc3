import QtQuick
import Miravet

// Gallery: the tag picker offering three library tags.
Rectangle {
    id: page
    color: SystemColors.systemBackground
    TagPickerPopup {
        id: picker
        parent: page
        offer: ["作业", "论文", "社团"]
    }
    Timer {
        interval: 1
        running: true
        onTriggered: picker.open()
    }
}
