import QtQuick
import Miravet

// A link row of the terms page: its title and a trailing right arrow in the tertiary label
// colour; the page opens `address` on a tap.
OptionRow {
    property string address
    trailing: Component {
        KitIcon {
            implicitWidth: 18
            implicitHeight: 18
            name: "arrow_right"
            weight: 2.2
            color: SystemColors.tertiaryLabel
        }
    }
}
