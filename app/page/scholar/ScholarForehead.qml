import QtQuick
import Miravet

// The header strip of a section card: its symbol and name, an optional warning, and the
// freshness marker ("更新于 N 分钟前" with a tick, an exclamation mark from 5 minutes on) when
// `seconds` is given. Only the marker follows the controller's 1 s timer.
Item {
    id: forehead
    property string glyph
    property string label
    property string warning: ""
    // Seconds since the section's update, or a negative number for no marker.
    property real seconds: -1

    implicitHeight: 36
    height: 36

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            text: forehead.glyph
            font.pixelSize: 15
            color: SystemColors.label
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "foreheadLabel"
            text: forehead.label
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: SystemColors.label
            anchors.verticalCenter: parent.verticalCenter
        }
        KitIcon {
            visible: forehead.warning.length > 0
            width: 16
            height: 16
            name: "exclamation_circle"
            color: SystemColors.systemOrange
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "foreheadWarning"
            visible: forehead.warning.length > 0
            text: forehead.warning
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: SystemColors.secondaryLabel
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Row {
        objectName: "freshness"
        visible: forehead.seconds >= 0
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        readonly property bool warn: ScholarPageFormat.freshnessWarning(forehead.seconds)
        readonly property string text: ScholarPageFormat.freshnessText(forehead.seconds)
        KitIcon {
            objectName: "freshnessIcon"
            readonly property bool warn: parent.warn
            width: 14
            height: 14
            name: parent.warn ? "exclamation_circle" : "checkmark_circle"
            color: parent.warn ? SystemColors.systemOrange : SystemColors.systemGreen
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "freshnessText"
            text: parent.text
            font.pixelSize: 12
            color: SystemColors.secondaryLabel
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
