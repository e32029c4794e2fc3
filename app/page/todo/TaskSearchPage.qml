import QtQuick
import QtQuick.Controls
import Miravet

// The task search page: a search field "搜标题、描述、标签" focused at once, then the hits of
// the typed words (newest first) or a hint. A tap on a hit opens its detail page. Task texts come
// from outside (the learning platform, other devices): plain text.
Rectangle {
    id: page
    objectName: "taskSearchPage"
    property TaskSearchController controller: TaskSearchController {}
    readonly property TaskSearchController c: controller

    color: { SystemColors.dark; return SystemColors.pageBackground(false) }

    StackView.onActivated: field.forceActiveFocus()

    Item {
        id: bar
        width: parent.width
        height: DesignKit.topSafeInset + 56
        Item {
            id: back
            objectName: "searchBack"
            x: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            width: 40
            height: 36
            KitIcon {
                anchors.centerIn: parent
                width: 24; height: 24
                name: "chevron_back"
                color: SystemColors.systemBlue
                weight: 2
            }
            MouseArea { anchors.fill: parent; onClicked: LeaveDoor.back() }
        }
        Rectangle {
            anchors.left: back.right
            anchors.leftMargin: 4
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: back.verticalCenter
            height: 36
            radius: 10
            color: SystemColors.tertiaryFill
            KitIcon {
                id: glass
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18
                name: "search"
                color: SystemColors.secondaryLabel
                weight: 2
            }
            TextInput {
                id: field
                objectName: "searchField"
                anchors.left: glass.right
                anchors.leftMargin: 6
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 16
                color: SystemColors.label
                selectByMouse: true
                clip: true
                focus: true
                Component.onCompleted: forceActiveFocus()
                onTextChanged: page.c.query = text
                onAccepted: page.c.query = text
                Text {
                    anchors.fill: parent
                    visible: field.text === "" && !field.preeditText
                    text: "搜标题、描述、标签"
                    font.pixelSize: 16
                    color: SystemColors.tertiaryLabel
                }
            }
        }
    }

    Text {
        objectName: "searchHint"
        visible: page.c.hint !== ""
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.c.hint
        font.pixelSize: 15
        color: SystemColors.secondaryLabel
    }

    ListView {
        id: hits
        objectName: "searchHits"
        anchors.top: bar.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        visible: page.c.hint === ""
        model: page.c.rows
        delegate: Item {
            objectName: "hitRow" + index
            readonly property string rowTitle: modelData.title
            readonly property string rowSubtitle: modelData.subtitle
            width: hits.width
            height: 64
            Column {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60
                spacing: 4
                Text {
                    width: parent.width
                    text: modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    color: SystemColors.label
                }
                Text {
                    width: parent.width
                    text: modelData.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: SystemColors.secondaryLabel
                }
            }
            KitIcon {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 16; height: 16
                name: "chevron_forward"
                color: SystemColors.tertiaryLabel
                weight: 2
            }
            Rectangle {
                x: 20
                anchors.bottom: parent.bottom
                width: parent.width - 20
                height: 0.5
                color: SystemColors.separator
                visible: index < hits.count - 1
            }
            MouseArea { anchors.fill: parent; onClicked: page.c.openRow(modelData.uid) }
        }
    }
}
