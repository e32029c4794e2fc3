import QtQuick
import Miravet

// The month grid of the calendar face in a window that folds it to the focused week: the window
// shrinks from every row of the month to one row while the focused week's row slides to its top.
// A vertical drag on the grid moves the fold directly; the release settles it folded or unfolded
// and tells the controller. A change of the controller's format from anywhere animates the fold.
//
// The controller is the calendar controller, or any object with `focusedDay` (a date),
// `calendarFormat` (0 month, 2 week) and `setFolded(bool)`. The grid is the item's child; it is
// laid out at the window's width and never rebuilt by the fold.
Item {
    id: root

    property QtObject controller: null
    property real rowHeight: CalendarFoldKit.rowHeight
    default property alias grid: holder.data

    // 0 unfolded … 1 folded; changed only by a drag, its release and a format change.
    property real progress: 0
    readonly property bool dragging: drag.active

    readonly property bool weekFormat: controller !== null && controller.calendarFormat === 2
    readonly property date focusedDay: controller !== null ? controller.focusedDay : new Date()
    readonly property int rows: CalendarFoldKit.monthRowCount(focusedDay.getFullYear(), focusedDay.getMonth() + 1)
    readonly property int focusedRow: CalendarFoldKit.focusedWeekRow(focusedDay.getFullYear(),
                                                                      focusedDay.getMonth() + 1,
                                                                      focusedDay.getDate())
    readonly property real shift: weekFormat ? 0 : CalendarFoldKit.translateOffset(focusedRow, progress)

    property real _startProgress: 0
    property real _pressY: 0
    property real _velocity: 0

    implicitHeight: CalendarFoldKit.visibleHeight(rows, progress)
    height: implicitHeight
    clip: true

    function settle(folded) {
        settleAnimation.stop()
        settleAnimation.from = progress
        settleAnimation.to = folded ? 1 : 0
        settleAnimation.start()
    }

    Component.onCompleted: progress = weekFormat ? 1 : 0

    Item {
        id: holder
        y: -root.shift
        width: root.width
        height: childrenRect.height
    }

    NumberAnimation {
        id: settleAnimation
        target: root
        property: "progress"
        duration: CalendarFoldKit.foldDuration
        easing.type: Easing.OutCubic
    }

    Connections {
        target: root.controller
        function onCalendarFormatChanged() { root.settle(root.weekFormat) }
    }

    DragHandler {
        id: drag
        target: null
        xAxis.enabled: false
        onActiveChanged: {
            if (active) {
                settleAnimation.stop()
                root._startProgress = root.progress
                root._pressY = centroid.scenePressPosition.y
                root._velocity = 0
            } else {
                const folded = CalendarFoldKit.foldsOnRelease(root._velocity, root.progress)
                if (root.controller !== null)
                    root.controller.setFolded(folded)
                root.settle(folded)
            }
        }
        onCentroidChanged: {
            if (!active)
                return
            root._velocity = centroid.velocity.y
            root.progress = CalendarFoldKit.progressAfterDrag(centroid.scenePosition.y - root._pressY,
                                                              root._startProgress)
        }
    }
}
