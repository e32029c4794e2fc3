import QtQuick
import Miravet

// The calendar tab's upcoming face: what runs now or comes next in the coming seven days. The
// head card holds the item running now (or the next one); when several run at once the others
// lie under it as a deck of thin layers, and a tap on the deck lets the user choose which one
// sits on top (the pin; see UpcomingViewState). The items that do not run follow as rows under
// "之后还有". With no items the face is its empty state, whose button raises `addTask`.
//
// A task item opens the list's live task; a class or an exam opens its sheet. The page hands a
// fresh `items` (UpcomingItems.build) whenever its inputs change and at least every 20 s; each
// build reads the clock once. Task and course texts are plain text.
Item {
    id: view
    objectName: "upcomingView"
    // The list the page built (UpcomingItems.build).
    property var items: null
    // The empty state's "去添加待办".
    signal addTask()

    readonly property alias faceState: viewState
    // The last build, read by the tests.
    property var face: ({ empty: true })

    function rebuild() {
        face = viewState.build(SystemColors.dark)
    }

    UpcomingViewState {
        id: viewState
        items: view.items
        onRevisionChanged: view.rebuild()
    }
    Connections {
        target: SystemColors
        function onDarkChanged() { view.rebuild() }
    }
    Component.onCompleted: rebuild()

    // ---- the empty state ----
    Column {
        objectName: "upcomingEmpty"
        visible: view.face.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "🎉"
            font.pixelSize: 46
        }
        RoundRectangleCard {
            width: parent.width
            feedback: false
            padding: 20
            Column {
                spacing: 10
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "接下来 7 天都很空"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: SystemColors.label
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "课程、考试和要提醒你的事都会出现在这里"
                    font.pixelSize: 13
                    color: SystemColors.secondaryLabel
                }
                Item { width: 1; height: 4 }
                Rectangle {
                    objectName: "upcomingAddTask"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: addLabel.implicitWidth + 40
                    height: 40
                    radius: height / 2
                    color: AppAccent.primary
                    opacity: addArea.pressed ? 0.75 : 1
                    Text {
                        id: addLabel
                        anchors.centerIn: parent
                        text: "去添加待办"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: "#FFFFFF"
                    }
                    MouseArea {
                        id: addArea
                        anchors.fill: parent
                        onClicked: view.addTask()
                    }
                }
            }
        }
    }

    // ---- the list ----
    Flickable {
        id: flick
        objectName: "upcomingList"
        visible: !view.face.empty
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 32
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: list
            x: 16
            y: 16
            width: flick.width - 32

            // The head card.
            RoundRectangleCard {
                id: headCard
                objectName: "upcomingHead"
                readonly property var head: view.face.head || ({})
                width: parent.width
                padding: 16
                tapAction: function() { viewState.open(headCard.head.key) }
                Row {
                    spacing: 14
                    Rectangle {
                        objectName: "upcomingHeadBar"
                        width: 4
                        height: Math.max(96, headText.implicitHeight)
                        radius: 2
                        color: headCard.head.accent || "transparent"
                    }
                    Column {
                        id: headText
                        width: parent.width - 18
                        spacing: 6
                        Item {
                            width: parent.width
                            height: countdown.implicitHeight
                            Row {
                                spacing: 6
                                Rectangle {
                                    objectName: "upcomingHeadDot"
                                    visible: !!headCard.head.running
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 7
                                    height: 7
                                    radius: 3.5
                                    color: headCard.head.accent || "transparent"
                                }
                                Text {
                                    id: countdown
                                    objectName: "upcomingHeadCountdown"
                                    text: headCard.head.countdown || ""
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: headCard.head.accent || SystemColors.label
                                }
                            }
                            Text {
                                objectName: "upcomingHeadKind"
                                anchors.right: parent.right
                                text: headCard.head.kindLabel || ""
                                font.pixelSize: 12
                                color: SystemColors.secondaryLabel
                            }
                        }
                        Text {
                            objectName: "upcomingHeadTitle"
                            width: parent.width
                            text: headCard.head.title || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            lineHeight: 1.18
                            font.pixelSize: 28
                            font.weight: Font.Bold
                            color: SystemColors.label
                        }
                        UpcomingIconLine {
                            objectName: "upcomingHeadTime"
                            width: parent.width
                            icon: "clock"
                            text: headCard.head.timeLine || ""
                        }
                        UpcomingIconLine {
                            objectName: "upcomingHeadLocation"
                            visible: text.length > 0
                            width: parent.width
                            icon: "location"
                            text: headCard.head.location || ""
                        }
                        UpcomingIconLine {
                            objectName: "upcomingHeadDetail"
                            visible: text.length > 0
                            width: parent.width
                            icon: "doc_text"
                            text: headCard.head.detail || ""
                            textColor: SystemColors.secondaryLabel
                        }
                    }
                }
            }

            // The deck of the other running items: one tap target.
            Item {
                id: deck
                objectName: "running-stack"
                readonly property var layers: view.face.deck || []
                visible: layers.length > 0
                width: parent.width
                height: deckColumn.implicitHeight
                Column {
                    id: deckColumn
                    width: parent.width
                    Repeater {
                        model: deck.layers
                        delegate: Item {
                            required property var modelData
                            required property int index
                            objectName: "deckLayer" + index
                            readonly property real inset: modelData.inset
                            readonly property real layerRadius: modelData.radius
                            readonly property bool shadow: modelData.shadow
                            x: inset
                            width: deck.width - 2 * inset
                            height: modelData.height
                            BoxShadow {
                                visible: parent.shadow
                                y: parent.shadow ? parent.modelData.shadowOffset : 0
                                width: parent.width
                                height: parent.height
                                radius: parent.layerRadius
                                blur: parent.shadow ? parent.modelData.shadowBlur : 0
                                color: parent.shadow ? parent.modelData.shadowColor : "transparent"
                            }
                            // Square top corners: the rounded shape reaches above the layer and is cut.
                            Item {
                                anchors.fill: parent
                                clip: true
                                Rectangle {
                                    readonly property real reach: parent.parent.layerRadius
                                    y: -reach
                                    width: parent.width
                                    height: parent.height + reach
                                    radius: reach
                                    gradient: Gradient {
                                        GradientStop {
                                            position: 0
                                            color: modelData.top
                                        }
                                        GradientStop {
                                            position: modelData.radius / (modelData.height + modelData.radius)
                                            color: modelData.top
                                        }
                                        GradientStop {
                                            position: 1
                                            color: modelData.bottom
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: viewState.openRunningPicker()
                }
            }

            // The rest.
            Column {
                objectName: "upcomingLater"
                readonly property var rows: view.face.rows || []
                visible: rows.length > 0
                width: parent.width
                spacing: 10
                Item { width: 1; height: 8 }
                Text {
                    objectName: "upcomingLaterHeader"
                    leftPadding: 4
                    text: "之后还有"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: SystemColors.secondaryLabel
                }
                Repeater {
                    model: parent.rows
                    delegate: RoundRectangleCard {
                        id: rowCard
                        required property var modelData
                        required property int index
                        objectName: "upcomingRow" + index
                        width: parent.width
                        padding: 14
                        tapAction: function() { viewState.open(rowCard.modelData.key) }
                        Item {
                            implicitHeight: rowText.implicitHeight
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8
                                height: 8
                                radius: 4
                                color: rowCard.modelData.accent
                            }
                            Column {
                                id: rowText
                                x: 20
                                width: parent.width - 20 - 24
                                spacing: 3
                                Text {
                                    objectName: "upcomingRowTitle"
                                    width: parent.width
                                    text: rowCard.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 16
                                    font.weight: Font.Medium
                                    color: SystemColors.label
                                }
                                Text {
                                    objectName: "upcomingRowLine"
                                    width: parent.width
                                    text: rowCard.modelData.line
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 12
                                    color: SystemColors.secondaryLabel
                                }
                            }
                            KitIcon {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                                name: "chevron_forward"
                                color: SystemColors.tertiaryLabel
                            }
                        }
                    }
                }
            }
        }
    }
}
