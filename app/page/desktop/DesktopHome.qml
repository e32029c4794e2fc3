import QtQuick
import QtQuick.Layouts
import Miravet

// The home route: the five tab pages in one stack, kept alive once built, so hidden tabs keep
// their state and controllers. Shows the page of DesktopNav.index. Only the tab on screen is
// built before the window's first content is drawn, so that costs only what is shown; the other
// four follow in the background right after it, in tab order, so every page has made and
// registered its controller (and started its start-up work) moments after the home appears.
StackLayout {
    id: home
    currentIndex: DesktopNav.index

    // A tab page built in the background once the window has drawn its first frame, or at once
    // when it is shown before that; kept from then on. A tab still being built in the background
    // when it is shown is finished at once.
    component LazyTab: Loader {
        id: tab
        property bool shown: false
        active: false
        asynchronous: !shown
        onShownChanged: if (shown) active = true
        Component.onCompleted: if (shown) active = true

        Connections {
            target: tab.Window.window
            enabled: !tab.active
            function onFrameSwapped() { tab.active = true }
        }
    }

    LazyTab { shown: home.currentIndex === 0; sourceComponent: CalendarPage { objectName: "tabPage0" } }
    LazyTab { shown: home.currentIndex === 1; sourceComponent: TaskPage { objectName: "tabPage1" } }
    LazyTab { shown: home.currentIndex === 2; sourceComponent: FocusHomePage { objectName: "tabPage2" } }
    LazyTab { shown: home.currentIndex === 3; sourceComponent: ScholarPage { objectName: "tabPage3" } }
    LazyTab { shown: home.currentIndex === 4; sourceComponent: OptionPage { objectName: "tabPage4" } }
}
