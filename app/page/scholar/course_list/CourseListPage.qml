import QtQuick
import Miravet

// The course list "课程" of one semester: the header, the pinned strip of semester chips and one
// brief card per course of the chosen semester, which opens the course's detail page. The page
// opens at the semester it is given (`semesterName`); its controller replaces the one an earlier
// list page registered.
Rectangle {
    id: page
    objectName: "courseListPage"
    property string semesterName: ""
    readonly property CourseListController controller: anchor.controller
    readonly property int revision: controller ? controller.revision : 0
    readonly property int semesterIndex: controller ? controller.semesterIndex : -1
    readonly property var semesterNames: revision >= 0 && controller ? controller.semesterNames() : []
    // Read again on every change of the record or of the chosen semester.
    readonly property var cards: controller ? cardsFor(revision, semesterIndex) : []

    function cardsFor(revision, index) {
        return controller.courseCards()
    }

    // The page background (systemBackground is the same colour, and follows the theme).
    color: SystemColors.systemBackground

    CourseListControllerAnchor {
        id: anchor
        semesterName: page.semesterName
    }

    ListView {
        id: list
        objectName: "courseList"
        anchors.fill: parent
        boundsBehavior: Flickable.DragAndOvershootBounds
        spacing: 8
        cacheBuffer: 200
        model: page.cards
        // Room for the pinned chip card, which lies over the list's top.
        header: Item {
            width: list.width
            height: picker.height + 20
        }
        delegate: Item {
            required property var modelData
            required property int index
            width: list.width
            height: card.height
            CourseBriefCard {
                id: card
                objectName: "courseCard" + index
                x: 16
                width: parent.width - 32
                height: implicitHeight
                course: modelData
                openOnTap: true
            }
        }
        footer: Item {
            width: list.width
            height: DesignKit.bottomSafeInset + 16
        }
    }

    VelkaroSliverTextHeader {
        id: header
        flickable: list
        title: "课程"
    }

    // The semester picker, pinned under the header while the list scrolls beneath it.
    RoundRectangleCard {
        id: picker
        objectName: "courseListPicker"
        x: 16
        y: header.height + 10
        z: header.z
        width: parent.width - 32
        height: 30 + 2 * padding
        feedback: false
        SemesterChipStrip {
            objectName: "courseListStrip"
            names: page.semesterNames
            selectedIndex: page.semesterIndex
            chooseAction: function(index) { page.controller.semesterIndex = index }
        }
    }
}
