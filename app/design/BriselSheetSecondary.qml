import QtQuick
import Miravet

// A full-width pill in the neutral system fill, its label in the label colour.
SheetPillButton {
    fill: SystemColors.secondaryFill
    labelColor: SystemColors.label
}
