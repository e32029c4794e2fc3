import QtQuick
import Miravet

// A filled button of the focus page.
Rectangle {
    id: button
    property string text
    signal clicked()

    implicitHeight: 48
    radius: 12
    Text {
        anchors.centerIn: parent
        text: button.text
        color: "#FFFFFF"
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
    MouseArea { anchors.fill: parent; onClicked: button.clicked() }
}
