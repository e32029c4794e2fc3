import QtQuick
import Miravet

// Gallery: the pinned header over content scrolled 100 px, on sharp 6 px stripes, so the blur
// (sigma 10) shows. Only an OpenGL scene graph draws the blur (see design_kit_blur).
Rectangle {
    color: SystemColors.systemBackground
    Flickable {
        id: list
        anchors.fill: parent
        contentHeight: 3000
        Component.onCompleted: contentY = -topMargin + 100
        Row {
            Repeater {
                model: 150
                Rectangle {
                    width: 6
                    height: 3000
                    color: index % 3 === 0 ? "#FF699A" : index % 3 === 1 ? "#1C1C1E" : "#5AC8FA"
                }
            }
        }
    }
    VelkaroSliverTextHeader {
        flickable: list
        title: "模糊标题栏"
    }
}
