import QtQuick
import Miravet

// An iOS-style switch: green track when on, a white knob. A tap emits `toggled` with the new
// value and changes nothing by itself; the owner sets `checked` from its state. A disabled
// switch is drawn faint and takes no taps.
Item {
    id: control
    property bool checked: false
    property bool enabled_: true
    signal toggled(bool value)

    implicitWidth: 51
    implicitHeight: 31
    opacity: enabled_ ? 1 : 0.5
    Accessible.role: Accessible.CheckBox
    Accessible.checked: checked

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? SystemColors.systemGreen : SystemColors.secondaryFill
    }
    Rectangle {
        objectName: "switchKnob"
        width: 27
        height: 27
        radius: 13.5
        y: 2
        x: control.checked ? parent.width - width - 2 : 2
        color: "#FFFFFF"
        border.width: 0.5
        border.color: Qt.rgba(0, 0, 0, 0.04)
        Behavior on x {
            enabled: DesignKit.animationsEnabled
            NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: control.enabled_
        onClicked: control.toggled(!control.checked)
    }
}
