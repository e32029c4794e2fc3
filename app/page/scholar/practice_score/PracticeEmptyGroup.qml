import QtQuick
import Miravet

// What stands in a group of practice records that has none.
Text {
    width: parent ? parent.width : 0
    leftPadding: 4
    rightPadding: 4
    topPadding: 8
    bottomPadding: 18
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 15
    color: SystemColors.secondaryLabel
}
