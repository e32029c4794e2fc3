import QtQuick
import QtQuick.Controls
import Miravet

// The modal popup under every sheet of the kit: it slides up from the bottom of the window over
// a dimmed backdrop, centred and at most `maxWidth` wide. A tap on the backdrop (or Escape)
// closes it without an answer unless `closesOnBackdrop` is off. When it has closed, its
// request answers with `answer` (null unless a control chose something).
Popup {
    id: popup
    property ModalRequest request: null
    property var answer: null
    property bool closesOnBackdrop: true
    property real maxWidth: 720
    // Lifts the sheet (above an on-screen keyboard).
    property real bottomLift: 0
    // The slide-in offset; content items translate by it.
    property real slide: 0
    readonly property Item host: parent

    function dismiss() {
        answer = null
        close()
    }
    function finish(value) {
        answer = value
        close()
    }

    width: host ? Math.min(host.width, maxWidth) : 0
    height: host ? Math.min(implicitHeight, host.height - 24 - bottomLift) : 0
    x: host ? (host.width - width) / 2 : 0
    y: host ? host.height - height - bottomLift : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: closesOnBackdrop ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.NoAutoClose
    background: null

    Overlay.modal: Rectangle {
        color: SystemColors.backdrop
    }

    property Transition slideIn: Transition {
        NumberAnimation { property: "slide"; from: popup.height; to: 0; duration: 260; easing.type: Easing.OutCubic }
    }
    property Transition slideOut: Transition {
        NumberAnimation { property: "slide"; from: 0; to: popup.height; duration: 200; easing.type: Easing.InCubic }
    }
    enter: DesignKit.animationsEnabled ? slideIn : null
    exit: DesignKit.animationsEnabled ? slideOut : null

    onClosed: {
        if (request)
            request.complete(answer)
    }
}
