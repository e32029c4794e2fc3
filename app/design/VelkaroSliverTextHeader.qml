import QtQuick
import Miravet

// A VelkaroHeader pinned over a page's scrolling view. Place it beside the view (same parent);
// it lies over the view's top edge, gives the view a top margin of its own height so the
// content starts below it, and takes the window's top safe inset as its top inset. Until the
// user first moves the view, the view stays at its top while its content settles (a list whose
// header grows after it was first laid out would otherwise open scrolled under the header).
VelkaroHeader {
    id: header
    property Flickable flickable: null
    property bool keepsTop: true

    x: flickable ? flickable.x : 0
    y: flickable ? flickable.y : 0
    z: flickable ? flickable.z + 1 : 1
    width: flickable ? flickable.width : 0
    topInset: DesignKit.topSafeInset
    backdrop: flickable
    scrollOffset: flickable ? flickable.contentY - flickable.originY + flickable.topMargin : 0

    Binding {
        target: header.flickable
        when: header.flickable !== null
        property: "topMargin"
        value: header.height
    }

    function holdTop() {
        if (keepsTop && flickable && !flickable.moving && !flickable.dragging)
            flickable.contentY = flickable.originY - flickable.topMargin
    }
    onFlickableChanged: {
        keepsTop = true
        holdTop()
    }
    Component.onCompleted: holdTop()
    Connections {
        target: header.flickable
        function onMovementStarted() { header.keepsTop = false }
        function onOriginYChanged() { header.holdTop() }
        function onTopMarginChanged() { header.holdTop() }
        function onContentHeightChanged() { header.holdTop() }
        function onHeightChanged() { header.holdTop() }
    }
}
