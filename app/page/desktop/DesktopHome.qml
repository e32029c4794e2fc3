import QtQuick
import QtQuick.Layouts
import Miravet

// The home route: the five tab pages, built once with the home and kept alive in one stack, so
// hidden tabs keep their state and controllers. Shows the page of DesktopNav.index.
StackLayout {
    id: home
    currentIndex: DesktopNav.index

    CalendarPage { objectName: "tabPage0" }
    TaskPage { objectName: "tabPage1" }
    FocusHomePage { objectName: "tabPage2" }
    ScholarPage { objectName: "tabPage3" }
    OptionPage { objectName: "tabPage4" }
}
