import QtQuick
import Miravet

// A full-width pill filled with the accent, its label in white.
SheetPillButton {
    fill: AppAccent.primary
    labelColor: "#FFFFFF"
}
