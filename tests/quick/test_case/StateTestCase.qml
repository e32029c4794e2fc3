import QtQuick
import QtTest
import QuickTestClock

// The TestCase of every screen folder's QML tests. Its waits wait for a state (a page on top, a
// sheet closed, a file written) for as long as a machine busy with other work may take to reach
// it, and end as soon as it holds: they take no limit of their own, so a short one cannot turn a
// slow machine into a failure. A check that something does not happen waits for the state that
// shows it would have happened by then, never for a number of milliseconds.
TestCase {
    id: stateCase

    TestUtil {
        id: stateUtil
    }

    // Runs the event loop until holds() answers true or the state limit is up; answers holds().
    function qtest_waitForState(holds) {
        if (holds())
            return true
        wait(0)
        const end = StateWaits.now() + StateWaits.limit
        while (!holds()) {
            if (StateWaits.now() >= end)
                return holds()
            wait(20)
        }
        return true
    }

    function qtest_noLimit(given, frame) {
        if (typeof given === "number")
            qtest_fail("a wait for a state takes no limit: it ends when the state holds", frame + 1)
    }

    // tryVerify(condition, message = "")
    function tryVerify(expressionFunction, msg, ...rest) {
        if (!expressionFunction || !(expressionFunction instanceof Function))
            qtest_fail("First argument must be a function", 1)
        qtest_noLimit(msg, 1)
        if (rest.length > 0)
            qtest_fail("tryVerify takes a condition and a message", 1)
        if (msg === undefined)
            msg = "function returned false"
        const held = qtest_waitForState(expressionFunction)
        if (!qtest_results.verify(held, msg, stateUtil.callerFile(), stateUtil.callerLine()))
            throw new Error("QtQuickTest::fail")
    }

    // tryCompare(object, property, expected, message = "")
    function tryCompare(obj, prop, ...args) {
        if (typeof(prop) != "string" && typeof(prop) != "number")
            qtest_fail("A property name as string or index is required for tryCompare", 1)
        if (args.length == 0)
            qtest_fail("A value is required for tryCompare", 1)
        if (args.length > 2)
            qtest_fail("tryCompare takes an object, a property, a value and a message", 1)
        let [value, msg] = args
        qtest_noLimit(msg, 1)
        if (msg === undefined)
            msg = "property " + prop
        qtest_waitForState(() => qtest_compareInternal(obj[prop], value))
        const actual = obj[prop]
        const success = qtest_compareInternal(actual, value)
        if (!qtest_results.compare(success, msg, qtest_results.stringify(actual), qtest_results.stringify(value),
                                   stateUtil.callerFile(), stateUtil.callerLine()))
            throw new Error("QtQuickTest::fail")
    }

    // The moment a check that something does not happen may look: the event loop has run every
    // call, Qt.callLater and deferred delete posted before now, and what those posted in turn.
    function runPosted() {
        if (!StateWaits.runPosted())
            qtest_fail("the event loop did not come round", 1)
    }

    // The same, and a frame drawn after it on `item`'s window (work done on a frame, such as
    // building what waits for the first one, has had its turn).
    function runPostedAndAFrame(item) {
        runPosted()
        item.Window.window.update()
        if (!qtest_results.waitForRendering(item, StateWaits.limit))
            qtest_fail("no frame was drawn", 1)
        runPosted()
    }

    // A frame drawn with `item`'s latest change; false when none comes within the state limit.
    function waitForRendering(item, timeout) {
        qtest_noLimit(timeout, 1)
        return qtest_results.waitForRendering(item, StateWaits.limit)
    }

    function waitForItemPolished(item, timeout) {
        qtest_noLimit(timeout, 1)
        return qtest_results.waitForItemPolished(item, StateWaits.limit)
    }
}
