import QtQuick
import Miravet

// A section title: the title in bold 20 px at the left, the trailing view at the right.
Item {
    id: row
    property string title
    property Component trailing: null
    property real titleSize: 20
    // Space on both sides.
    property real inset: 0

    implicitWidth: titleText.implicitWidth + trailingLoader.implicitWidth + 2 * inset + 8
    implicitHeight: Math.max(titleText.implicitHeight, trailingLoader.implicitHeight)

    Text {
        id: titleText
        anchors.left: parent.left
        anchors.leftMargin: row.inset
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width - 2 * row.inset - trailingLoader.width - 8)
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: row.titleSize
        font.weight: Font.Bold
        color: SystemColors.label
    }
    Loader {
        id: trailingLoader
        anchors.right: parent.right
        anchors.rightMargin: row.inset
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: row.trailing
    }
}
