import QtQuick
import Miravet

// The small statistic card: a caption, a thin bar in the card's colour (or an empty gap of the
// same height when bar-less), and the value with an optional " / extra".
//
// Tint: light appearance paints the card in the colour's light value (the bar matches it);
// dark appearance paints it in the neutral secondary fill and moves the tint to the bar, or to
// the value when bar-less. Taps run `tapAction` at release however long the press; the press
// feedback, when on, only keeps the pressed look visible. A right click runs
// `longPressAction`. With feedback off and neither action the card takes no input at all.
Item {
    id: card
    property string caption
    property string value
    property var extra: null
    property bool barless: false
    property bool feedback: true
    property var tapAction: null
    property var longPressAction: null
    property color lightColor: AppAccent.light
    property color darkColor: AppAccent.primary
    // The card's width when > 0; else it takes the width it is given.
    property real cardWidth: 0
    property real radius: 14

    readonly property bool dark: SystemColors.dark
    readonly property color background: dark ? SystemColors.secondaryFill : lightColor
    readonly property color barColor: dark ? darkColor : lightColor
    readonly property color valueColor: barless && dark ? darkColor : SystemColors.label
    readonly property real pressScale: body.scale
    readonly property bool hasExtra: extra !== null && extra !== undefined

    width: cardWidth > 0 ? cardWidth : implicitWidth
    implicitWidth: Math.max(96, valueRow.implicitWidth + 2 * padding)
    implicitHeight: column.implicitHeight + 2 * padding
    readonly property real padding: 12

    Item {
        id: body
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: card.background
        }
        Column {
            id: column
            x: card.padding
            y: card.padding
            width: parent.width - 2 * card.padding
            spacing: 6

            Text {
                id: captionText
                objectName: "caption"
                width: parent.width
                height: 16
                text: card.caption
                textFormat: Text.PlainText
                color: SystemColors.label
                opacity: 0.5
                font.pixelSize: 12
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 7
                verticalAlignment: Text.AlignVCenter
            }
            Rectangle {
                objectName: "bar"
                width: 20
                height: 4
                radius: 2
                color: card.barless ? "transparent" : card.barColor
            }
            Item {
                width: parent.width
                height: valueRow.implicitHeight * valueRow.scale
                Row {
                    id: valueRow
                    // Shrinks the value line to fit instead of cutting it.
                    scale: Math.min(1, parent.width / Math.max(1, implicitWidth))
                    transformOrigin: Item.TopLeft
                    Text {
                        id: valueText
                        objectName: "value"
                        text: card.value
                        textFormat: Text.PlainText
                        color: card.valueColor
                        font.pixelSize: 24
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "extra"
                        visible: card.hasExtra
                        anchors.baseline: valueText.baseline
                        text: " / " + (card.hasExtra ? card.extra : "")
                        textFormat: Text.PlainText
                        color: card.valueColor
                        font.pixelSize: 12
                    }
                }
            }
        }
        ContextMenuRegion {
            anchors.fill: parent
            tapDownAction: card.feedback ? function() { press.tapDown() } : null
            tapUpAction: card.feedback ? function() { press.tapUp() } : null
            tapCancelAction: card.feedback ? function() { press.tapCancel() } : null
            tapAction: card.tapAction
            longPressAction: card.longPressAction
        }
    }

    PressFeedback {
        id: press
        target: card.feedback ? body : null
    }
}
