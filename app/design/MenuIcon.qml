import QtQuick
import Miravet

// A menu item's icon by name (KitIcon's glyphs).
KitIcon {
    weight: 1.9
    color: SystemColors.label
}
