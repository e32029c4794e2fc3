import QtQuick
import Miravet

// The calendar tab's schedule face: the week of the semester running now (or of the next one,
// under an orange notice, before it starts) for the half today falls in, as one card with the
// weekday header over a column of the 13 periods and seven day columns. Each day column is the
// timetable page's block layout measured against the column's own height, drawn with
// SessionCard, so a right click (the desktop's long press) on any card hides the texts of every
// card here and on the timetable page. A block reaching past period 13 is cut at the column's
// bottom.
//
// The face is sized by its parent. The grid is clamp(height − 88, 380, 900) high and the face
// scrolls when that does not fit. It keeps no state: it is rebuilt when the student record
// changes or the page rebuilds it, and the time is read at each rebuild.
Item {
    id: view
    objectName: "scheduleView"
    // The calendar controller; the registered one when none is given.
    property CalendarController controller: null
    readonly property alias faceState: viewState
    readonly property real gridHeight: viewState.gridHeight(height)
    // Set by build(); read by the tests.
    property var face: null
    readonly property var weekdays: ["一", "二", "三", "四", "五", "六", "日"]

    // Rebuilds the face: the controller is asked again and the clock read again.
    function rebuild() {
        face = viewState.build(Math.max(0, gridArea.gridHeight))
    }

    ScheduleViewState {
        id: viewState
        controller: view.controller
        onRevisionChanged: view.rebuild()
    }
    // Later, not inside the binding that changed: the notice's height depends on the face.
    onGridHeightChanged: Qt.callLater(rebuild)
    Component.onCompleted: rebuild()

    Flickable {
        id: flick
        objectName: "scheduleFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true

        Item {
            id: content
            width: flick.width
            height: card.height + 32

            RoundRectangleCard {
                id: card
                objectName: "scheduleCard"
                x: 16
                y: 16
                width: parent.width - 32
                // The press look only: the grid's own region drives it, under the session cards.
                feedback: false
                Item {
                    implicitHeight: gridColumn.implicitHeight
                    ContextMenuRegion {
                        anchors.fill: parent
                        tapDownAction: function() { cardPress.tapDown() }
                        tapUpAction: function() { cardPress.tapUp() }
                        tapCancelAction: function() { cardPress.tapCancel() }
                    }
                    Column {
                        id: gridColumn
                        width: parent.width
                        spacing: 4
                        // Period column : day columns = 1 : 2 : … : 2.
                        readonly property real unit: width / 15

                        Row {
                            objectName: "scheduleWeekdays"
                            Item { width: gridColumn.unit; height: 1 }
                            Repeater {
                                model: view.weekdays
                                delegate: Text {
                                    required property string modelData
                                    width: 2 * gridColumn.unit
                                    text: modelData
                                    horizontalAlignment: Text.AlignHCenter
                                    font.pixelSize: 14
                                    color: SystemColors.label
                                }
                            }
                        }

                        Item {
                            id: gridArea
                            objectName: "scheduleGridArea"
                            width: parent.width
                            height: view.gridHeight
                            readonly property string faceState: view.face ? view.face.state : "none"
                            readonly property real gridHeight: height - (notice.visible ? notice.height : 0)

                            Text {
                                objectName: "scheduleEmpty"
                                anchors.centerIn: parent
                                visible: gridArea.faceState === "none"
                                text: "当前不在学期内"
                                font.pixelSize: 15
                                color: SystemColors.secondaryLabel
                            }

                            Text {
                                id: notice
                                objectName: "scheduleNotice"
                                visible: gridArea.faceState === "before"
                                width: parent.width
                                height: visible ? implicitHeight + 8 : 0
                                text: view.face ? view.face.notice : ""
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: SystemColors.systemOrange
                            }
                            onGridHeightChanged: Qt.callLater(view.rebuild)

                            Row {
                                id: grid
                                objectName: "scheduleGrid"
                                visible: gridArea.faceState !== "none"
                                y: notice.visible ? notice.height : 0
                                height: gridArea.gridHeight

                                Column {
                                    objectName: "periodColumn"
                                    width: gridColumn.unit
                                    Repeater {
                                        model: 13
                                        delegate: Item {
                                            required property int index
                                            width: gridColumn.unit
                                            height: grid.height / 13
                                            Column {
                                                anchors.centerIn: parent
                                                width: parent.width
                                                spacing: 2
                                                Text {
                                                    width: parent.width
                                                    text: viewState.periodStarts[index]
                                                    horizontalAlignment: Text.AlignHCenter
                                                    font.pixelSize: 10
                                                    fontSizeMode: Text.HorizontalFit
                                                    minimumPixelSize: 4
                                                    color: SystemColors.label
                                                }
                                                Text {
                                                    width: parent.width
                                                    text: String(index + 1)
                                                    horizontalAlignment: Text.AlignHCenter
                                                    font.pixelSize: 14
                                                    font.weight: Font.Bold
                                                    color: SystemColors.label
                                                }
                                            }
                                        }
                                    }
                                }
                                Repeater {
                                    model: 7
                                    delegate: Item {
                                        id: dayColumn
                                        required property int index
                                        readonly property int weekday: index + 1
                                        objectName: "scheduleDay" + weekday
                                        width: 2 * gridColumn.unit
                                        height: grid.height
                                        // A block reaching past period 13 is cut here.
                                        clip: true
                                        Repeater {
                                            model: view.face && view.face.week.length > dayColumn.weekday
                                                   ? view.face.week[dayColumn.weekday] : []
                                            delegate: SessionCard {
                                                required property var modelData
                                                required property int index
                                                objectName: "scheduleCard" + dayColumn.weekday + "_" + index
                                                y: modelData.top
                                                width: dayColumn.width
                                                height: modelData.height
                                                sessions: modelData.sessions
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    PressFeedback {
        id: cardPress
        target: card
    }
}
