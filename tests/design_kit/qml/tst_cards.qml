import QtQuick
import QtTest
import QuickTestClock
import Miravet
import DesignKitTest

// Press feedback and taps of the cards and buttons, the statistic card's gestures and the
// column row.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: cardComponent
        RoundRectangleCard {
            width: 200
            height: 100
            property int runs: 0
            tapAction: function() { runs += 1 }
            Text { text: "卡片" }
        }
    }
    Component {
        id: silentCardComponent
        RoundRectangleCard {
            width: 200
            height: 100
            Text { text: "无动作" }
        }
    }
    Component {
        id: belowComponent
        MouseArea {
            anchors.fill: parent
            property int clicks: 0
            onClicked: clicks += 1
        }
    }
    Component {
        id: twoLineComponent
        TwoLineCard {
            width: 160
            caption: "本学期学分"
            value: "24.5"
        }
    }
    Component {
        id: buttonComponent
        AnimateButton {
            text: "刷新"
            property int runs: 0
            tapAction: function() { runs += 1 }
        }
    }
    Component {
        id: columnsComponent
        MultipleColumns {
            width: 600
            labels: ["平均绩点", "学分", "课程"]
            values: ["3.85", "24.5", "8"]
        }
    }

    StateTestCase {
        name: "Cards"
        when: windowShown

        // The tap window's delays wait for KitTimers.advance: a press is as long as the test
        // says, however busy the machine.
        function init() {
            DesignKit.animationsEnabled = false
            KitTimers.step()
        }
        function cleanup() {
            KitTimers.realAnimations()
            KitTimers.real()
        }

        // The 125 ms window: a quick tap counts at the end of the window, a long press never.
        function test_tapWindow_data() {
            return [
                { tag: "released after 60 ms", hold: 60, runs: 1 },
                { tag: "released after 200 ms", hold: 200, runs: 0 },
            ]
        }
        function test_tapWindow(data) {
            const card = createTemporaryObject(cardComponent, root)
            mousePress(card, 100, 50)
            compare(card.pressScale, 0.95, "pressed look at once")
            KitTimers.advance(data.hold)
            mouseRelease(card, 100, 50)
            compare(card.runs, 0, "nothing runs at release")
            if (data.runs === 0)
                compare(card.pressScale, 1, "a long press springs back at release")
            else
                compare(card.pressScale, 0.95, "the pressed look stays for the window")
            if (data.runs > 0) {
                KitTimers.advance(124 - data.hold)
                compare(card.runs, 0, "nothing runs before the window's end")
                compare(card.pressScale, 0.95)
                KitTimers.advance(1)
            }
            KitTimers.advance(250)
            compare(card.runs, data.runs)
            compare(card.pressScale, 1)
        }

        function test_pressDraggedOffRunsNothing() {
            const card = createTemporaryObject(cardComponent, root)
            mousePress(card, 100, 50)
            mouseMove(card, 100, 300)
            mouseRelease(card, 100, 300)
            KitTimers.advance(250)
            compare(card.runs, 0)
            compare(card.pressScale, 1)
        }

        function test_secondPressInsideTheWindowRunsOnce() {
            const card = createTemporaryObject(cardComponent, root)
            mouseClick(card, 100, 50)
            KitTimers.advance(40)
            mouseClick(card, 100, 50)
            KitTimers.advance(300)
            compare(card.runs, 1)
        }

        function test_feedbackOffRunsOnAnyCompletedTap() {
            const card = createTemporaryObject(cardComponent, root, { feedback: false })
            mousePress(card, 100, 50)
            compare(card.pressScale, 1, "no feedback")
            KitTimers.advance(220)
            mouseRelease(card, 100, 50)
            compare(card.runs, 1, "runs at release")
        }

        function test_cardWithoutActionPlaysFeedbackOnly() {
            const card = createTemporaryObject(silentCardComponent, root)
            mousePress(card, 100, 50)
            compare(card.pressScale, 0.95)
            mouseRelease(card, 100, 50)
            KitTimers.advance(125)
            compare(card.pressScale, 1)
        }

        function test_pressScaleAnimates() {
            DesignKit.animationsEnabled = true
            // The animation on a clock the test moves: where it stands is its own time's doing,
            // not how soon a busy machine draws the next frame.
            KitTimers.stepAnimations()
            const card = createTemporaryObject(cardComponent, root)
            mousePress(card, 100, 50)
            compare(card.pressScale, 1, "the card does not jump")
            KitTimers.advanceAnimations(100)
            verify(card.pressScale < 1 && card.pressScale > 0.95, "half way down: " + card.pressScale)
            KitTimers.advanceAnimations(150)
            compare(card.pressScale, 0.95)
            mouseRelease(card, 100, 50)
            KitTimers.advance(125)
            KitTimers.advanceAnimations(200)
            verify(card.pressScale > 0.95 && card.pressScale < 1, "half way back: " + card.pressScale)
            KitTimers.advanceAnimations(250)
            compare(card.pressScale, 1)
        }

        function test_twoLineCardWithoutGesturesLetsTapsThrough() {
            const below = createTemporaryObject(belowComponent, root)
            const card = createTemporaryObject(twoLineComponent, root, { feedback: false })
            mouseClick(card, 40, 20)
            compare(below.clicks, 1)
        }

        function test_twoLineCardLongPressOnRightClickOnly() {
            const below = createTemporaryObject(belowComponent, root)
            let longPresses = 0
            const card = createTemporaryObject(twoLineComponent, root,
                                               { feedback: false, longPressAction: function() { longPresses += 1 } })
            mouseClick(card, 40, 20, Qt.RightButton)
            compare(longPresses, 1)
            verify(ModalKit.hasRememberedRightClick())
            mouseClick(card, 40, 20)
            compare(below.clicks, 1, "a primary tap passes through")
            ModalKit.clearRightClick()
        }

        function test_twoLineCardAndButtonRunAtReleaseHoweverLong() {
            let taps = 0
            const card = createTemporaryObject(twoLineComponent, root, { tapAction: function() { taps += 1 } })
            const button = createTemporaryObject(buttonComponent, root, { y: 200 })
            for (const item of [card, button]) {
                mousePress(item, 20, 10)
                KitTimers.advance(200)
                compare(item.pressScale, 0.95)
                mouseRelease(item, 20, 10)
                compare(item.pressScale, 1)
            }
            compare(taps, 1)
            compare(button.runs, 1)
        }

        function test_twoLineCardTint() {
            const card = createTemporaryObject(twoLineComponent, root,
                                               { lightColor: "#FFE0EA", darkColor: "#FF699A" })
            SystemColors.dark = false
            compare(card.background, Qt.color("#FFE0EA"))
            compare(card.valueColor, SystemColors.label)
            SystemColors.dark = true
            compare(card.background, SystemColors.secondaryFill)
            compare(card.barColor, Qt.color("#FF699A"))
            compare(card.valueColor, SystemColors.label, "with a bar the value keeps the label colour")
            card.barless = true
            compare(card.valueColor, Qt.color("#FF699A"), "bar-less: the tint moves to the value")
            SystemColors.dark = false
        }

        function test_columnsAndSeparators() {
            let runs = 0
            const columns = createTemporaryObject(columnsComponent, root,
                                                  { actions: [null, function() { runs += 1 }, null] })
            waitForRendering(columns)
            for (let i = 0; i < 3; ++i)
                verify(findChild(columns, "column" + i) !== null)
            verify(findChild(columns, "column3") === null)
            const visibleSeparators = [0, 1, 2].filter(i => findChild(columns, "columnSeparator" + i).visible)
            compare(visibleSeparators, [0, 1])
            const first = findChild(columns, "column0")
            mouseClick(first, 4, 4)
            compare(runs, 0, "a column without an action ignores taps")
            const second = findChild(columns, "column1")
            mouseClick(second, 4, 4)
            compare(runs, 1, "blank space of a column with an action runs it")
        }
    }
}
