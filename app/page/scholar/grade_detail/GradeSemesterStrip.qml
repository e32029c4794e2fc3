import QtQuick
import Miravet

// The semester picker of the grade pages: a card holding a sideways list, 81 px high, of one
// bar-less TwoLineCard per semester, 120 px wide and 6 px apart. `chips` holds {title, value}
// per semester; the chip at `selectedIndex` is blue, the others grey. A tap hands the chip's
// position to `chooseAction`; a right click to `secondaryAction` when there is one.
RoundRectangleCard {
    id: card
    property var chips: []
    property int count: 0
    property int selectedIndex: -1
    property var chooseAction: null
    property var secondaryAction: null

    feedback: false
    implicitHeight: 81 + 2 * padding

    ListView {
        id: strip
        objectName: "gradeSemesterStrip"
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        interactive: contentWidth > width
        model: card.count
        delegate: TwoLineCard {
            id: chip
            required property int index
            readonly property var data: card.chips[index] || ({})
            readonly property bool selected: card.selectedIndex === index
            objectName: "gradeChip" + index
            cardWidth: 120
            height: 81
            barless: true
            caption: data.title || ""
            value: data.value || ""
            lightColor: selected ? "#DAEAFF" : SystemColors.secondaryFill
            darkColor: selected ? "#008CFF" : SystemColors.secondaryLabel
            tapAction: function() { if (card.chooseAction) card.chooseAction(index) }
            longPressAction: card.secondaryAction ? function() { card.secondaryAction(index) } : null
        }
    }
}
