import QtQuick
import Miravet

// The few glyphs of the tutorial screens the kit's icons lack, drawn on a 24 × 24 grid:
// "circle" (an empty circle), "ellipsis_circle" (three dots in a circle) and "expand" (the
// corners of a full-screen frame).
Canvas {
    id: glyph
    property string name
    property color color: SystemColors.label
    property real weight: 1.6

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const side = Math.min(width, height)
        if (side <= 0)
            return
        ctx.translate((width - side) / 2, (height - side) / 2)
        ctx.scale(side / 24, side / 24)
        ctx.strokeStyle = glyph.color
        ctx.fillStyle = glyph.color
        ctx.lineWidth = glyph.weight
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        if (name === "circle" || name === "ellipsis_circle") {
            ctx.beginPath()
            ctx.arc(12, 12, 10, 0, 2 * Math.PI)
            ctx.stroke()
        }
        if (name === "ellipsis_circle") {
            for (const x of [7.5, 12, 16.5]) {
                ctx.beginPath()
                ctx.arc(x, 12, 1.5, 0, 2 * Math.PI)
                ctx.fill()
            }
        } else if (name === "expand") {
            const corners = [[3, 9, 3, 3, 9, 3], [15, 3, 21, 3, 21, 9], [21, 15, 21, 21, 15, 21], [9, 21, 3, 21, 3, 15]]
            for (const c of corners) {
                ctx.beginPath()
                ctx.moveTo(c[0], c[1])
                ctx.lineTo(c[2], c[3])
                ctx.lineTo(c[4], c[5])
                ctx.stroke()
            }
        }
    }
}
