import QtQuick
import Miravet

// The root content the application puts into the engine's view: the desktop frame around the
// root navigator, whose first page is the desktop home.
Item {
    id: app
    objectName: "velkaroApp"

    DesktopFrame {
        id: frame
        anchors.fill: parent

        RootStackView {
            id: rootStack
            objectName: "rootStack"
            initialItem: homeComponent
        }
    }

    Component {
        id: homeComponent
        DesktopHome {}
    }
}
