import QtQuick
import QtQuick.Controls
import Miravet

// The campus emergency numbers "紧急电话": an offline phone book read from the bundled asset,
// the urgent numbers first, then the departments and their staff, filtered by the search field.
// A tap on an entry dials it. Its state lives in CampusEmergencyPageState.
Rectangle {
    id: page
    objectName: "campusEmergencyPage"
    readonly property alias state_: book

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    CampusEmergencyPageState {
        id: book
    }
    Component.onCompleted: book._load()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: 16
            y: 12
            width: flick.width - 32
            spacing: 22

            TextField {
                id: search
                objectName: "emergencySearch"
                width: parent.width
                placeholderText: "搜索单位或号码"
                font.pixelSize: 16
                color: SystemColors.label
                placeholderTextColor: SystemColors.tertiaryLabel
                leftPadding: 12
                rightPadding: 12
                background: Rectangle {
                    radius: 10
                    color: SystemColors.tertiaryFill
                }
                onTextChanged: book.query = text
            }

            Item {
                objectName: "emergencyLoading"
                visible: book.loading
                width: parent.width
                height: visible ? 40 : 0
                ActivitySpinner {
                    id: spinner
                    anchors.centerIn: parent
                    width: 2 * radius + 8
                    height: width
                    radius: 10
                    color: SystemColors.secondaryLabel
                    NumberAnimation on phase {
                        from: 0
                        to: 1
                        duration: 1000
                        loops: Animation.Infinite
                        running: book.loading
                    }
                }
            }

            Text {
                objectName: "emergencyFailure"
                visible: book.failed
                width: parent.width
                wrapMode: Text.Wrap
                text: "读不到随包的紧急电话数据（assets/campus/emergency.json）"
                color: SystemColors.secondaryLabel
                font.pixelSize: 15
            }

            OptionSection {
                objectName: "quickSection"
                visible: book.visibleQuickEntries.length > 0
                header: "常用紧急号码"
                footer: "点一下直接拨号。数据随包，断网也看得到。"
                        + (book.updatedAt.length > 0 ? "（快照 " + book.updatedAt + "）" : "")
                Repeater {
                    model: book.visibleQuickEntries
                    EmergencyTile {
                        objectName: "quickEntry"
                        name: modelData.name
                        subtitle: modelData.subtitle
                        emphasized: true
                        onTapped: book._call(modelData.phone)
                    }
                }
            }

            OptionSection {
                objectName: "departmentSection"
                visible: book.visibleDepartmentEntries.length > 0
                header: "各单位"
                footer: book.source.length > 0 ? "来源：" + book.source : ""
                Repeater {
                    model: book.visibleDepartmentEntries
                    EmergencyTile {
                        objectName: "departmentEntry"
                        name: modelData.name
                        subtitle: modelData.subtitle
                        onTapped: book._call(modelData.phone)
                    }
                }
            }
        }
    }

    VelkaroSliverTextHeader {
        flickable: flick
        title: "紧急电话"
    }
}
