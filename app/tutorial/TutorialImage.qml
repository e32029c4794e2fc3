import QtQuick
import Miravet

// One picture of an image step: the hint "点图放大" at the right, then a rounded grey box as wide
// as the step and at most 46 % of the window's height, holding the picture scaled to fit. A
// spinner stands in while it loads and TutorialMissingImage when it cannot be read; a tap opens
// the picture full screen.
Column {
    id: root
    property string path
    readonly property url source: Tutorials.assetUrl(path)
    readonly property bool loading: picture.status === Image.Loading
    readonly property bool missing: path.length === 0 || picture.status === Image.Error
                                    || (picture.status === Image.Null && !loading)
    readonly property real maxHeight: (Window.window ? Window.window.height : 800) * 0.46

    objectName: "tutorialImage"
    spacing: 6

    Row {
        objectName: "tutorialImageHint"
        anchors.right: parent.right
        spacing: 4
        TutorialGlyph {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            name: "expand"
            color: SystemColors.tertiaryLabel
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "点图放大"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: SystemColors.tertiaryLabel
        }
    }

    Item {
        id: holder
        width: root.width
        height: root.missing ? missingView.implicitHeight
                             : (picture.status === Image.Ready && picture.implicitWidth > 0
                                ? Math.min(root.maxHeight, width * picture.implicitHeight / picture.implicitWidth)
                                : Math.min(root.maxHeight, 200))

        Rectangle {
            objectName: "tutorialImageBox"
            anchors.fill: parent
            visible: !root.missing
            radius: 12
            color: SystemColors.tertiaryFill
            clip: true
            Image {
                id: picture
                objectName: "tutorialPicture"
                anchors.fill: parent
                source: root.source
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                smooth: true
                mipmap: true
            }
            ActivitySpinner {
                objectName: "tutorialImageSpinner"
                anchors.centerIn: parent
                width: 2 * radius + 8
                height: width
                radius: 10
                visible: root.loading
                color: SystemColors.secondaryLabel
                NumberAnimation on phase {
                    from: 0
                    to: 1
                    duration: 1000
                    loops: Animation.Infinite
                    running: root.loading && DesignKit.animationsEnabled
                }
            }
        }
        TutorialMissingImage {
            id: missingView
            width: parent.width
            visible: root.missing
            path: root.path
        }
        MouseArea {
            objectName: "tutorialImageTap"
            anchors.fill: parent
            onClicked: Navigator.push(Qt.resolvedUrl("TutorialImageFullScreen.qml"), { path: root.path }, true)
        }
    }
}
