import QtQuick
import QtQuick.Layouts
import Miravet

// The home route: the five tab pages in one stack, kept alive once built, so hidden tabs keep
// their state and controllers. Shows the page of DesktopNav.index. Only the tab on screen is
// built with the home, so the window's first content costs only what is shown. The 专注 and 设置
// tabs, whose controllers have start-up work of their own (the adoption of interrupted focus
// runs; the settings controller), are built in the background right after that first content is
// drawn; 待办 and 学业 when they are first shown (their services run without the page: the task
// controllers start with the home hooks).
StackLayout {
    id: home
    currentIndex: DesktopNav.index

    // A tab page built when it is first shown, synchronously so it is there as soon as the index
    // says so, or, when `early`, in the background after the window's first frame; kept from then
    // on. A tab still being built in the background when it is shown is finished at once.
    component LazyTab: Loader {
        property bool shown: false
        property bool early: false
        active: false
        asynchronous: !shown
        onShownChanged: if (shown) active = true
        Component.onCompleted: if (shown) active = true
    }

    // After the first frame with the home in it: the early tabs start building.
    Connections {
        id: firstFrame
        target: home.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            for (let i = 0; i < home.children.length; ++i) {
                const tab = home.children[i]
                if (tab.early)
                    tab.active = true
            }
        }
    }

    TabPlaceholderPage { objectName: "tabPage0"; title: "日程" }
    LazyTab { shown: home.currentIndex === 1; sourceComponent: TaskPage { objectName: "tabPage1" } }
    LazyTab { shown: home.currentIndex === 2; early: true; sourceComponent: FocusHomePage { objectName: "tabPage2" } }
    LazyTab { shown: home.currentIndex === 3; sourceComponent: ScholarPage { objectName: "tabPage3" } }
    LazyTab { shown: home.currentIndex === 4; early: true; sourceComponent: OptionPage { objectName: "tabPage4" } }
}
