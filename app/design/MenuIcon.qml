import QtQuick
import Miravet

// A menu item's icon by name: one of KitIcon's glyphs, else one of the app's DesignIcon ones.
Item {
    id: icon
    property string name
    property color color: SystemColors.label

    KitIcon {
        id: glyph
        anchors.fill: parent
        name: icon.name
        color: icon.color
        weight: 1.9
    }
    DesignIcon {
        anchors.fill: parent
        visible: !glyph.knows(icon.name)
        name: icon.name
        color: icon.color
    }
}
