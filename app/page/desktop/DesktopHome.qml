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
        // The tag manager and the batch bar, until the to-do page takes them over.
        Text {
            objectName: "todoTagManager"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 40
            text: "标签管理"
            font.pixelSize: 15
            color: SystemColors.systemBlue
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                onClicked: TagSheetKit.showManager()
            }
        }
        TaskBatchBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }
    FocusHomePage { objectName: "tabPage2" }
    ScholarPage { objectName: "tabPage3" }
    OptionPage { objectName: "tabPage4" }
}
