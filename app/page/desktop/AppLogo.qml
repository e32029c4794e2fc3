import QtQuick
import Miravet

// The app's logo: a rounded pink square with the initial.
Rectangle {
    implicitWidth: 26
    implicitHeight: 26
    radius: 7
    gradient: Gradient {
        GradientStop { position: 0.0; color: AppAccent.light }
        GradientStop { position: 1.0; color: AppAccent.primary }
    }
    Text {
        anchors.centerIn: parent
        text: "M"
        color: "white"
        font.pixelSize: parent.height * 0.6
        font.weight: Font.Bold
    }
}
