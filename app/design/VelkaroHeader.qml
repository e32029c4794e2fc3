import QtQuick
import Miravet

// The pinned header of a scrolling page, top inset + 48 px high whether or not the content
// has scrolled. With s = how far the content has scrolled under it (`scrollOffset`, 0 at rest):
// the background is the system background at opacity s / 24 up to s = 12 and 0.5 beyond, and
// what lies under it (`backdrop`, the page's scrolling view) is blurred with sigma s / 1.2 up to
// s = 12 and 10 beyond. Below the top inset: a back button at the left that closes the current
// page, the title centred (semibold 20 px) and the trailing view at the right.
//
// The software scene graph (QT_QUICK_BACKEND=software, Qt's fallback without OpenGL, the
// offscreen platform) draws no shader effect, so no blur: there the background grows opaque over
// the same 12 px instead, and nothing scrolled under the header shows through it.
Item {
    id: header
    property string title
    property Component trailing: null
    property real topInset: 0
    property real scrollOffset: 0
    property Item backdrop: null
    // Replaces the back button's default (closing the top page of the root navigator).
    property var backAction: null
    // Off on a tab's own page, where there is nothing to go back to.
    property bool backShown: true

    readonly property real scrolled: Math.max(0, scrollOffset)
    readonly property real backgroundOpacity: scrolled <= 12 ? scrolled / 24 : 0.5
    readonly property real blurSigma: scrolled <= 12 ? scrolled / 1.2 : 10
    // Whether the window's scene graph draws the blur (any hardware one does).
    readonly property bool blurDrawn: GraphicsInfo.api !== GraphicsInfo.Software
                                      && GraphicsInfo.api !== GraphicsInfo.OpenVG
                                      && GraphicsInfo.api !== GraphicsInfo.Unknown
    // The background as drawn: opaque where the blur cannot be drawn.
    readonly property real shownOpacity: blurDrawn ? backgroundOpacity : Math.min(1, scrolled / 12)

    implicitHeight: topInset + 48
    height: topInset + 48

    function areaIn(item, x, y, w, h) {
        const at = header.parent ? header.parent.mapToItem(item, x, y) : Qt.point(x, y)
        return Qt.rect(at.x, at.y, w, h)
    }

    // The content under the header, captured only while there is something to blur.
    ShaderEffectSource {
        id: under
        visible: false
        sourceItem: blurLoader.active ? header.backdrop : null
        sourceRect: header.backdrop ? header.areaIn(header.backdrop, header.x, header.y, header.width, header.height)
                                    : Qt.rect(0, 0, 0, 0)
        live: true
        hideSource: false
    }
    // The blur comes in with the first scroll: a page at rest loads no effect.
    Loader {
        id: blurLoader
        objectName: "headerBlurLoader"
        anchors.fill: parent
        active: header.blurDrawn && header.backdrop !== null && header.blurSigma > 0
        source: "HeaderBlur.qml"
        Binding {
            target: blurLoader.item
            property: "source"
            value: under
            when: blurLoader.item !== null
        }
        Binding {
            target: blurLoader.item
            property: "sigma"
            value: header.blurSigma
            when: blurLoader.item !== null
        }
    }
    Rectangle {
        objectName: "headerBackground"
        anchors.fill: parent
        color: SystemColors.systemBackground
        opacity: header.shownOpacity
    }

    Item {
        y: header.topInset
        width: parent.width
        height: 48

        Item {
            id: back
            objectName: "backButton"
            visible: header.backShown
            x: 4
            width: 44
            height: 48
            KitIcon {
                anchors.centerIn: parent
                width: 24
                height: 24
                name: "chevron_back"
                color: AppAccent.primary
                weight: 2.4
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    if (header.backAction)
                        header.backAction()
                    else
                        Navigator.pop()
                }
            }
        }
        Text {
            objectName: "headerTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * Math.max(back.width + back.x, trailingLoader.width + 16) - 8)
            horizontalAlignment: Text.AlignHCenter
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: SystemColors.label
        }
        Loader {
            id: trailingLoader
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: header.trailing
        }
    }
}
