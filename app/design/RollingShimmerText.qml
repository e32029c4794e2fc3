import QtQuick
import Miravet

// One line of status text with a white band sweeping over it once per period (during the
// first 45 %, then resting in the secondary label colour). A new text rolls in from one line
// below while fading in (350 ms, ease-out cubic) as the old one rolls out upwards and fades
// (ease-in cubic); the same text again does not roll. Width changes follow in 250 ms. The
// shimmer repaints only the text's own layer.
Item {
    id: root
    property string text
    property real fontSize: 13
    property int period: 2500
    property color baseColor: SystemColors.secondaryLabel
    property color highlightColor: "#FFFFFF"
    // The shimmer animation's value, 0 to 1.
    property real progress: 0
    property int rollCount: 0

    property real shownWidth: front.textWidth
    property bool settled: false

    clip: true
    implicitWidth: shownWidth
    implicitHeight: front.implicitHeight

    Behavior on shownWidth {
        enabled: root.settled && DesignKit.animationsEnabled
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    Component.onCompleted: {
        front.text = text
        settled = true
    }
    onTextChanged: {
        if (!settled || text === front.text)
            return
        back.text = front.text
        front.text = text
        rollCount += 1
        roll.stop()
        if (!DesignKit.animationsEnabled) {
            back.opacity = 0
            front.y = 0
            front.opacity = 1
            return
        }
        roll.start()
    }

    NumberAnimation on progress {
        from: 0
        to: 1
        duration: root.period
        loops: Animation.Infinite
        running: DesignKit.animationsEnabled && root.visible
    }

    ShimmerTextPainter {
        id: back
        objectName: "outgoingText"
        width: root.width
        height: root.height
        opacity: 0
        pixelSize: root.fontSize
        baseColor: root.baseColor
        highlightColor: root.highlightColor
        progress: root.progress
    }
    ShimmerTextPainter {
        id: front
        objectName: "currentText"
        width: root.width
        height: root.height
        pixelSize: root.fontSize
        baseColor: root.baseColor
        highlightColor: root.highlightColor
        progress: root.progress
    }

    ParallelAnimation {
        id: roll
        NumberAnimation { target: front; property: "y"; from: root.height; to: 0; duration: 350; easing.type: Easing.OutCubic }
        NumberAnimation { target: front; property: "opacity"; from: 0; to: 1; duration: 350; easing.type: Easing.OutCubic }
        NumberAnimation { target: back; property: "y"; from: 0; to: -root.height; duration: 350; easing.type: Easing.InCubic }
        NumberAnimation { target: back; property: "opacity"; from: 1; to: 0; duration: 350; easing.type: Easing.InCubic }
    }
}
