import QtQuick
import QtQuick.Controls
import Miravet

// The academic tab "学业": the pinned header (title, the search field, the refresh button), the
// semester strip, the refresh status line, and one scrolling list of the section cards (grade
// brief, semester, homework, practice) or a placeholder. The state and the refresh live in the
// ScholarController the page builds and registers (ScholarControllerAnchor). Pull-to-refresh
// exists only when the student was signed in when the page was built.
Rectangle {
    id: page
    objectName: "scholarPage"
    readonly property string title: "学业"
    readonly property ScholarController controller: anchor.controller
    // Bindings read `revision` so they follow every change of the student record.
    readonly property int revision: controller ? controller.revision : 0
    readonly property bool signedIn: revision >= 0 && controller ? controller.isLoggedIn() : false
    readonly property bool graduate: revision >= 0 && controller ? controller.isGrs() : false
    readonly property var semesterNames: revision >= 0 && controller ? controller.semesterNames() : []
    readonly property bool hideGpa: controller ? controller.hideHomeGpa : false
    // Whether pull-to-refresh exists: the signed-in flag when the page was built (or when its
    // controller first came).
    property bool pullEnabled: false
    // The header button's busy flag (pull-to-refresh leaves it alone).
    property bool busy: false
    readonly property var statusText: controller ? controller.statusText : null
    readonly property color cardBackground: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"
    // Set by the desktop home while the tab has not been shown yet: the controller is built and
    // registered, the header and cards wait.
    property bool deferBody: false

    color: { SystemColors.dark; return SystemColors.pageBackground(false) }

    ScholarControllerAnchor {
        id: anchor
        onControllerChanged: if (controller) page.pullEnabled = controller.isLoggedIn()
    }
    Component.onCompleted: if (controller) pullEnabled = controller.isLoggedIn()

    // The course list of the semester the home screen shows, and the course search.
    function openCourseList() {
        const index = controller ? controller.selectedSemesterIndex : -1
        CoursePages.openCourseList(index >= 0 && index < semesterNames.length ? semesterNames[index] : "")
    }
    function openSearch() {
        CoursePages.openSearch()
    }
    // Pages other issues build: their stand-in page with the title until they land.
    function openPage(title, fullscreen) {
        Navigator.push(Qt.resolvedUrl("../option/OptionPlaceholderPage.qml"), { title: title }, !!fullscreen)
    }
    function anyText(result) {
        if (!result)
            return false
        for (let i = 0; i < result.length; ++i)
            if (result[i] !== null && result[i] !== undefined)
                return true
        return false
    }
    // The header's refresh button; a result with texts is shown by the button while it is there.
    function refreshFromButton(button) {
        if (busy || !controller)
            return
        busy = true
        controller.fetchDataFor(button).then(function(result) {
            page.busy = false
            if (result && anyText(result) && button.visible)
                ScholarDialogKit.showRefreshResult(button, result)
        })
    }
    // Pull-to-refresh; `pull` is the list's pull state (its `refreshing` flag is set meanwhile).
    function refreshFromPull(pull) {
        if (!controller)
            return
        pull.refreshing = true
        controller.fetchDataFor(page).then(function(result) {
            pull.refreshing = false
            if (result && anyText(result) && page.visible)
                ScholarDialogKit.showRefreshResult(page, result)
        })
    }

    // What the tab shows; while the tab waits in the background it is not built (see TabBody).
    TabBody {
        anchors.fill: parent
        deferred: page.deferBody
        sourceComponent: Item {
            // ---- the pinned header ----
            Rectangle {
                id: header
                objectName: "scholarHeader"
                z: 2
                width: parent.width
                height: headerColumn.implicitHeight
                color: SystemColors.systemBackground

                Column {
                    id: headerColumn
                    width: parent.width

                    Item {
                        width: parent.width
                        height: 56
                        Text {
                            id: titleText
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: "学业"
                            font.pointSize: 24
                            font.bold: true
                            color: SystemColors.label
                        }
                        Rectangle {
                            id: searchField
                            objectName: "scholarSearch"
                            anchors.left: titleText.right
                            anchors.leftMargin: 16
                            anchors.right: refreshButton.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            height: 36
                            radius: 10
                            color: SystemColors.tertiaryFill
                            Text {
                                anchors.left: parent.left
                                anchors.leftMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: "搜索课程、事项..."
                                font.pixelSize: 15
                                color: SystemColors.secondaryLabel
                            }
                            MouseArea {
                                anchors.fill: parent
                                // Never takes the keyboard: it only opens the search page.
                                onClicked: {
                                    page.forceActiveFocus()
                                    page.openSearch()
                                }
                            }
                        }
                        Item {
                            id: refreshButton
                            objectName: "scholarRefreshButton"
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            enabled: !page.busy
                            KitIcon {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                visible: !page.busy
                                name: "refresh"
                                color: SystemColors.systemBlue
                            }
                            ActivitySpinner {
                                id: buttonSpinner
                                objectName: "scholarRefreshSpinner"
                                anchors.centerIn: parent
                                width: 28
                                height: 28
                                radius: 10
                                visible: page.busy
                                NumberAnimation on phase {
                                    from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                                    running: buttonSpinner.visible && DesignKit.animationsEnabled
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.refreshFromButton(refreshButton)
                            }
                        }
                    }

                    // The semester strip.
                    SemesterChipStrip {
                        id: strip
                        objectName: "semesterStrip"
                        x: 16
                        width: parent.width - 32
                        names: page.semesterNames
                        selectedIndex: page.controller ? page.controller.selectedSemesterIndex : -1
                        chooseAction: function(index) { page.controller.selectedSemesterIndex = index }
                    }

                    // The status line.
                    Item {
                        id: statusLine
                        objectName: "statusLine"
                        readonly property bool shown: page.statusText !== null && page.statusText !== undefined
                        // The last text shown: it stays while the line fades out, so the line leaves
                        // with its words instead of rolling to an empty text first.
                        property string lastText: ""
                        readonly property string current: shown ? String(page.statusText) : ""
                        onCurrentChanged: if (shown) lastText = current
                        Component.onCompleted: if (shown) lastText = current
                        width: parent.width
                        height: shown ? 28 : 0
                        clip: true
                        opacity: shown ? 1 : 0
                        Behavior on height { NumberAnimation { duration: DesignKit.animationsEnabled ? 250 : 0; easing.type: Easing.InOutQuad } }
                        Behavior on opacity { NumberAnimation { duration: DesignKit.animationsEnabled ? 200 : 0; easing.type: Easing.InOutQuad } }
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            ActivitySpinner {
                                id: statusSpinner
                                width: 18
                                height: 18
                                radius: 7
                                anchors.verticalCenter: parent.verticalCenter
                                NumberAnimation on phase {
                                    from: 0; to: 1; duration: 1000; loops: Animation.Infinite
                                    running: statusLine.shown && DesignKit.animationsEnabled
                                }
                            }
                            RollingShimmerText {
                                objectName: "statusText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: statusLine.lastText
                                fontSize: 13
                                period: 2500
                            }
                        }
                    }
                    Item { width: 1; height: 6 }
                    Rectangle { width: parent.width; height: 1; color: SystemColors.separator }
                }
            }

            // ---- the list ----
            Flickable {
                id: list
                objectName: "scholarList"
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentWidth: width
                contentHeight: body.implicitHeight + 16
                clip: true
                boundsBehavior: page.pullEnabled ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick

                // Pull-to-refresh from the list's overshoot at the top.
                QtObject {
                    id: pull
                    property bool refreshing: false
                    property bool armed: false
                    readonly property real trigger: 100
                    readonly property real extent: Math.max(0, -list.contentY)
                }
                onContentYChanged: {
                    if (page.pullEnabled && dragging && !pull.refreshing)
                        pull.armed = pull.extent >= pull.trigger
                }
                onDraggingChanged: {
                    if (!dragging && pull.armed) {
                        pull.armed = false
                        page.refreshFromPull(pull)
                    }
                }

                RefreshStatusIndicator {
                    objectName: "pullIndicator"
                    visible: page.pullEnabled
                    y: -Math.max(pull.extent, pull.refreshing ? 60 : 0)
                    width: list.width
                    height: 60
                    // Inactive 0, Drag 1, Armed 2, Refresh 3 (the indicator's Mode).
                    mode: pull.refreshing ? 3 : pull.armed ? 2 : pull.extent > 0 ? 1 : 0
                    pulledExtent: pull.extent
                    triggerPullDistance: pull.trigger
                    indicatorExtent: 60
                    statusText: page.statusText
                }

                Column {
                    id: body
                    x: 16
                    y: 12
                    width: list.width - 32
                    // Sections are 12 px apart, with a thin separator in the middle of the gap.
                    spacing: 0

                    // No semesters yet: the placeholder.
                    Item {
                        objectName: "scholarPlaceholder"
                        visible: page.semesterNames.length === 0
                        width: parent.width
                        height: visible ? 500 : 0
                        Column {
                            anchors.centerIn: parent
                            spacing: 10
                            KitIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: page.signedIn
                                width: 48
                                height: 48
                                name: "refresh"
                                color: SystemColors.secondaryLabel
                            }
                            Text {
                                // A person: the head and the shoulders.
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: !page.signedIn
                                text: "\u{1F464}"
                                font.pixelSize: 40
                                color: SystemColors.secondaryLabel
                            }
                            Text {
                                objectName: "placeholderText"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: page.signedIn ? "下拉刷新以获取数据" : "未登录"
                                font.pixelSize: 17
                                color: SystemColors.label
                            }
                            Text {
                                objectName: "placeholderNote"
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: page.signedIn
                                text: "离线数据将在同步失败时自动使用"
                                font.pointSize: 13
                                color: SystemColors.secondaryLabel
                            }
                        }
                    }

                    SafeView {
                        objectName: "gradeSection"
                        visible: page.semesterNames.length > 0 && !page.graduate
                        width: parent.width
                        source: Qt.resolvedUrl("ScholarGradeCard.qml")
                        properties: ({ page: page, width: body.width })
                    }
                    Item {
                        objectName: "gradeSeparator"
                        visible: page.semesterNames.length > 0 && !page.graduate
                        width: parent.width
                        height: 12
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: SystemColors.separator
                        }
                    }
                    SafeView {
                        objectName: "semesterSection"
                        visible: page.semesterNames.length > 0
                        width: parent.width
                        source: Qt.resolvedUrl("ScholarSemesterCard.qml")
                        properties: ({ page: page, width: body.width })
                    }
                    Item {
                        objectName: "semesterSeparator"
                        visible: page.semesterNames.length > 0
                        width: parent.width
                        height: 12
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: SystemColors.separator
                        }
                    }
                    SafeView {
                        objectName: "homeworkSection"
                        visible: page.semesterNames.length > 0
                        width: parent.width
                        source: Qt.resolvedUrl("ScholarHomeworkCard.qml")
                        properties: ({ page: page, width: body.width })
                    }
                    Item {
                        objectName: "homeworkSeparator"
                        visible: page.semesterNames.length > 0 && !page.graduate
                        width: parent.width
                        height: 12
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: SystemColors.separator
                        }
                    }
                    SafeView {
                        objectName: "practiceSection"
                        visible: page.semesterNames.length > 0 && !page.graduate
                        width: parent.width
                        source: Qt.resolvedUrl("ScholarPracticeCard.qml")
                        properties: ({ page: page, width: body.width })
                    }
                    Item { width: 1; height: 16 }
                }
            }
        }
    }
}
