import QtQuick
import Miravet

// The title of a group of practice records with its count, "已计入总分（3）".
Text {
    width: parent ? parent.width : 0
    leftPadding: 4
    rightPadding: 4
    topPadding: 4
    bottomPadding: 10
    textFormat: Text.PlainText
    font.pixelSize: 14
    font.weight: Font.DemiBold
    color: SystemColors.secondaryLabel
}
