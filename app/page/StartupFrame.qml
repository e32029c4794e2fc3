import QtQuick
import Miravet

// The window's first frame: its page background in the stored brightness, drawn while start-up
// reads the student and task boxes. The root app replaces it as soon as that content is ready.
Rectangle {
    objectName: "startupFrame"
    color: SystemColors.systemBackground
}
