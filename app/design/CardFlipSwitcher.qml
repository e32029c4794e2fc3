import QtQuick
import Miravet

// Shows `faceBuilder`'s view of its current face (the view gets the face in its property
// `face`). A new flip key takes the new face and builds the view anew; the same key takes the
// new face silently. With `flip` off (as everywhere) faces change at once; with it on the card
// turns about its vertical axis over `flipDuration` on a sine curve, `backdropColor` behind it.
Item {
    id: switcher
    property string flipKey
    property var face
    property Component faceBuilder: null
    property bool flip: false
    property int flipDuration: 620
    property color backdropColor: "transparent"

    property var currentFace
    property string currentKey
    readonly property int builds: loader.builds

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    Component.onCompleted: {
        currentKey = flipKey
        currentFace = face
        loader.build()
    }
    onFaceChanged: if (flipKey === currentKey) currentFace = face
    onFlipKeyChanged: {
        if (flipKey === currentKey)
            return
        currentKey = flipKey
        if (flip && DesignKit.animationsEnabled) {
            turn.restart()
        } else {
            currentFace = face
            loader.build()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: switcher.backdropColor
        visible: turn.running
    }
    Loader {
        id: loader
        anchors.fill: parent
        property int builds: 0
        function build() {
            sourceComponent = null
            sourceComponent = switcher.faceBuilder
            builds += 1
        }
        onLoaded: {
            // Views without a face property show something else and are left alone.
            try {
                item.face = Qt.binding(function() { return switcher.currentFace })
            } catch (e) {
            }
        }
        transform: Rotation {
            id: rotation
            origin.x: loader.width / 2
            origin.y: loader.height / 2
            axis { x: 0; y: 1; z: 0 }
        }
    }
    SequentialAnimation {
        id: turn
        NumberAnimation {
            target: rotation
            property: "angle"
            from: 0
            to: 90
            duration: switcher.flipDuration / 2
            easing.type: Easing.InSine
        }
        ScriptAction {
            script: {
                switcher.currentFace = switcher.face
                loader.build()
            }
        }
        NumberAnimation {
            target: rotation
            property: "angle"
            from: -90
            to: 0
            duration: switcher.flipDuration / 2
            easing.type: Easing.OutSine
        }
    }
}
