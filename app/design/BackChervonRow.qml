import QtQuick
import Miravet

// The trailing part of a settings row: the leading view when given, a small gap, and a small
// forward chevron in the tertiary label colour.
Row {
    id: row
    property Component leading: null
    spacing: 6

    Loader {
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: row.leading
        active: row.leading !== null
    }
    KitIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        name: "chevron_forward"
        weight: 2.6
        color: SystemColors.tertiaryLabel
    }
}
