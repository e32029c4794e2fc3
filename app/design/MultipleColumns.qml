import QtQuick
import Miravet

// One row of equal-width columns, one per label: the column's value view above its label in
// system grey, with a short thin line between neighbouring columns. A column with an action
// runs it when tapped anywhere on it, blank space included; one without ignores taps.
// `values` holds a Component or a text per column.
Item {
    id: root
    property var values: []
    property var labels: []
    property var actions: []
    // Kept for the callers that pass one; it changes nothing.
    property color color: "transparent"

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        width: parent.width

        Repeater {
            model: root.labels.length
            delegate: Item {
                id: column
                objectName: "column" + index
                readonly property var value: index < root.values.length ? root.values[index] : null
                readonly property var action: index < root.actions.length ? root.actions[index] : null
                width: row.width / Math.max(1, root.labels.length)
                implicitWidth: Math.max(valueLoader.implicitWidth, labelText.implicitWidth) + 16
                implicitHeight: stack.implicitHeight + 16
                height: implicitHeight

                Column {
                    id: stack
                    anchors.centerIn: parent
                    spacing: 2
                    Loader {
                        id: valueLoader
                        anchors.horizontalCenter: parent.horizontalCenter
                        sourceComponent: column.value && typeof column.value.createObject === "function"
                                         ? column.value : valueText
                    }
                    Text {
                        id: labelText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.labels[index]
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: SystemColors.systemGrey
                    }
                }
                Component {
                    id: valueText
                    Text {
                        text: column.value === null || column.value === undefined ? "" : String(column.value)
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: SystemColors.label
                    }
                }
                Rectangle {
                    objectName: "columnSeparator" + index
                    visible: index < root.labels.length - 1
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: parent.height * 0.4
                    color: SystemColors.separator
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: typeof column.action === "function"
                    onClicked: column.action()
                }
            }
        }
    }
}
