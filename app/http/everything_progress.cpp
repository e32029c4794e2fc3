/*
 * Keeps a done flag and a text per module and turns each completion into a snapshot of all
 * modules. The label list sets the size of both lists, so indexes follow label order.
 */
#include "http/everything_progress.h"

#include <algorithm>

EverythingProgress::EverythingProgress(QStringList labels, QList<int> requiredModules)
    : m_labels(std::move(labels)), m_required(std::move(requiredModules))
{
    m_done.fill(false, m_labels.size());
    m_texts.resize(m_labels.size());
}

std::optional<EverythingProgress::Report> EverythingProgress::complete(int index, const FailureText& text)
{
    if (index < 0 || index >= m_labels.size())
        return std::nullopt;
    m_done[index] = true;
    // The module's text as it came, so a degraded module reads as a failure while the refresh
    // runs; the final result gives it its degraded form.
    m_texts[index] = text ? FailureText(m_labels[index] + QStringLiteral("查询出错：") + *text) : std::nullopt;

    if (std::all_of(m_done.cbegin(), m_done.cend(), [](bool done) { return done; }))
        return std::nullopt;

    // A running module has no text either, so the done flag must be checked before a missing text
    // counts as success.
    auto succeeded = [this](int i) { return i >= 0 && i < m_done.size() && m_done[i] && !m_texts[i]; };
    Report report;
    report.calendarOk = succeeded(0);
    report.semestersReady =
        report.calendarOk && std::all_of(m_required.cbegin(), m_required.cend(), [&](int i) { return succeeded(i); });
    for (int i = 0; i < m_labels.size(); ++i)
        report.moduleTexts << (m_done[i] ? m_texts[i] : FailureText(m_labels[i] + QStringLiteral("查询进行中")));
    // A timetable that finished well still reads as running while the calendar or another required
    // module is missing, since semesters are not shown yet.
    if (!report.semestersReady) {
        const qsizetype timetable = m_labels.indexOf(QStringLiteral("课表"));
        if (timetable >= 0 && !report.moduleTexts[timetable])
            report.moduleTexts[timetable] = QStringLiteral("课表查询进行中");
    }
    return report;
}
