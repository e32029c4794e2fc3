import QtQuick
import Miravet

// The root app: the one content of the program's window. Holds the app's settings (title
// "Miravet", Chinese locale, 24-hour time, brightness from the settings), the desktop frame
// around the root navigator whose first page is the desktop home, the foreground lease and the
// lifecycle of the window, and the deep links. Changing the brightness in the settings switches
// every colour at once (SystemColors.dark), without a restart.
Item {
    id: app
    objectName: "velkaroApp"

    readonly property alias appState: appState
    readonly property string title: appState.title
    readonly property var locale: Qt.locale("zh_CN")
    readonly property bool alwaysUse24HourFormat: appState.alwaysUse24HourFormat
    // The base text style of every route.
    readonly property var fontFamilies: ["HarmonyOS Sans SC", "HarmonyOS Sans", "Microsoft YaHei Light",
                                         "Microsoft YaHei", "Microsoft YaHei UI", "Segoe UI"]

    VelkaroAppState {
        id: appState
        window: app.Window.window
    }

    Rectangle {
        anchors.fill: parent
        color: SystemColors.systemBackground
    }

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

    Component.onCompleted: appState.initState()
    Component.onDestruction: appState.dispose()
}
