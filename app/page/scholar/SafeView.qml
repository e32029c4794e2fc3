import QtQuick
import Miravet

// Builds the view of `source` with `properties` as its child. A view whose QML does not load or
// whose object cannot be made leaves an empty item of zero size and goes to the error view that
// start-up installed (ScholarErrorHandler: one entry in the application-error log).
Item {
    id: view
    property url source
    property var properties: ({})
    property Item item: null
    readonly property bool failed: built && item === null
    property bool built: false

    implicitWidth: item ? item.implicitWidth : 0
    implicitHeight: item ? item.implicitHeight : 0

    function build() {
        const component = Qt.createComponent(source)
        if (component.status !== Component.Ready) {
            ErrorView.viewFailed(component.errorString().trim())
            built = true
            return
        }
        const created = component.createObject(view, properties)
        if (!created)
            ErrorView.viewFailed("无法构建 " + source)
        else {
            created.width = Qt.binding(function() { return view.width })
            item = created
        }
        built = true
    }

    Component.onCompleted: build()
}
