import QtQuick
import Miravet

// Stands in for a tab page that has not been built yet: shows the tab's name.
Rectangle {
    property string title

    color: SystemColors.pageBackground(false)
    Text {
        anchors.centerIn: parent
        text: parent.title
        color: SystemColors.label
        font.pixelSize: 22
        font.weight: Font.DemiBold
    }
}
