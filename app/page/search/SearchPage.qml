import QtQuick
import QtQuick.Controls
import Miravet

// The course search: a field that takes the keyboard at once, and one brief card per course of
// the student whose name contains the text exactly (all semesters, a course held in two of them
// twice). A card opens the course's detail page. Nothing is listed for an empty field. The
// results follow a refresh of the student record while the page is open.
Rectangle {
    id: page
    objectName: "searchPage"
    readonly property SearchPageController controller: anchor.controller
    readonly property alias field: searchField

    // The page background (systemBackground is the same colour, and follows the theme).
    color: SystemColors.systemBackground

    SearchPageControllerAnchor {
        id: anchor
    }

    // The pinned header: back, and the search field.
    Rectangle {
        id: header
        z: 2
        width: parent.width
        height: DesignKit.topSafeInset + 60
        color: SystemColors.systemBackground

        Item {
            id: back
            objectName: "searchBack"
            x: 4
            y: DesignKit.topSafeInset + 10
            width: 40
            height: 40
            KitIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: "chevron_back"
                color: AppAccent.primary
            }
            MouseArea {
                anchors.fill: parent
                onClicked: LeaveDoor.back()
            }
        }
        TextField {
            id: searchField
            objectName: "searchField"
            anchors.left: back.right
            anchors.leftMargin: 4
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: DesignKit.topSafeInset + 10
            height: 40
            focus: true
            placeholderText: "搜索课程、事项..."
            placeholderTextColor: SystemColors.secondaryLabel
            font.pointSize: 18
            color: SystemColors.label
            leftPadding: 12
            rightPadding: 12
            background: Rectangle {
                radius: 12
                color: SystemColors.tertiaryFill
            }
            onTextChanged: if (page.controller) page.controller.searchText = text
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: SystemColors.separator
        }
    }
    // The field takes the keyboard as soon as the page is shown.
    StackView.onActivated: searchField.forceActiveFocus()
    Component.onCompleted: Qt.callLater(function() { searchField.forceActiveFocus() })

    ListView {
        id: results
        objectName: "searchResults"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // The first card sits right under the header.
        topMargin: 0
        bottomMargin: DesignKit.bottomSafeInset + 16
        spacing: 5
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: page.controller ? page.controller.resultCards : []
        delegate: Item {
            required property var modelData
            required property int index
            width: results.width
            height: card.height
            CourseBriefCard {
                id: card
                objectName: "resultCard" + index
                x: 16
                width: parent.width - 32
                height: implicitHeight
                course: modelData
                openOnTap: true
            }
        }
    }
}
