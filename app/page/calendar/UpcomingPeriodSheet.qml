import QtQuick
import QtQuick.Controls
import Miravet

// The sheet of a class or an exam on the upcoming face: its title, time, place and description
// (plain text). A class offers "查看课程详情", which answers "course" (the face opens the course
// page once the sheet has closed); "知道了" and the backdrop answer nothing.
SheetPopup {
    id: popup
    property string title
    property string time
    property string location
    property string description
    property bool showsCourseButton: false

    contentItem: Item {
        implicitHeight: column.implicitHeight + DesignKit.bottomSafeInset
        transform: Translate { y: popup.slide }

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: SystemColors.sheetBackground
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height, 16)
            color: SystemColors.sheetBackground
        }
        Column {
            id: column
            width: parent.width
            topPadding: 22
            bottomPadding: 12
            spacing: 10

            Text {
                objectName: "periodTitle"
                x: 20
                width: parent.width - 40
                text: popup.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.weight: Font.Bold
                color: SystemColors.label
            }
            UpcomingIconLine {
                objectName: "periodTime"
                x: 20
                width: parent.width - 40
                icon: "clock"
                text: popup.time
                fontSize: 15
            }
            UpcomingIconLine {
                objectName: "periodLocation"
                visible: popup.location.length > 0
                x: 20
                width: parent.width - 40
                icon: "location"
                text: popup.location
                fontSize: 15
            }
            UpcomingIconLine {
                objectName: "periodDescription"
                visible: popup.description.length > 0
                x: 20
                width: parent.width - 40
                icon: "doc_text"
                text: popup.description
                fontSize: 15
                textColor: SystemColors.secondaryLabel
            }
            Item { width: 1; height: 4 }
            SheetPillButton {
                objectName: "periodCourse"
                visible: popup.showsCourseButton
                label: "查看课程详情"
                fill: AppAccent.primary
                labelColor: "#FFFFFF"
                onTapped: popup.finish("course")
            }
            SheetPillButton {
                objectName: "periodDismiss"
                label: "知道了"
                fill: "transparent"
                labelColor: AppAccent.primary
                onTapped: popup.dismiss()
            }
        }
    }
}
