import QtQuick
import Miravet

// The summary at the top of a practice category page: the category, its official total, how
// many records count and how many do not, where the figures and the records came from, when
// they were updated, the stale notes and the reminder that the two may differ. `view` is the
// page's map from PracticeScoreState.categoryPage.
PracticeCard {
    id: card
    objectName: "practiceSummaryCard"
    property var view: ({})

    PracticeCardText {
        objectName: "practiceSummaryTitle"
        text: card.view.title || ""
        font.pixelSize: 20
        font.bold: true
    }
    PracticeCardText {
        topPadding: 8
        text: "正式汇总记点"
        color: SystemColors.secondaryLabel
    }
    PracticeCardText {
        objectName: "practiceSummaryTotal"
        topPadding: 4
        text: card.view.total || ""
        font.pixelSize: 34
        font.bold: true
    }
    PracticeCardText {
        objectName: "practiceSummaryCounts"
        topPadding: 12
        text: card.view.countsLine || ""
    }
    PracticeCardText {
        objectName: "practiceSummarySource"
        topPadding: 6
        text: card.view.summarySource || ""
        color: SystemColors.secondaryLabel
    }
    PracticeCardText {
        objectName: "practiceDataSource"
        topPadding: 4
        text: card.view.dataSource || ""
        color: SystemColors.secondaryLabel
    }
    PracticeCardText {
        objectName: "practiceUpdatedAt"
        topPadding: 4
        text: card.view.updatedText || ""
        color: SystemColors.secondaryLabel
    }
    PracticeCardText {
        objectName: "practiceSummaryStale"
        visible: !!card.view.summaryStale
        topPadding: 10
        text: "当前记点使用缓存或项目合计，请在网络恢复后刷新。"
        color: SystemColors.systemOrange
    }
    PracticeCardText {
        objectName: "practiceDetailsStale"
        visible: !!card.view.detailsStale
        topPadding: 6
        text: "项目明细为缓存或上一次结果。"
        color: SystemColors.systemOrange
    }
    PracticeCardText {
        topPadding: 10
        text: "正式汇总与项目记录可能不完全一致，项目明细仍按 getSqjl 原样展示。"
        font.pixelSize: 13
        lineHeight: 1.4
        color: SystemColors.secondaryLabel
    }
}
