import QtQuick
import Qt5Compat.GraphicalEffects

// The blur of what lies under a scrolled header (VelkaroHeader loads it on the first scroll).
GaussianBlur {
    objectName: "headerBlur"
    property real sigma: 0
    deviation: sigma
    radius: Math.ceil(sigma * 2)
    samples: 2 * radius + 1
    cached: false
}
