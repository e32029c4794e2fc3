import QtQuick
import Miravet

// The card of the practice-score pages: full width, 16 px of padding, corner radius 14, on the
// secondary grouped background. Its children stack in a column; texts default to 15 px in the
// label colour (PracticeCardText).
Rectangle {
    id: card
    default property alias content: column.data

    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 32
    height: implicitHeight
    radius: 14
    color: SystemColors.secondaryGroupedBackground

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
    }
}
