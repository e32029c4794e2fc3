import QtQuick
import QtQuick.Controls
import Miravet

// The form that adds a course-code mapping, a modal pop-up from the bottom of the window
// (opened by CourseIdMappingEditState.openForm): the original code, the new code and a note,
// each typed freely, and "保存". With a field left empty an alert says so and the form stays
// open with what was typed; otherwise the mapping is added, the form closes and the grades are
// grouped again. The fields start empty at every opening.
SheetPopup {
    id: popup
    objectName: "courseIdMappingEditForm"
    property CourseIdMappingEditState editor: null
    // The alert on screen, or null (screen tests close it through this).
    property var currentAlert: null
    readonly property alias originalField: originalField
    readonly property alias newField: newField
    readonly property alias commentField: commentField
    // What is typed and not saved: Escape or a press outside asks before it goes.
    readonly property TypedText typed: TypedText { fields: [originalField, newField, commentField] }
    readonly property color groupedBackground: SystemColors.dark ? SystemColors.pageBackground(false)
                                                                 : SystemColors.secondarySystemBackground
    readonly property color fieldBackground: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"

    maxWidth: 520
    // Follows an on-screen keyboard; the desktop has none, so this stays 0.
    bottomLift: Qt.inputMethod.visible && Qt.inputMethod.keyboardRectangle.height > 0
                ? Qt.inputMethod.keyboardRectangle.height : 0

    function save() {
        if (!editor)
            return
        if (!editor.add(originalField.text, newField.text, commentField.text)) {
            showIncomplete()
            return
        }
        const changed = editor
        finish(true)
        changed.recalculate()
    }
    function showIncomplete() {
        const alert = alertComponent.createObject(popup.host, { title: "错误", message: "请填写所有字段",
                                                                 actions: ["确定"], defaultAction: 0,
                                                                 dismissable: false })
        if (!alert)
            return
        currentAlert = alert
        alert.closed.connect(function() {
            if (popup.currentAlert === alert)
                popup.currentAlert = null
            alert.destroy()
        })
        alert.open()
    }

    onOpened: originalField.forceActiveFocus()

    Component {
        id: alertComponent
        KitAlertPopup {}
    }

    component FieldRow: Rectangle {
        id: row
        property string label
        default property alias content: input.data
        width: parent ? parent.width : 0
        height: 48
        radius: 10
        color: popup.fieldBackground
        Text {
            id: leading
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 64
            text: row.label
            font.pixelSize: 16
            color: SystemColors.label
        }
        Item {
            id: input
            anchors.left: leading.right
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.top: parent.top
            anchors.bottom: parent.bottom
        }
    }
    component Field: TextField {
        anchors.fill: parent
        color: SystemColors.label
        font.pixelSize: 16
        background: null
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    }

    contentItem: Item {
        implicitHeight: panel.implicitHeight
        transform: Translate { y: popup.slide }

        Rectangle {
            id: panel
            anchors.fill: parent
            implicitHeight: column.implicitHeight + 24 + 28
            radius: 10
            color: popup.groupedBackground
            // Square lower corners: the panel sits on the window's bottom edge.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }

            Column {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 20
                anchors.topMargin: 24
                spacing: 14

                Text {
                    objectName: "mappingFormTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "添加新的映射关系"
                    font.pointSize: 17
                    font.weight: Font.DemiBold
                    color: SystemColors.label
                }
                FieldRow {
                    label: "原课号"
                    Field {
                        id: originalField
                        objectName: "originalCodeField"
                        Keys.onReturnPressed: newField.forceActiveFocus()
                        Keys.onEnterPressed: newField.forceActiveFocus()
                    }
                }
                FieldRow {
                    label: "新课号"
                    Field {
                        id: newField
                        objectName: "newCodeField"
                        Keys.onReturnPressed: commentField.forceActiveFocus()
                        Keys.onEnterPressed: commentField.forceActiveFocus()
                    }
                }
                FieldRow {
                    label: "备注名"
                    Field {
                        id: commentField
                        objectName: "commentField"
                        Keys.onReturnPressed: popup.save()
                        Keys.onEnterPressed: popup.save()
                    }
                }
                Rectangle {
                    objectName: "mappingSaveButton"
                    width: parent.width
                    height: 48
                    radius: 10
                    color: SystemColors.systemBlue
                    opacity: saveRegion.pressed ? 0.8 : 1
                    Text {
                        anchors.centerIn: parent
                        text: "保存"
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: "#FFFFFF"
                    }
                    MouseArea {
                        id: saveRegion
                        anchors.fill: parent
                        onClicked: popup.save()
                    }
                }
            }
        }
    }
}
