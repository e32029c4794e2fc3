import QtQuick
import Miravet

// Stands in for a page the settings open that has not been built yet: the navigation bar with
// the row's title and the back control, over the page background.
Rectangle {
    id: page
    objectName: "optionPlaceholderPage"
    property string title

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    VelkaroHeader {
        width: parent.width
        title: page.title
    }
}
