import QtQuick
import Miravet

// The pull-to-refresh indicator: a spinner in a 28 × 28 box and, right of it, the status text,
// in one row centred 16 px below the top of the indicator area.
//
// With p = pulledExtent / triggerPullDistance clamped to 0..1: inactive shows nothing; drag a
// still spinner with the share p of its ticks, fading in over the first 35 % of p; armed and
// refresh a turning spinner; done a turning spinner of radius 14 × p. The text is the
// remembered one: inactive and drag take the given text (which may be null), the other modes
// only a given one. It shows in armed, refresh and done, at full opacity except in done
// (pulledExtent / indicatorExtent).
Item {
    id: root

    enum Mode { Inactive, Drag, Armed, Refresh, Done }

    property int mode: RefreshStatusIndicator.Inactive
    property real pulledExtent: 0
    property real triggerPullDistance: 100
    property real indicatorExtent: 60
    property var statusText: null

    property var rememberedText: null
    readonly property real pull: clamp01(triggerPullDistance > 0 ? pulledExtent / triggerPullDistance : 0)
    readonly property bool spinnerShown: mode !== RefreshStatusIndicator.Inactive
    readonly property bool spinnerTurning: mode >= RefreshStatusIndicator.Armed
    readonly property real spinnerRadius: mode === RefreshStatusIndicator.Done ? 14 * pull : 14
    readonly property real spinnerOpacity: mode === RefreshStatusIndicator.Drag ? easeInOut(clamp01(pull / 0.35)) : 1
    readonly property real tickFraction: mode === RefreshStatusIndicator.Drag ? pull : 1
    readonly property bool textShown: given(rememberedText) && String(rememberedText).length > 0
                                      && mode >= RefreshStatusIndicator.Armed
    readonly property real textOpacity: mode === RefreshStatusIndicator.Done
                                        ? clamp01(indicatorExtent > 0 ? pulledExtent / indicatorExtent : 0) : 1

    implicitHeight: 16 + 28
    implicitWidth: row.width

    function clamp01(v) { return Math.max(0, Math.min(1, v)) }
    function given(v) { return v !== null && v !== undefined }
    // The standard ease-in-out curve, cubic-bezier(0.42, 0, 0.58, 1).
    function easeInOut(t) {
        if (t <= 0 || t >= 1)
            return t <= 0 ? 0 : 1
        let lo = 0, hi = 1, u = t
        for (let i = 0; i < 30; ++i) {
            u = (lo + hi) / 2
            const x = 3 * (1 - u) * (1 - u) * u * 0.42 + 3 * (1 - u) * u * u * 0.58 + u * u * u
            if (x < t) lo = u; else hi = u
        }
        return 3 * (1 - u) * u * u + u * u * u
    }
    function remember() {
        if (mode === RefreshStatusIndicator.Inactive || mode === RefreshStatusIndicator.Drag)
            rememberedText = statusText
        else if (given(statusText))
            rememberedText = statusText
    }
    onModeChanged: remember()
    onStatusTextChanged: remember()
    Component.onCompleted: remember()

    Row {
        id: row
        y: 16
        anchors.horizontalCenter: parent.horizontalCenter
        height: 28

        Item {
            width: 28
            height: 28
            ActivitySpinner {
                objectName: "refreshSpinner"
                anchors.centerIn: parent
                width: 28
                height: 28
                visible: root.spinnerShown
                opacity: root.spinnerOpacity
                radius: root.spinnerRadius
                tickFraction: root.tickFraction
                color: SystemColors.dark ? "#EBEBF5" : "#999999"
                NumberAnimation on phase {
                    from: 0
                    to: 1
                    duration: 1000
                    loops: Animation.Infinite
                    running: root.spinnerTurning && DesignKit.animationsEnabled
                }
            }
        }
        Item {
            id: textSlot
            objectName: "refreshTextSlot"
            height: 28
            clip: true
            width: root.textShown ? shimmer.implicitWidth + 8 : 0
            Behavior on width {
                enabled: DesignKit.animationsEnabled
                NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
            }
            RollingShimmerText {
                id: shimmer
                objectName: "refreshText"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: implicitWidth
                text: root.given(root.rememberedText) ? String(root.rememberedText) : ""
                fontSize: 13
                period: 2500
                opacity: root.textOpacity
                visible: root.textShown
            }
        }
    }
}
