import QtQuick
import QtQuick.Controls
import Miravet

// One wheel of the date-time sheet (the hour or the minute), 90 by 110 px with three numbers in
// view. It is a Tab stop: Up and Down move it one number, Page Up and Page Down five, Home and
// End to its ends; each notch of the mouse wheel moves it one number; a click on a number in
// view chooses that number; a drag or a flick turns it. A wheel that wraps runs round from its
// last number to its first, the other stops at its ends.
Tumbler {
    id: wheel
    width: 90
    height: 110
    visibleItemCount: 3
    activeFocusOnTab: true

    // Moves the wheel by `steps` numbers.
    function step(steps) {
        if (count <= 0)
            return
        const target = currentIndex + steps
        currentIndex = wrap ? ((target % count) + count) % count : Math.max(0, Math.min(count - 1, target))
    }

    Keys.onPressed: event => {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier))
            return
        switch (event.key) {
        case Qt.Key_Up: step(-1); break
        case Qt.Key_Down: step(1); break
        case Qt.Key_PageUp: step(-5); break
        case Qt.Key_PageDown: step(5); break
        case Qt.Key_Home: currentIndex = 0; break
        case Qt.Key_End: currentIndex = count - 1; break
        default: return
        }
        event.accepted = true
    }

    delegate: Text {
        required property int index
        required property var modelData
        text: modelData
        font.pointSize: 16
        color: SystemColors.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: 1.0 - Math.abs(Tumbler.displacement) / 2
        TapHandler { onTapped: wheel.currentIndex = index }
    }

    // Over the numbers, so that the wheel reaches it before the view under it starts a flick:
    // whole notches step the wheel, the finer steps of a smooth wheel add up to notches.
    Item {
        objectName: "wheelSteps"
        anchors.fill: parent
        z: 1
        WheelHandler {
            property real rest: 0
            target: null
            onWheel: event => {
                rest += event.angleDelta.y
                const notches = Math.trunc(rest / 120)
                if (notches !== 0) {
                    rest -= notches * 120
                    wheel.step(-notches)
                }
                event.accepted = true
            }
        }
    }
}
