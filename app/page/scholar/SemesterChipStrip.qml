import QtQuick
import Miravet

// The strip of semester chips shared by the academic home screen and the pages opened for one
// semester: 30 px high, scrolling sideways, one chip per semester name in list order. The chip
// at `selectedIndex` is marked (none when the position names no semester); a tap hands the
// chip's position to `chooseAction`.
ListView {
    id: strip
    property var names: []
    property int selectedIndex: -1
    property var chooseAction: null

    height: 30
    orientation: ListView.Horizontal
    spacing: 8
    clip: true
    interactive: contentWidth > width
    model: names
    delegate: AnimateButton {
        required property int index
        required property string modelData
        objectName: "semesterChip" + index
        height: 30
        width: Math.max(90, implicitWidth)
        text: ScholarPageFormat.semesterChip(modelData)
        readonly property bool selected: strip.selectedIndex === index
        lightColor: selected ? "#DAEAFF" : SystemColors.secondaryFill
        darkColor: selected ? "#008CFF" : SystemColors.secondaryLabel
        tapAction: function() { if (strip.chooseAction) strip.chooseAction(index) }
    }
}
