import QtQuick
import QtQuick.Controls
import Miravet

// "AI 整理成待办": a sheet that rises from the bottom of the window, at most 86 % of its height,
// with a spinner until the AI settings are loaded, the set-up hint with "去配置" while the helper
// is not ready, and otherwise the compose form (pictures, text, start button, error note). The
// draft goes back through the sheet's own request; closing it any other way answers nothing.
//
// While the AI settings page opened from "去配置" is shown the sheet steps aside (closed without
// answering) and comes back when the page closes.
Popup {
    id: popup
    objectName: "aiComposeSheet"
    property ModalRequest request: null
    property AiComposeSheetState sheet: null
    property var answer: null
    // Closed for the settings page, not done.
    property bool aside: false
    property real slide: 0
    readonly property Item host: parent
    readonly property real bottomLift: Qt.inputMethod.visible && Qt.inputMethod.keyboardRectangle.height > 0
                                       ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property color sheetColor: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"
    readonly property alias textArea: textArea

    function dismiss() {
        answer = null
        if (aside) {
            aside = false
            finishRequest()
        } else {
            close()
        }
    }
    function finish(value) {
        answer = value
        close()
    }
    function finishRequest() {
        if (request)
            request.complete(answer)
    }
    function start() {
        textArea.focus = false
        if (sheet)
            sheet.run()
    }

    width: host ? Math.min(host.width, 720) : 0
    height: host ? Math.min(implicitHeight, host.height * 0.86, host.height - bottomLift) : 0
    x: host ? (host.width - width) / 2 : 0
    y: host ? host.height - height - bottomLift : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    // A press outside (the rail under the backdrop) never drops what was typed or picked here.
    closePolicy: sheet && sheet.unsaved ? Popup.CloseOnEscape : (Popup.CloseOnPressOutside | Popup.CloseOnEscape)
    background: null
    Overlay.modal: Rectangle { color: SystemColors.backdrop }

    enter: DesignKit.animationsEnabled ? slideIn : null
    exit: DesignKit.animationsEnabled && !aside ? slideOut : null
    property Transition slideIn: Transition {
        NumberAnimation { property: "slide"; from: popup.height; to: 0; duration: 260; easing.type: Easing.OutCubic }
    }
    property Transition slideOut: Transition {
        NumberAnimation { property: "slide"; from: 0; to: popup.height; duration: 200; easing.type: Easing.InCubic }
    }

    onClosed: {
        if (!aside)
            finishRequest()
    }

    Connections {
        target: popup.sheet
        function onFinished() { popup.finish(true) }
        function onStepAside() {
            popup.aside = true
            popup.close()
        }
        function onComeBack() {
            if (!popup.aside)
                return
            popup.aside = false
            popup.open()
        }
    }

    contentItem: Item {
        implicitHeight: sheetColumn.implicitHeight
        transform: Translate { y: popup.slide }

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: popup.sheetColor
            // Square lower corners: the sheet sits on the window's bottom edge.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 14
                color: parent.color
            }
        }

        Column {
            id: sheetColumn
            width: parent.width

            // The header: title and the round close button.
            Item {
                width: parent.width
                height: 60
                Text {
                    objectName: "aiComposeTitle"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: "AI 整理成待办"
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: SystemColors.label
                }
                Rectangle {
                    objectName: "aiComposeClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 30
                    radius: 15
                    color: SystemColors.tertiaryFill
                    KitIcon {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        name: "xmark"
                        color: SystemColors.secondaryLabel
                    }
                    TapHandler { onTapped: popup.dismiss() }
                }
            }

            Flickable {
                id: bodyScroll
                objectName: "aiComposeBody"
                width: parent.width
                height: Math.min(body.implicitHeight + 24,
                                 Math.max(80, (popup.host ? popup.host.height * 0.86 - popup.bottomLift : 600) - 60))
                contentWidth: width
                contentHeight: body.implicitHeight + 24
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                ScrollBar.vertical: ScrollBar { policy: bodyScroll.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

                Column {
                    id: body
                    x: 20
                    width: bodyScroll.width - 40
                    spacing: 14

                    // Loading.
                    Item {
                        visible: popup.sheet !== null && !popup.sheet.loaded
                        width: parent.width
                        height: 80
                        ActivitySpinner {
                            id: loadingSpinner
                            objectName: "aiComposeLoading"
                            anchors.centerIn: parent
                            width: 28
                            height: 28
                            radius: 10
                            NumberAnimation on phase {
                                from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                                running: loadingSpinner.visible && DesignKit.animationsEnabled
                            }
                        }
                    }

                    // Not set up.
                    Column {
                        objectName: "aiComposeSetup"
                        visible: popup.sheet !== null && popup.sheet.loaded && !popup.sheet.ready
                        width: parent.width
                        spacing: 16
                        Text {
                            objectName: "aiComposeHint"
                            width: parent.width
                            text: popup.sheet ? popup.sheet.hint : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 15
                            lineHeight: 1.2
                            color: SystemColors.secondaryLabel
                        }
                        Rectangle {
                            objectName: "aiComposeSetupButton"
                            width: parent.width
                            height: 48
                            radius: 12
                            color: AppAccent.primary
                            Text {
                                anchors.centerIn: parent
                                text: "去配置"
                                textFormat: Text.PlainText
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                color: "white"
                            }
                            TapHandler { onTapped: if (popup.sheet) popup.sheet.openSettings() }
                        }
                    }

                    // The compose form.
                    Column {
                        id: form
                        objectName: "aiComposeForm"
                        visible: popup.sheet !== null && popup.sheet.loaded && popup.sheet.ready
                        width: parent.width
                        spacing: 12
                        readonly property bool hasImages: popup.sheet !== null && popup.sheet.images.length > 0

                        Text {
                            objectName: "aiComposeIntro"
                            width: parent.width
                            text: popup.sheet ? popup.sheet.introText : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: SystemColors.secondaryLabel
                        }

                        ListView {
                            id: strip
                            objectName: "aiComposeThumbnails"
                            visible: form.hasImages
                            width: parent.width
                            height: visible ? 92 : 0
                            orientation: ListView.Horizontal
                            spacing: 8
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            model: popup.sheet ? popup.sheet.images : []
                            delegate: Item {
                                id: cell
                                required property int index
                                required property string modelData
                                objectName: "aiComposeThumbnail" + index
                                width: 92
                                height: 92
                                AiThumbnail {
                                    id: picture
                                    objectName: "aiThumbnailImage"
                                    anchors.fill: parent
                                    radius: 10
                                    side: popup.sheet ? popup.sheet.thumbnailSide : 92
                                    source: cell.modelData
                                    visible: ready
                                }
                                Rectangle {
                                    objectName: "aiThumbnailPlaceholder"
                                    anchors.fill: parent
                                    radius: 10
                                    visible: !picture.ready
                                    color: SystemColors.tertiaryFill
                                    KitIcon {
                                        anchors.centerIn: parent
                                        width: 28
                                        height: 28
                                        name: "photo"
                                        color: SystemColors.secondaryLabel
                                    }
                                }
                                Rectangle {
                                    objectName: "aiThumbnailRemove"
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    anchors.margins: 4
                                    width: 22
                                    height: 22
                                    radius: 11
                                    color: "#99000000"
                                    KitIcon {
                                        anchors.centerIn: parent
                                        width: 10
                                        height: 10
                                        name: "xmark"
                                        color: "white"
                                        weight: 2
                                    }
                                    TapHandler { onTapped: if (popup.sheet) popup.sheet.removeImage(cell.index) }
                                }
                            }
                        }

                        Item {
                            objectName: "aiComposeAddRow"
                            width: parent.width
                            height: 36
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                KitIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 18
                                    height: 18
                                    name: "plus"
                                    color: AppAccent.primary
                                }
                                Text {
                                    objectName: "aiComposeAddText"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: popup.sheet ? popup.sheet.addRowText : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 15
                                    color: AppAccent.primary
                                }
                            }
                            Text {
                                objectName: "aiComposeCount"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: form.hasImages
                                text: popup.sheet ? popup.sheet.countText : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: SystemColors.secondaryLabel
                            }
                            TapHandler { onTapped: if (popup.sheet) popup.sheet.pickImages() }
                        }

                        Rectangle {
                            width: parent.width
                            height: Math.min(Math.max(textArea.implicitHeight, 4 * lineHeight + 20), 8 * lineHeight + 20)
                            readonly property real lineHeight: textMetrics.height
                            radius: 12
                            color: SystemColors.tertiaryFill
                            TextMetrics { id: textMetrics; font.pixelSize: 16; text: "国" }
                            ScrollView {
                                anchors.fill: parent
                                TextArea {
                                    id: textArea
                                    objectName: "aiComposeText"
                                    text: popup.sheet ? popup.sheet.text : ""
                                    placeholderText: popup.sheet ? popup.sheet.placeholder : ""
                                    placeholderTextColor: SystemColors.tertiaryLabel
                                    wrapMode: TextEdit.Wrap
                                    inputMethodHints: Qt.ImhMultiLine
                                    textFormat: TextEdit.PlainText
                                    font.pixelSize: 16
                                    color: SystemColors.label
                                    padding: 10
                                    background: null
                                    onTextChanged: if (popup.sheet && popup.sheet.text !== text) popup.sheet.text = text
                                }
                            }
                        }

                        Rectangle {
                            id: startButton
                            objectName: "aiComposeStart"
                            readonly property bool busy: popup.sheet !== null && popup.sheet.busy
                            width: parent.width
                            height: 48
                            radius: 12
                            color: AppAccent.primary
                            opacity: busy ? 0.7 : 1
                            Text {
                                objectName: "aiComposeStartLabel"
                                anchors.centerIn: parent
                                visible: !startButton.busy
                                text: popup.sheet ? popup.sheet.startLabel : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                color: "white"
                            }
                            ActivitySpinner {
                                id: busySpinner
                                objectName: "aiComposeBusy"
                                anchors.centerIn: parent
                                visible: startButton.busy
                                width: 22
                                height: 22
                                radius: 8
                                color: "white"
                                NumberAnimation on phase {
                                    from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                                    running: busySpinner.visible && DesignKit.animationsEnabled
                                }
                            }
                            TapHandler {
                                enabled: !startButton.busy
                                onTapped: popup.start()
                            }
                        }

                        Rectangle {
                            objectName: "aiComposeError"
                            visible: popup.sheet !== null && popup.sheet.hasError
                            width: parent.width
                            height: visible ? noteColumn.implicitHeight + 20 : 0
                            radius: 12
                            color: Qt.rgba(SystemColors.systemRed.r, SystemColors.systemRed.g, SystemColors.systemRed.b, 0.12)
                            Column {
                                id: noteColumn
                                x: 12
                                y: 10
                                width: parent.width - 24
                                spacing: 4
                                Text {
                                    text: "出错"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    color: SystemColors.systemRed
                                }
                                Text {
                                    objectName: "aiComposeErrorText"
                                    width: parent.width
                                    text: popup.sheet ? popup.sheet.errorText : ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 14
                                    color: SystemColors.label
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
