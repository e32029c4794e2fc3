import QtQuick
import Miravet

// A gesture area over its whole surface, blank space included, that turns a right click into
// the element's long-press action and remembers where it happened (window coordinates), so the
// menu that action opens is anchored there.
//
// - A primary tap, when `tapAction` is given, clears the remembered right click and runs it.
// - A right click released over the area, when `longPressAction` is given, remembers the
//   position and runs it. Without it right clicks pass through and nothing is remembered.
// - `tapDownAction`, `tapUpAction` and `tapCancelAction` are passed through; moving off the
//   area or losing the press to a scroll cancels.
// - A touch long press is not wired.
// With no action at all the area takes no input, so taps reach what lies below.
// The keyboard reaches the area as one control (Tab, then Return or Space for a click) when it
// has a tap action; an element whose tap runs through the other actions says so in `takesFocus`.
MouseArea {
    id: region
    property var tapAction: null
    property var longPressAction: null
    property var tapDownAction: null
    property var tapUpAction: null
    property var tapCancelAction: null
    // Taps of elements that only borrow the region's gestures leave the right click alone.
    property bool clearsRememberedClick: true
    // Whether Tab stops here (see KeyboardNavigation).
    property bool takesFocus: !!tapAction

    readonly property bool takesPrimary: !!(tapAction || tapDownAction || tapUpAction || tapCancelAction)
    readonly property bool takesSecondary: !!longPressAction
    property bool primaryDown: false

    acceptedButtons: (takesPrimary ? Qt.LeftButton : 0) | (takesSecondary ? Qt.RightButton : 0)
    enabled: takesPrimary || takesSecondary

    function cancelPrimary() {
        primaryDown = false
        if (tapCancelAction)
            tapCancelAction()
    }

    onPressed: (mouse) => {
        if (mouse.button !== Qt.LeftButton)
            return
        primaryDown = true
        if (tapDownAction)
            tapDownAction()
    }
    onPositionChanged: {
        if (primaryDown && !containsMouse)
            cancelPrimary()
    }
    onCanceled: {
        if (primaryDown)
            cancelPrimary()
    }
    onReleased: (mouse) => {
        if (mouse.button === Qt.LeftButton) {
            if (!primaryDown)
                return
            primaryDown = false
            if (!containsMouse) {
                if (tapCancelAction)
                    tapCancelAction()
                return
            }
            if (tapUpAction)
                tapUpAction()
            if (tapAction) {
                if (clearsRememberedClick)
                    ModalKit.clearRightClick()
                tapAction()
            }
        } else if (mouse.button === Qt.RightButton && containsMouse && longPressAction) {
            const at = region.mapToItem(null, mouse.x, mouse.y)
            ModalKit.rememberRightClick(at.x, at.y)
            longPressAction()
        }
    }
}
