import QtQuick
import QtQuick.Layouts
import Miravet

// The home route: the five tab pages, built once with the home and kept alive in one stack, so
// hidden tabs keep their state and controllers. Shows the page of DesktopNav.index.
StackLayout {
    id: home
    currentIndex: DesktopNav.index

    TabPlaceholderPage { objectName: "tabPage0"; title: "日程" }
    // Until the to-do page lands, its stand-in builds the task controller as that page will,
    // so the list is kept up to date once a second.
    TabPlaceholderPage {
        objectName: "tabPage1"
        title: "待办"
        TaskControllerAnchor {}
    }
    TabPlaceholderPage { objectName: "tabPage2"; title: "专注" }
    TabPlaceholderPage { objectName: "tabPage3"; title: "学业" }
    OptionPage { objectName: "tabPage4" }
}
