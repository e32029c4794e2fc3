import QtQuick
import QtQuick.Controls
import Miravet

// The root navigator's stack. Pages are shown and removed at once: no transition in either
// direction, and the pages below stay alive. Registers itself with Navigator on creation.
StackView {
    id: stack

    pushEnter: null
    pushExit: null
    popEnter: null
    popExit: null
    replaceEnter: null
    replaceExit: null

    function pushImmediate(page, properties) {
        return stack.push(page, properties || {}, StackView.Immediate)
    }
    function popImmediate() {
        return stack.pop(StackView.Immediate)
    }
    function popToFirst() {
        stack.pop(null, StackView.Immediate)
    }

    Component.onCompleted: Navigator.stackView = stack
    Component.onDestruction: if (Navigator.stackView === stack) Navigator.stackView = null
}
