import QtQuick
import Miravet

// The to-dos linked to the course "相关待办": the live ones in list order (deleted and outdated
// ones left out), a completed one struck through, and the button that creates a new one linked
// to the course. Redraws whenever the task list changes.
Column {
    id: section
    objectName: "courseTasksSection"
    property string courseId
    readonly property alias taskState: tasksState
    spacing: 8

    CourseTasksState {
        id: tasksState
        courseId: section.courseId
    }

    SubSubtitleRow {
        width: parent.width
        inset: 2
        title: "相关待办"
    }
    RoundRectangleCard {
        objectName: "tasksCard"
        width: parent.width
        height: implicitHeight
        feedback: false
        Column {
            spacing: 10
            Text {
                objectName: "tasksEmpty"
                visible: tasksState.tasks.length === 0
                text: "这门课还没有挂待办"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: SystemColors.secondaryLabel
            }
            Repeater {
                model: tasksState.tasks
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "taskRow" + index
                    width: parent.width
                    height: Math.max(24, summary.implicitHeight)
                    KitIcon {
                        id: statusIcon
                        objectName: "taskStatusIcon"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        name: row.modelData.completed ? "check_circle_fill" : "circle"
                        color: row.modelData.completed ? "#34C759" : SystemColors.secondaryLabel
                    }
                    Text {
                        id: summary
                        objectName: "taskSummary"
                        anchors.left: statusIcon.right
                        anchors.leftMargin: 8
                        anchors.right: due.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.summary.length > 0 ? row.modelData.summary : "未命名待办"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 14
                        font.strikeout: row.modelData.completed
                        color: row.modelData.completed ? SystemColors.secondaryLabel : SystemColors.label
                    }
                    Text {
                        id: due
                        objectName: "taskDue"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.due
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: SystemColors.secondaryLabel
                    }
                }
            }
            CoursePillButton {
                objectName: "createTaskButton"
                icon: "plus"
                text: "新建待办并挂到这门课"
                onClicked: tasksState.create()
            }
        }
    }
}
