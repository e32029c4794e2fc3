import QtQuick
import Miravet

// A text of a practice card: outside text shown as it stands, 15 px in the label colour unless
// a line says otherwise, wrapping within the card.
Text {
    width: parent ? parent.width : 0
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 15
    color: SystemColors.label
}
