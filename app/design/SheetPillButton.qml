import QtQuick
import Miravet

// The full-width pill of the sheets; BriselSheetPrimary and BriselSheetSecondary set its look.
Item {
    id: pill
    property string label
    property var tapAction: null
    property color fill: SystemColors.secondaryFill
    property color labelColor: SystemColors.label
    signal tapped()

    width: parent ? parent.width : implicitWidth
    implicitWidth: text.implicitWidth + 64
    implicitHeight: 50 + 8

    Rectangle {
        x: 16
        y: 4
        width: parent.width - 32
        height: 50
        radius: height / 2
        color: pill.fill
        opacity: area.pressed ? 0.75 : 1
        Text {
            id: text
            anchors.centerIn: parent
            text: pill.label
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: pill.labelColor
        }
        MouseArea {
            id: area
            anchors.fill: parent
            onClicked: {
                pill.tapped()
                if (pill.tapAction)
                    pill.tapAction()
            }
        }
    }
}
