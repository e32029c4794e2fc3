import QtQuick
import Miravet

// A paragraph row of the terms page: 15 pt text in the label colour with line height 1.6. An
// empty paragraph takes no room.
Text {
    width: parent ? parent.width : 0
    visible: text.length > 0
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pointSize: 15
    lineHeight: 1.6
    color: SystemColors.label
}
