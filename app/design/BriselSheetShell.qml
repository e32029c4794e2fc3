import QtQuick
import Miravet

// The frame of a sheet: a panel with rounded top corners in the system background, the title
// (semibold) and, when given, the subtitle in the secondary label colour, then the child views
// in order. It keeps clear of the window's bottom safe inset.
Item {
    id: shell
    property string title
    property string subtitle
    property real radius: 16
    property int titleWeight: Font.DemiBold
    default property alias content: body.data

    implicitWidth: 360
    implicitHeight: column.implicitHeight + DesignKit.bottomSafeInset

    Rectangle {
        anchors.fill: parent
        radius: shell.radius
        color: SystemColors.sheetBackground
    }
    Rectangle {
        // Squares the bottom corners.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height, shell.radius)
        color: SystemColors.sheetBackground
    }
    Column {
        id: column
        width: parent.width
        topPadding: 20
        spacing: 4

        Text {
            objectName: "sheetTitle"
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            horizontalAlignment: Text.AlignHCenter
            text: shell.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 17
            font.weight: shell.titleWeight
            color: SystemColors.label
        }
        Text {
            objectName: "sheetSubtitle"
            visible: shell.subtitle.length > 0
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            horizontalAlignment: Text.AlignHCenter
            text: shell.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: SystemColors.secondaryLabel
        }
        Item { width: 1; height: 8 }
        Column {
            id: body
            width: parent.width
        }
    }
}
