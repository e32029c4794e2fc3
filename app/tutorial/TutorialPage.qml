import QtQuick
import Miravet

// The pages of one tutorial: the title with the "more" button, the progress bar and the step
// counter, the step itself, and at the bottom "上一步" (from the second step on) beside the main
// button ("下一步", or "看完了" on the last step). State and actions live in
// TutorialPageController.
Rectangle {
    id: page
    objectName: "tutorialPage"
    property string tutorialId
    readonly property alias controller: pageController

    color: SystemColors.pageBackground(false)

    // ← and → page through the steps (the page takes the focus when it opens); → stops at the
    // last step, which only the main button finishes.
    focus: true
    Keys.onLeftPressed: (event) => {
        if (pageController.hasPrevious)
            pageController.previous()
    }
    Keys.onRightPressed: (event) => {
        if (!pageController.isLast)
            pageController.go(pageController.index + 1)
    }

    TutorialPageController {
        id: pageController
        tutorialId: page.tutorialId
        page: page
    }

    TutorialNavBar {
        id: bar
        title: pageController.title
        z: 1
        trailing: Component {
            Item {
                objectName: "tutorialMore"
                width: 40
                height: 40
                Accessible.role: Accessible.Button
                Accessible.name: "更多"
                TutorialGlyph {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: "ellipsis_circle"
                    color: AppAccent.primary
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: pageController.showMore()
                }
            }
        }
    }

    Item {
        id: header
        objectName: "tutorialProgressRow"
        anchors.top: bar.bottom
        anchors.topMargin: 4
        x: 20
        width: parent.width - 40
        height: 20

        Rectangle {
            id: track
            objectName: "tutorialProgressTrack"
            anchors.left: parent.left
            anchors.right: counter.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            height: 6
            radius: 3
            color: SystemColors.tertiaryFill
            Rectangle {
                objectName: "tutorialProgressFill"
                height: parent.height
                radius: 3
                width: pageController.ratio * track.width
                color: AppAccent.primary
            }
        }
        Text {
            id: counter
            objectName: "tutorialCounter"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: pageController.counterText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: SystemColors.secondaryLabel
        }
    }

    TutorialStepFrame {
        id: body
        objectName: "tutorialStepFrame"
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.bottom: buttons.top
        anchors.bottomMargin: 12
        x: 20
        width: parent.width - 40
        step: pageController.step
        onTarget: (target) => pageController.handleTarget(target)
    }

    Row {
        id: buttons
        objectName: "tutorialButtons"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 + DesignKit.bottomSafeInset
        x: 20
        width: parent.width - 40
        height: 48
        spacing: 12
        readonly property real half: (width - spacing) / 2

        Rectangle {
            id: previousButton
            objectName: "tutorialPrevious"
            visible: pageController.hasPrevious
            width: buttons.half
            height: parent.height
            radius: height / 2
            color: SystemColors.secondaryFill
            opacity: previousArea.pressed ? 0.7 : 1
            Accessible.role: Accessible.Button
            Accessible.name: "上一步"
            Text {
                anchors.centerIn: parent
                text: "上一步"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: SystemColors.label
            }
            MouseArea {
                id: previousArea
                anchors.fill: parent
                onClicked: pageController.previous()
            }
        }
        Rectangle {
            id: mainButton
            objectName: "tutorialMain"
            width: previousButton.visible ? buttons.half : buttons.width
            height: parent.height
            radius: height / 2
            color: AppAccent.primary
            opacity: mainArea.pressed ? 0.8 : 1
            Accessible.role: Accessible.Button
            Accessible.name: mainLabel.text
            Text {
                id: mainLabel
                objectName: "tutorialMainLabel"
                anchors.centerIn: parent
                text: pageController.mainLabel
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "#FFFFFF"
            }
            MouseArea {
                id: mainArea
                anchors.fill: parent
                onClicked: pageController.next()
            }
        }
    }
}
