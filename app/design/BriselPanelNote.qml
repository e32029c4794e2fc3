import QtQuick
import Miravet

// A paragraph of an info panel, in the secondary label colour with a line height of 1.4.
Text {
    width: parent ? parent.width : implicitWidth
    leftPadding: 20
    rightPadding: 20
    topPadding: 4
    bottomPadding: 4
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    lineHeightMode: Text.ProportionalHeight
    lineHeight: 1.4
    font.pixelSize: 14
    color: SystemColors.secondaryLabel
}
