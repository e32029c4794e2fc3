import QtQuick
import Miravet

// One row of the tutorial centre: the seen mark (a filled check-mark circle in the accent, or an
// empty circle), the title, the summary ("（已看过）" after it once seen) and a chevron. A tap
// opens the tutorial; on a seen row a right click makes it unseen again.
Item {
    id: row
    property string tutorialId
    property string title
    property string summary
    property bool seen: false
    property bool showDivider: false

    objectName: "tutorialRow-" + tutorialId
    implicitHeight: Math.max(60, texts.implicitHeight + 20)
    height: implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        color: SystemColors.label
        opacity: region.primaryDown ? 0.06 : 0
    }
    Rectangle {
        visible: row.showDivider
        x: 52
        width: parent.width - x
        height: 0.5
        color: SystemColors.separator
    }

    Item {
        id: mark
        objectName: "tutorialSeenMark"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        KitIcon {
            anchors.fill: parent
            visible: row.seen
            name: "check_circle_fill"
            color: AppAccent.primary
        }
        TutorialGlyph {
            anchors.fill: parent
            visible: !row.seen
            name: "circle"
            color: SystemColors.secondaryLabel
        }
    }

    Column {
        id: texts
        anchors.left: mark.right
        anchors.leftMargin: 14
        anchors.right: chevron.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            objectName: "tutorialRowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 16
            color: SystemColors.label
        }
        Text {
            objectName: "tutorialRowSubtitle"
            width: parent.width
            text: row.summary + (row.seen ? "（已看过）" : "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: SystemColors.secondaryLabel
        }
    }

    KitIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        name: "chevron_forward"
        weight: 2.6
        color: SystemColors.tertiaryLabel
    }

    ContextMenuRegion {
        id: region
        objectName: "tutorialRowRegion"
        anchors.fill: parent
        tapAction: () => Tutorials.openTutorial(row, row.tutorialId)
        longPressAction: row.seen ? (() => Tutorials.reset(row.tutorialId)) : null
    }
}
