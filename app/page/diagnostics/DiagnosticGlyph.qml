import QtQuick
import Miravet

// The small meaning-carrying icons of the diagnostics page, drawn from the kit's glyphs:
// "success" (filled check circle), "degraded" (warning triangle), "failed" (heavy cross in a
// circle), "incomplete" (question mark in a circle), "coordinated" (circular arrows in a
// circle), "minus" (minus in a circle), "info" (information circle) and "docSearch" (a page
// under a magnifier).
Item {
    id: glyph
    property string kind
    property color color: SystemColors.label
    property real size: 18

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    readonly property bool circled: kind === "failed" || kind === "incomplete" || kind === "coordinated" || kind === "minus"

    KitIcon {
        anchors.fill: parent
        visible: glyph.kind === "success" || glyph.kind === "degraded" || glyph.kind === "info"
        name: glyph.kind === "success" ? "check_circle_fill" : glyph.kind === "degraded" ? "warning_triangle" : "info_circle"
        color: glyph.color
    }
    Rectangle {
        anchors.fill: parent
        visible: glyph.circled
        radius: width / 2
        color: glyph.color

        KitIcon {
            anchors.centerIn: parent
            width: parent.width * 0.62
            height: width
            visible: glyph.kind === "failed" || glyph.kind === "coordinated"
            name: glyph.kind === "failed" ? "xmark" : "refresh"
            weight: glyph.kind === "failed" ? 3.6 : 2.6
            color: "white"
        }
        Text {
            anchors.centerIn: parent
            visible: glyph.kind === "incomplete"
            text: "?"
            textFormat: Text.PlainText
            font.pixelSize: parent.height * 0.72
            font.weight: Font.Bold
            color: "white"
        }
        Rectangle {
            anchors.centerIn: parent
            visible: glyph.kind === "minus"
            width: parent.width * 0.5
            height: Math.max(1.5, parent.height * 0.11)
            radius: height / 2
            color: "white"
        }
    }
    // A page with lines, and a magnifier over its lower right corner.
    Item {
        anchors.fill: parent
        visible: glyph.kind === "docSearch"
        Rectangle {
            x: glyph.size * 0.14
            y: glyph.size * 0.06
            width: glyph.size * 0.58
            height: glyph.size * 0.76
            radius: glyph.size * 0.08
            color: "transparent"
            border.width: Math.max(1.5, glyph.size * 0.07)
            border.color: glyph.color
            Column {
                x: parent.width * 0.2
                y: parent.height * 0.22
                spacing: glyph.size * 0.08
                Repeater {
                    model: 3
                    Rectangle {
                        width: glyph.size * (index === 2 ? 0.18 : 0.3)
                        height: Math.max(1.5, glyph.size * 0.05)
                        color: glyph.color
                    }
                }
            }
        }
        Rectangle {
            x: glyph.size * 0.46
            y: glyph.size * 0.46
            width: glyph.size * 0.36
            height: width
            radius: width / 2
            color: SystemColors.pageBackground(false)
            border.width: Math.max(1.5, glyph.size * 0.07)
            border.color: glyph.color
        }
        Rectangle {
            x: glyph.size * 0.76
            y: glyph.size * 0.8
            width: glyph.size * 0.2
            height: Math.max(2, glyph.size * 0.08)
            radius: height / 2
            rotation: 45
            transformOrigin: Item.Left
            color: glyph.color
        }
    }
}
