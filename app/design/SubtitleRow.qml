import QtQuick
import Miravet

// A section title: the title in bold 20 px at the left (followed by `besideTitle`, when given),
// the trailing view at the right.
Item {
    id: row
    property string title
    property Component trailing: null
    property Component besideTitle: null
    property real titleSize: 20
    // Space on both sides.
    property real inset: 0
    // Room kept free between the title (with what stands beside it) and the trailing view, for
    // something laid over the row: the title elides first.
    property real middleRoom: 0
    // Where the title with what stands beside it ends, and where the trailing view starts.
    readonly property real titleEnd: besideLoader.x + besideLoader.width
    readonly property real trailingStart: trailingLoader.x

    implicitWidth: titleText.implicitWidth + besideLoader.implicitWidth + trailingLoader.implicitWidth + 2 * inset + 8
                   + middleRoom
    implicitHeight: Math.max(titleText.implicitHeight, trailingLoader.implicitHeight)

    Text {
        id: titleText
        anchors.left: parent.left
        anchors.leftMargin: row.inset
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(implicitWidth, row.width - 2 * row.inset - besideLoader.anchors.leftMargin
                                                   - besideLoader.width - trailingLoader.width - 8 - row.middleRoom))
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: row.titleSize
        font.weight: Font.Bold
        color: SystemColors.label
    }
    Loader {
        id: besideLoader
        anchors.left: titleText.right
        anchors.leftMargin: item ? 6 : 0
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: row.besideTitle
    }
    Loader {
        id: trailingLoader
        anchors.right: parent.right
        anchors.rightMargin: row.inset
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: row.trailing
    }
}
