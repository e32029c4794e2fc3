import QtQuick
import Miravet

// The keyboard focus ring of every control: a 2 px line in the accent colour around the control
// that has the keyboard focus, shown only once the keyboard has moved the focus (Tab), never for
// the mouse. KeyboardNavigation keeps the one ring of a window and lays it on the control; the
// control's own corner radius carries over. Drawn `outset` px outside the control, with a gap
// that keeps it apart from a control in the accent colour, or just inside it (a negative
// outset) where a clipping parent would cut it off, lined there with the page's background.
Rectangle {
    id: ring
    objectName: "keyFocusRing"
    property real outset: 4
    // The corner radius of the control under the ring.
    property real controlRadius: 8
    // Off where the ring cannot be the control's own child (a row or column lays out its
    // children): it is then placed beside the control by hand.
    property bool fillsParent: true

    anchors.fill: fillsParent ? parent : undefined
    anchors.margins: -outset
    radius: Math.max(0, Math.min(controlRadius + outset, Math.min(width, height) / 2))
    color: "transparent"
    border.width: 2
    // The accent on the light pages; its lighter tone reads better on the dark ones.
    border.color: SystemColors.dark ? AppAccent.light : AppAccent.primary
    antialiasing: true
    enabled: false
    z: 1000

    Rectangle {
        objectName: "keyFocusRingLining"
        visible: ring.outset < 0
        anchors.fill: parent
        anchors.margins: ring.border.width
        radius: Math.max(0, ring.radius - ring.border.width)
        color: "transparent"
        border.width: 1.5
        border.color: SystemColors.systemBackground
        antialiasing: true
    }
}
