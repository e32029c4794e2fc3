#pragma once

#include "model/practice_data_source.h"
#include "model/practice_score_item.h"
#include "model/practice_score_summary.h"

#include <QList>
#include <QMap>

#include <optional>

// The practice-credit items and the summary of one fetch, with where they came from and why
// they are not live when they are not. Immutable: resolve() returns a new snapshot.
class PracticeScoreSnapshot {
public:
    // Items from the practice platform (live or cached); no summary yet.
    static PracticeScoreSnapshot sztz(QList<PracticeScoreItem> items, PracticeDataSource source, bool detailsStale,
                                      std::optional<DateTime> updatedAt,
                                      std::optional<QString> errorMessage = std::nullopt);

    // The same snapshot with a summary. Without one, usable details give a summary summed from
    // the items.
    PracticeScoreSnapshot resolve(std::optional<PracticeScoreSummary> summary,
                                  std::optional<QString> summaryErrorMessage) const;

    // Points per classroom from the items; empty when the items are not usable.
    QMap<int, double> totals() const;
    // The summary's total of a classroom (1, 2 or 3), else the items' total; 0 otherwise.
    double totalFor(int category) const;

    const QList<PracticeScoreItem>& items() const { return m_items; }
    PracticeDataSource source() const { return m_source; }
    const std::optional<DateTime>& updatedAt() const { return m_updatedAt; }
    bool detailsAvailable() const { return m_detailsAvailable; }
    bool detailsStale() const { return m_detailsStale; }
    const std::optional<PracticeScoreSummary>& summary() const { return m_summary; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& summaryErrorMessage() const { return m_summaryErrorMessage; }

    PracticeScoreSnapshot(QList<PracticeScoreItem> items, PracticeDataSource source,
                          std::optional<DateTime> updatedAt, bool detailsAvailable, bool detailsStale,
                          std::optional<PracticeScoreSummary> summary, std::optional<QString> errorMessage,
                          std::optional<QString> summaryErrorMessage);

private:
    QList<PracticeScoreItem> m_items;
    PracticeDataSource m_source;
    std::optional<DateTime> m_updatedAt;
    bool m_detailsAvailable;
    bool m_detailsStale;
    std::optional<PracticeScoreSummary> m_summary;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_summaryErrorMessage;
};
