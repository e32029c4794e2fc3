import QtQuick
import Miravet

// Turns a horizontal swipe across its child into one paging step: a swipe to the left pages
// forward (+1), to the right back (-1), when it travelled swipeDistance, or flingDistance at
// flingVelocity or faster. A cancelled drag pages nothing.
Item {
    id: root

    default property alias content: holder.data
    property real swipeDistance: 90
    property real flingDistance: 40
    property real flingVelocity: 900
    // Horizontal displacement since the drag began.
    property real dx: 0
    property real _pressX: 0

    signal step(int steps)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        width: root.width
        height: root.height
    }

    DragHandler {
        id: drag
        target: null
        yAxis.enabled: false
        onActiveChanged: {
            if (active) {
                root._pressX = centroid.scenePressPosition.x
                root.dx = centroid.scenePosition.x - root._pressX
            }
        }
        onCentroidChanged: {
            if (active)
                root.dx = centroid.scenePosition.x - root._pressX
        }
        onGrabChanged: function(transition, point) {
            if (transition === PointerDevice.UngrabExclusive) {
                // A drag whose pager was hidden or disabled under it ends as a cancel.
                const steps = root.visible && root.enabled
                        ? CalendarFoldKit.swipeStep(root.dx, point.velocity.x, root.swipeDistance,
                                                    root.flingDistance, root.flingVelocity)
                        : 0
                root.dx = 0
                if (steps !== 0)
                    root.step(steps)
            } else if (transition === PointerDevice.CancelGrabExclusive) {
                root.dx = 0
            }
        }
        onCanceled: root.dx = 0
    }
}
