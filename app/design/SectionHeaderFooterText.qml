import QtQuick
import Miravet

// Text in the style of grouped list sections' headers and footers: the page's default font at
// 13 px in the secondary grey.
Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 13
    color: SystemColors.systemGrey
}
