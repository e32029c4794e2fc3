import QtQuick
import Miravet

// The press feedback of a card or a button: `target` scales from 1.0 to 0.95 on an ease-in-out
// curve, 200 ms down and 400 ms back, and the 125 ms window of TapWindow keeps the pressed look
// at least that long. `confirmed` fires for a press released within its window, 125 ms after
// it began.
Item {
    id: feedback
    property Item target: null
    readonly property bool pressing: window.pressing
    signal confirmed()

    width: 0
    height: 0
    visible: false

    function tapDown() { window.tapDown() }
    function tapUp() { window.tapUp() }
    function tapCancel() { window.tapCancel() }

    // Partial presses take the share of the full duration that is left, as a controller
    // running between 0 and 1 would.
    function scaleTo(value, fullMs) {
        if (!target)
            return
        animation.stop()
        const remaining = Math.abs(target.scale - value) / 0.05
        if (!DesignKit.animationsEnabled || remaining <= 0) {
            target.scale = value
            return
        }
        animation.to = value
        animation.duration = Math.max(1, Math.round(fullMs * Math.min(1, remaining)))
        animation.start()
    }

    TapWindow {
        id: window
        onScaleDownRequested: feedback.scaleTo(0.95, 200)
        onScaleBackRequested: feedback.scaleTo(1.0, 400)
        onConfirmed: feedback.confirmed()
    }

    NumberAnimation {
        id: animation
        target: feedback.target
        property: "scale"
        easing.type: Easing.InOutQuad
    }
}
