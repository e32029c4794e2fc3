import QtQuick
import QtTest
import QuickTestClock
import Miravet

// The fold window over a stand-in grid of six 48 px rows (March 2026, the 18th in row 3), with a
// stand-in controller that keeps the format the way the calendar controller does.
Item {
    id: root
    width: 400
    height: 600
    visible: true

    QtObject {
        id: controller
        property date focusedDay: new Date(2026, 2, 18, 10, 0)
        property int calendarFormat: 0
        property var foldCalls: []
        function setFolded(folded) {
            foldCalls.push(folded)
            calendarFormat = folded ? 2 : 0
        }
    }

    FoldableCalendar {
        id: fold
        width: 350
        controller: controller
        Rectangle {
            width: parent.width
            height: 6 * 48
            color: "lightsteelblue"
        }
    }

    // Every value the fold's progress takes, to tell an animation from a jump without timing it.
    property var progressSeen: []
    Connections {
        target: fold
        function onProgressChanged() { root.progressSeen.push(fold.progress) }
    }

    StateTestCase {
        name: "FoldableCalendar"
        when: windowShown

        function init() {
            controller.calendarFormat = 0
            // Whatever the test before left, the fold settles at the month: wait for it to arrive,
            // however slowly the animation runs on a busy machine.
            tryCompare(fold, "progress", 0)
            fold.progress = 0
            controller.foldCalls = []
        }

        // A test that stepped the animations' clock and failed half way gives it back.
        function cleanup() {
            AnimationClock.real()
        }

        // A slow vertical drag of `dy` px (negative is upward) in 1 px steps at about 200 px/s.
        function slowDrag(dy) {
            const x = 100
            const y = 200
            mousePress(fold, x, y)
            const n = Math.abs(dy)
            for (let i = 1; i <= n; ++i)
                mouseMove(fold, x, y + Math.sign(dy) * i, 5)
            wait(30)
            mouseRelease(fold, x, y + dy, Qt.LeftButton, Qt.NoModifier, 30)
        }

        function test_window() {
            compare(fold.rows, 6)
            compare(fold.focusedRow, 3)
            compare(fold.height, 288)
            fold.progress = 0.5
            compare(fold.height, 168)
            compare(fold.shift, 72)
            fold.progress = 1
            compare(fold.height, 48)
            compare(fold.shift, 144)
        }

        function test_slow48pxUpwardDragFolds() {
            slowDrag(-48)
            compare(controller.foldCalls, [true])
            compare(controller.calendarFormat, 2)
            tryCompare(fold, "progress", 1)
            tryCompare(fold, "height", 48)
            compare(fold.shift, 0, "in week format the grid shows the week itself")
        }

        function test_slow47pxUpwardDragSnapsBack() {
            slowDrag(-47)
            compare(controller.foldCalls, [false])
            compare(controller.calendarFormat, 0)
            tryCompare(fold, "progress", 0)
            tryCompare(fold, "height", 288)
        }

        function test_formatChangeFromOutsideAnimates() {
            // The animation's own clock, stepped here, so that its way through is seen however
            // late a busy machine draws.
            AnimationClock.step()
            root.progressSeen = []
            controller.calendarFormat = 2
            verify(fold.progress < 1, "the window does not jump")
            for (let i = 0; i < 200 && fold.progress < 1; ++i)
                AnimationClock.advance(16)
            compare(fold.progress, 1)
            verify(root.progressSeen.some(p => p > 0 && p < 1), "it passes through: " + root.progressSeen)
            controller.calendarFormat = 0
            for (let i = 0; i < 200 && fold.progress > 0; ++i)
                AnimationClock.advance(16)
            compare(fold.progress, 0)
            AnimationClock.real()
            compare(controller.foldCalls, [], "a change from outside is not sent back")
        }
    }
}
