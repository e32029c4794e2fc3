import QtQuick
import Miravet

// The hairline between the rows of a practice detail card.
Rectangle {
    width: parent ? parent.width : 0
    height: 0.5
    color: SystemColors.separator
}
