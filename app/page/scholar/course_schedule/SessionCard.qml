import QtQuick
import Miravet

// The timetable cell of one block of periods, on the timetable page and in the calendar tab:
// the block's entries (`sessions`, maps {id, name, location, time}) on a rounded rectangle in
// the course colour of the first entry, inset 1.4 px from the block's area.
//
// One entry shows its name over its place; several show the conflict list. The texts are empty
// while CourseCard.courseCardHideText is on; colour and place stay. The press feedback is the
// kit's (a short tap keeps the pressed look 125 ms). A tap opens the course's detail page, or
// for several entries the chooser "要查看哪一个？"; a right click (the desktop's long press)
// switches the texts of every card.
//
// The chooser lies over the page that holds the card (`chooserHost`, by default the root
// navigator's page around it), so a detail page pushed from it covers it and going back shows it
// again.
Item {
    id: card
    property var sessions: []
    property Item chooserHost: null

    readonly property bool hidden: CourseCard.courseCardHideText
    readonly property int count: sessions ? sessions.length : 0
    readonly property string title: CourseCard.title(sessions || [], hidden)
    readonly property string subtitle: CourseCard.subtitle(sessions || [], hidden)
    readonly property color cardColor: CoursePalette.of(count > 0 && sessions[0].id ? sessions[0].id : "")
    readonly property real pressScale: body.scale

    // The page the chooser lies over: the root navigator's page holding the card, else the
    // card's top-most ancestor.
    function hostItem() {
        if (chooserHost)
            return chooserHost
        const stack = Navigator.stackView
        let item = card
        while (item.parent) {
            if (stack && item.parent === stack)
                return item
            item = item.parent
        }
        return item
    }

    function openCourse(index) {
        const s = sessions[index]
        CoursePages.openCourse(s && s.id ? s.id : "")
    }

    function tap() {
        if (count === 1) {
            openCourse(0)
        } else if (count > 1) {
            const host = hostItem()
            chooserComponent.createObject(host, { sessions: card.sessions })
        }
    }

    Component {
        id: chooserComponent
        SessionChooser {}
    }

    Item {
        id: body
        anchors.fill: parent

        Rectangle {
            objectName: "sessionCardFace"
            anchors.fill: parent
            anchors.margins: 1.4
            radius: 4
            color: card.cardColor
            clip: true

            Column {
                x: 2
                y: 2
                width: parent.width - 4
                spacing: 2
                Text {
                    id: titleText
                    objectName: "sessionCardTitle"
                    width: parent.width
                    text: card.title
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: CourseCard.titleMaxLines(card.count)
                    elide: Text.ElideRight
                    color: "#FFFFFF"
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "sessionCardSubtitle"
                    visible: text.length > 0
                    width: parent.width
                    text: card.subtitle
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Qt.rgba(1, 1, 1, 0.9)
                    font.pixelSize: 9
                }
            }
        }
        ContextMenuRegion {
            anchors.fill: parent
            tapDownAction: function() { press.tapDown() }
            tapUpAction: function() { press.tapUp() }
            tapCancelAction: function() { press.tapCancel() }
            tapAction: function() { card.tap() }
            longPressAction: function() { CourseCard.toggleCourseCardHideText() }
        }
    }

    PressFeedback {
        id: press
        target: body
    }
}
