import QtQuick

// A tab page's visual body (its header, lists, rows and cards): built with the page, or, while
// the page is told to defer it (a tab the desktop home builds in the background), the first time
// it no longer is; kept from then on with its scroll positions. Built synchronously, so a tab
// shown for the first time draws its body in that same frame. What must run while the tab is
// hidden (its controller, its start-up work) belongs on the page, not in here.
Loader {
    property bool deferred: false
    active: false
    onDeferredChanged: if (!deferred) active = true
    Component.onCompleted: if (!deferred) active = true
}
