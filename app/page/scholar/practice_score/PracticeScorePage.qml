import QtQuick
import Miravet

// The page of one practice category ("第二课堂项目" for category 1): the summary card, then the
// category's records that count toward the total and the others, each group newest first, or
// the no-details card when the student record holds no record details. Read once from the
// shared student record when the page is built; it keeps nothing and observes nothing. A tap on
// a record opens its detail page.
Rectangle {
    id: page
    objectName: "practiceScorePage"
    property int category: 1
    readonly property var view: PracticeScoreState.categoryPage(category)
    readonly property string title: view.navTitle

    color: SystemColors.systemBackground

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 16 + 32
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: 16
            y: 16
            width: flick.width - 32

            PracticeSummaryCard {
                view: page.view
            }
            Item { width: 1; height: 16 }

            Column {
                objectName: "practiceGroups"
                width: parent.width
                visible: !!page.view.detailsAvailable

                PracticeSectionTitle {
                    objectName: "practiceCountedTitle"
                    text: page.view.countedTitle
                }
                Repeater {
                    model: page.view.counted
                    delegate: PracticeItemCard {
                        item: modelData
                        tapAction: function() { PracticeScoreState.openDetail(modelData) }
                    }
                }
                PracticeEmptyGroup {
                    objectName: "practiceCountedEmpty"
                    visible: page.view.counted.length === 0
                    text: "暂无已计入总分的项目"
                }
                Item { width: 1; height: 12 }
                PracticeSectionTitle {
                    objectName: "practiceOthersTitle"
                    text: page.view.othersTitle
                }
                Repeater {
                    model: page.view.others
                    delegate: PracticeItemCard {
                        item: modelData
                        tapAction: function() { PracticeScoreState.openDetail(modelData) }
                    }
                }
                PracticeEmptyGroup {
                    objectName: "practiceOthersEmpty"
                    visible: page.view.others.length === 0
                    text: "暂无审核中或未计入的项目"
                }
            }

            PracticeNoDetailsCard {
                visible: !page.view.detailsAvailable
                text: page.view.noDetailsText
            }
        }
    }

    VelkaroSliverTextHeader {
        flickable: flick
        title: page.title
    }
}
