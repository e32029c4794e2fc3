import QtQuick
import Miravet

// Stands in a practice category page for both groups of records when the student record holds
// no record details: why there are none (`text`, from the data source).
PracticeCard {
    id: card
    objectName: "practiceNoDetailsCard"
    property string text

    PracticeCardText {
        objectName: "practice-no-details"
        text: card.text
        lineHeight: 1.5
        color: SystemColors.secondaryLabel
    }
}
