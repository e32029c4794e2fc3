import QtQuick
import QtQuick.Controls
import Miravet

// The info panel: the title, the subtitle, the body views in a scrollable column, the secondary
// actions as small pills that wrap (each runs its action and leaves the panel open), the
// primary pill when a primary label is given (runs the primary action, stays open), and
// "关闭", which closes it. Body entries: a Component, {note} or {label, value, state}.
SheetPopup {
    id: popup
    property string title
    property string subtitle
    property var body: []
    property var secondaryLabels: []
    property var primaryLabel: null

    readonly property bool hasPrimary: primaryLabel !== null && primaryLabel !== undefined

    function isComponent(entry) {
        return entry !== null && typeof entry === "object" && typeof entry.createObject === "function"
    }

    Component {
        id: noteComponent
        BriselPanelNote {}
    }
    Component {
        id: infoRowComponent
        BriselInfoRow {}
    }

    contentItem: BriselSheetShell {
        title: popup.title
        subtitle: popup.subtitle
        transform: Translate { y: popup.slide }

        Flickable {
            objectName: "panelBody"
            width: parent.width
            height: Math.min(contentHeight, popup.host ? popup.host.height * 0.55 : 400)
            contentWidth: width
            contentHeight: bodyColumn.implicitHeight
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: bodyColumn
                width: parent.width
                Repeater {
                    model: popup.body
                    delegate: Loader {
                        readonly property var entry: modelData
                        width: bodyColumn.width
                        sourceComponent: popup.isComponent(entry) ? entry
                                       : entry && entry.note !== undefined ? noteComponent
                                       : entry && entry.label !== undefined ? infoRowComponent : null
                        onLoaded: {
                            item.width = Qt.binding(function() { return bodyColumn.width })
                            if (sourceComponent === noteComponent) {
                                item.text = String(entry.note)
                            } else if (sourceComponent === infoRowComponent) {
                                item.label = String(entry.label)
                                item.value = entry.value === undefined || entry.value === null ? "" : String(entry.value)
                                item.rowState = entry.state === true || entry.state === false ? entry.state : null
                            }
                        }
                    }
                }
            }
        }
        Flow {
            objectName: "panelPills"
            visible: popup.secondaryLabels.length > 0
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 10
            bottomPadding: 4
            spacing: 8
            Repeater {
                model: popup.secondaryLabels
                delegate: Rectangle {
                    objectName: "panelPill" + index
                    width: pillText.implicitWidth + 28
                    height: 32
                    radius: 16
                    color: SystemColors.secondaryFill
                    opacity: pillArea.pressed ? 0.7 : 1
                    Text {
                        id: pillText
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: SystemColors.label
                    }
                    MouseArea {
                        id: pillArea
                        anchors.fill: parent
                        onClicked: popup.request.trigger(index)
                    }
                }
            }
        }
        Item { width: 1; height: 8 }
        BriselSheetPrimary {
            objectName: "panelPrimary"
            visible: popup.hasPrimary
            label: popup.hasPrimary ? String(popup.primaryLabel) : ""
            onTapped: popup.request.trigger(-1)
        }
        BriselSheetCancel {
            objectName: "panelClose"
            label: "关闭"
            onTapped: popup.dismiss()
        }
        Item { width: 1; height: 12 }
    }
}
