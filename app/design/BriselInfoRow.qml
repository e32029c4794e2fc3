import QtQuick
import Miravet

// A row of an info panel: an icon when the state is given (yes: a filled check circle in
// system green; no: an exclamation circle in system orange), the label taking the free width,
// and the value (green for yes, orange for no, else the secondary label colour).
Item {
    id: row
    property string label
    property string value
    // true, false, or null for no state.
    property var rowState: null

    readonly property bool hasState: rowState === true || rowState === false
    readonly property color valueColor: rowState === true ? SystemColors.systemGreen
                                        : rowState === false ? SystemColors.systemOrange : SystemColors.secondaryLabel

    width: parent ? parent.width : implicitWidth
    implicitWidth: labelText.implicitWidth + valueText.implicitWidth + 80
    implicitHeight: Math.max(40, Math.max(labelText.implicitHeight, valueText.implicitHeight) + 16)

    KitIcon {
        id: icon
        objectName: "stateIcon"
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: row.hasState ? 18 : 0
        height: 18
        visible: row.hasState
        name: row.rowState === true ? "check_circle_fill" : "exclamation_circle"
        color: row.rowState === true ? SystemColors.systemGreen : SystemColors.systemOrange
    }
    Text {
        id: labelText
        anchors.left: icon.right
        anchors.leftMargin: row.hasState ? 8 : 0
        anchors.right: valueText.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: SystemColors.label
    }
    Text {
        id: valueText
        objectName: "infoValue"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width * 0.55)
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 15
        color: row.valueColor
    }
}
