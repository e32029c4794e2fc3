/*
 * Builds an immutable bundle of practice items with an optional summary, and answers point totals
 * from it. A fetch starts with sztz(), which marks the details usable and leaves the summary
 * empty; resolve() then copies that snapshot and adds a summary, either the given one or one
 * summed from the items. totalFor() reads the held summary first and turns to totals() only
 * without one.
 */
#include "model/practice_score_snapshot.h"

#include "utils/clock.h"

PracticeScoreSnapshot::PracticeScoreSnapshot(QList<PracticeScoreItem> items, PracticeDataSource source,
                                             std::optional<DateTime> updatedAt, bool detailsAvailable,
                                             bool detailsStale, std::optional<PracticeScoreSummary> summary,
                                             std::optional<QString> errorMessage,
                                             std::optional<QString> summaryErrorMessage)
    : m_items(std::move(items)),
      m_source(source),
      m_updatedAt(updatedAt),
      m_detailsAvailable(detailsAvailable),
      m_detailsStale(detailsStale),
      m_summary(std::move(summary)),
      m_errorMessage(std::move(errorMessage)),
      m_summaryErrorMessage(std::move(summaryErrorMessage))
{
}

PracticeScoreSnapshot PracticeScoreSnapshot::sztz(QList<PracticeScoreItem> items, PracticeDataSource source,
                                                  bool detailsStale, std::optional<DateTime> updatedAt,
                                                  std::optional<QString> errorMessage)
{
    return PracticeScoreSnapshot(std::move(items), source, updatedAt, true, detailsStale, std::nullopt,
                                 std::move(errorMessage), std::nullopt);
}

PracticeScoreSnapshot PracticeScoreSnapshot::resolve(std::optional<PracticeScoreSummary> summary,
                                                     std::optional<QString> summaryErrorMessage) const
{
    // A given summary wins over the items. With no summary and no usable details the copy stays
    // without one, and totalFor() then gives 0.
    if (!summary && m_detailsAvailable) {
        // The derived summary takes over the staleness and time of its items; the current time
        // stands in only when they carry none.
        summary = PracticeScoreSummary::calculatedFromSqjl(m_items, m_detailsStale,
                                                           m_updatedAt.value_or(Clock::now()));
    }
    return PracticeScoreSnapshot(m_items, m_source, m_updatedAt, m_detailsAvailable, m_detailsStale,
                                 std::move(summary), m_errorMessage, std::move(summaryErrorMessage));
}

QMap<int, double> PracticeScoreSnapshot::totals() const
{
    return m_detailsAvailable ? PracticeScoreItem::approvedTotals(m_items) : QMap<int, double>();
}

double PracticeScoreSnapshot::totalFor(int category) const
{
    // A held summary decides alone: a 0 in it is returned as it stands, not replaced by the items'
    // total.
    if (m_summary) {
        switch (category) {
        case 1:
            return m_summary->dektJf;
        case 2:
            return m_summary->dsktJf;
        case 3:
            return m_summary->dsiktJf;
        default:
            return 0.0;
        }
    }
    return totals().value(category, 0.0);
}
