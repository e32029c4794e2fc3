import QtQuick
import Miravet

// An inset grouped section of the settings page: the header (section header style, indented
// 16 px), the rows on one rounded card with hairlines between them, and the footer when it is
// not empty. Rows that are not visible take no room and draw no hairline; a card without a
// visible row takes no room either.
Column {
    id: section
    property string header
    property string footer
    default property alias rows: card.data
    readonly property color cardColor: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"

    width: parent ? parent.width : 360
    spacing: 6

    SectionHeader {
        objectName: "sectionHeader"
        width: parent.width
        text: section.header
        visible: section.header.length > 0
    }
    Rectangle {
        width: parent.width
        height: cardColumn.implicitHeight
        radius: 12
        color: section.cardColor
        clip: true
        Column {
            id: cardColumn
            width: parent.width
            Column {
                id: card
                width: parent.width
            }
        }
        // Hairlines between visible rows.
        Repeater {
            model: card.children.length
            delegate: Rectangle {
                readonly property Item above: card.children[index]
                readonly property bool last: {
                    for (let i = index + 1; i < card.children.length; ++i)
                        if (card.children[i].visible) return false
                    return true
                }
                visible: above.visible && !last && above.height > 0
                x: 16
                y: above.y + above.height - 0.5
                width: parent.width - 16
                height: 0.5
                color: SystemColors.separator
            }
        }
    }
    SectionHeaderFooterText {
        objectName: "sectionFooter"
        width: parent.width
        leftPadding: 16
        rightPadding: 16
        visible: section.footer.length > 0
        text: section.footer
    }
}
