import QtQuick
import Miravet

// A rounded pill with its text centred and the press feedback. Light appearance: the colour's
// light value behind text in the label colour; dark: the secondary fill behind text in the
// colour's dark value. The tap action runs at release.
Item {
    id: button
    property string text
    property var tapAction: null
    property color lightColor: AppAccent.light
    property color darkColor: AppAccent.primary
    readonly property real pressScale: body.scale

    implicitWidth: label.implicitWidth + 32
    implicitHeight: label.implicitHeight + 16

    Item {
        id: body
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: SystemColors.dark ? SystemColors.secondaryFill : button.lightColor
        }
        Text {
            id: label
            anchors.centerIn: parent
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: SystemColors.dark ? button.darkColor : SystemColors.label
        }
        ContextMenuRegion {
            anchors.fill: parent
            tapDownAction: function() { press.tapDown() }
            tapUpAction: function() { press.tapUp() }
            tapCancelAction: function() { press.tapCancel() }
            tapAction: button.tapAction
        }
    }

    PressFeedback {
        id: press
        target: body
    }
}
