import QtQuick
import Miravet

// The calendar face's day grid: the rows of `page.gridCells` (a month page, or the focused week
// when folded), 48 px each, seven cells a row, Monday first. A cell shows its number (on a blue
// disc when selected, a grey one when today) and up to ten markers in one row under it. It draws
// no header or weekday row and handles no swipes: paging and folding belong to the items around
// it. Days outside the grid's range are drawn in light grey and ignore taps.
//
// One Tab stop for the keyboard, as the date-time sheet's grid: the arrows move the selected day
// by a day or a week and Page Up and Page Down by a page (a month, or a week when folded); past
// the edge of the shown month or week the grid pages with it.
Item {
    id: grid
    objectName: "calendarGrid"

    activeFocusOnTab: true
    Keys.onPressed: event => {
        const steps = { [Qt.Key_Left]: [-1, 0], [Qt.Key_Right]: [1, 0], [Qt.Key_Up]: [-7, 0],
                        [Qt.Key_Down]: [7, 0], [Qt.Key_PageUp]: [0, -1], [Qt.Key_PageDown]: [0, 1] }
        const step = steps[event.key]
        if (step && grid.page && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
            grid.page.stepSelection(step[0], step[1])
            event.accepted = true
        }
    }

    // The CalendarPageController.
    property QtObject page: null
    property real rowHeight: 48
    readonly property real cellWidth: width / 7

    implicitHeight: (page ? page.gridRows : 6) * rowHeight
    height: implicitHeight

    Repeater {
        model: grid.page ? grid.page.gridCells : []
        delegate: Item {
            id: cell
            objectName: "gridCell_" + index
            required property var modelData
            required property int index
            readonly property int markerCount: modelData.markers.length
            x: (index % 7) * grid.cellWidth
            y: Math.floor(index / 7) * grid.rowHeight
            width: grid.cellWidth
            height: grid.rowHeight

            Rectangle {
                id: disc
                width: 32
                height: 32
                radius: 16
                anchors.horizontalCenter: parent.horizontalCenter
                y: 3
                visible: cell.modelData.disc !== 0
                color: cell.modelData.disc === 1 ? Qt.rgba(SystemColors.systemBlue.r, SystemColors.systemBlue.g,
                                                           SystemColors.systemBlue.b, 0.5)
                                                 : Qt.rgba(0x99 / 255, 0x99 / 255, 0x99 / 255, 0.5)
            }
            Text {
                anchors.centerIn: disc
                text: cell.modelData.day
                font.pixelSize: 16
                color: cell.modelData.numberColor.a === 0 ? SystemColors.label : cell.modelData.numberColor
            }
            Row {
                objectName: "markers"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 38
                height: 6
                Repeater {
                    model: cell.modelData.markers
                    delegate: Item {
                        required property var modelData
                        width: modelData.size + 0.6
                        height: 6
                        CustomDecoration {
                            x: 0.3
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.modelData.size
                            height: parent.modelData.size
                            shape: parent.modelData.shape
                            color: parent.modelData.color
                        }
                    }
                }
            }
            // A tap handler, not a mouse area: the drags around the grid (fold, paging) must still
            // see a press that starts on a day.
            TapHandler {
                enabled: cell.modelData.inRange
                onTapped: grid.page.tapDay(cell.index)
            }
        }
    }
}
