import QtQuick
import QtQuick.Layouts
import Miravet

// The home route: the five tab pages in one stack, kept alive once built, so hidden tabs keep
// their state and controllers. Shows the page of DesktopNav.index. Only the tab on screen is
// built before the window's first content is drawn, so that costs only what is shown; the other
// four follow in the background right after it, in tab order, so every page has made and
// registered its controller (and started its start-up work) moments after the home appears;
// their visual bodies wait until each is first shown.
StackLayout {
    id: home
    currentIndex: DesktopNav.index

    // A tab page built in the background once the window has drawn its first frame, or at once
    // when it is shown before that; kept from then on. A tab still being built in the background
    // when it is shown is finished at once. `shownOnce` tells the page whether it has been on
    // screen yet: a page built in the background makes its controller and starts its work as
    // usual but builds its visual body only when it is first shown (see TabBody).
    component LazyTab: Loader {
        id: tab
        property bool shown: false
        property bool shownOnce: false
        active: false
        asynchronous: !shown
        onShownChanged: if (shown) { shownOnce = true; active = true }
        Component.onCompleted: if (shown) { shownOnce = true; active = true }

        Connections {
            target: tab.Window.window
            enabled: !tab.active
            function onFrameSwapped() { tab.active = true }
        }
    }

    // The calendar is the tab on screen at start, so it is built whole.
    LazyTab { shown: home.currentIndex === 0; sourceComponent: CalendarPage { objectName: "tabPage0" } }
    LazyTab {
        id: taskTab
        shown: home.currentIndex === 1
        sourceComponent: TaskPage { objectName: "tabPage1"; deferBody: !taskTab.shownOnce }
    }
    LazyTab {
        id: focusTab
        shown: home.currentIndex === 2
        sourceComponent: FocusHomePage { objectName: "tabPage2"; deferBody: !focusTab.shownOnce }
    }
    LazyTab {
        id: scholarTab
        shown: home.currentIndex === 3
        sourceComponent: ScholarPage { objectName: "tabPage3"; deferBody: !scholarTab.shownOnce }
    }
    LazyTab {
        id: optionTab
        shown: home.currentIndex === 4
        sourceComponent: OptionPage { objectName: "tabPage4"; deferBody: !optionTab.shownOnce }
    }
}
