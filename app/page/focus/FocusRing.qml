import QtQuick
import QtQuick.Shapes

// The focus ring: a full circle in the phase colour at 15 % opacity and over it an arc from the
// top, clockwise, over progress × 360°, stroke 12 with round ends.
Item {
    id: ring
    property real progress: 0
    property color color: "#FF699A"
    readonly property real radius: Math.min(width, height) / 2 - 8
    readonly property real sweep: Math.max(0, Math.min(1, progress)) * 360

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.15)
            strokeWidth: 12
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: ring.sweep > 0 ? ring.color : "transparent"
            strokeWidth: 12
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: -90; sweepAngle: ring.sweep
            }
        }
    }
}
