import QtQuick
import QtTest
import QuickTestClock
import Miravet

// Horizontal swipes over a stand-in grid page by one step; a cancelled drag pages nothing.
Item {
    id: root
    width: 400
    height: 400
    visible: true

    property var steps: []

    ModSwipePager {
        id: pager
        width: 350
        height: 300
        onStep: function(steps) { root.steps.push(steps) }
        Rectangle {
            anchors.fill: parent
            color: "lightsteelblue"
        }
    }

    StateTestCase {
        name: "ModSwipePager"
        when: windowShown

        function init() {
            root.steps = []
            pager.visible = true
        }

        // Moves the pointer `dx` px horizontally in 10 px steps at about 500 px/s.
        function swipe(dx, release) {
            const y = 150
            const x = 200
            mousePress(pager, x, y)
            const n = Math.abs(dx) / 10
            for (let i = 1; i <= n; ++i)
                mouseMove(pager, x + Math.sign(dx) * 10 * i, y, 20)
            if (release)
                mouseRelease(pager, x + dx, y, Qt.LeftButton, Qt.NoModifier, 20)
        }

        function test_leftSwipeStepsForward() {
            swipe(-100, true)
            compare(root.steps, [1])
            compare(pager.dx, 0)
        }

        function test_rightSwipeStepsBack() {
            swipe(100, true)
            compare(root.steps, [-1])
        }

        function test_shortSlowSwipeStepsNothing() {
            swipe(-30, true)
            compare(root.steps, [])
        }

        function test_cancelledSwipeStepsNothing() {
            swipe(-100, false)
            verify(pager.dx < -90)
            // Hiding the pager mid-drag takes the pointer away from it: the drag is cancelled.
            pager.visible = false
            mouseRelease(root, 100, 150)
            pager.visible = true
            compare(pager.dx, 0)
            compare(root.steps, [])
            // The next swipe pages again.
            swipe(-100, true)
            compare(root.steps, [1])
        }
    }
}
