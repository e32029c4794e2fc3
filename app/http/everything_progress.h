#pragma once

#include "model/failure_text.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The bookkeeping behind a spider's progress reports: which modules are done, with what text,
// and whether enough has arrived to show semesters and special dates.
class EverythingProgress {
public:
    struct Report {
        // One text per module label: its failure when done, "<label>查询进行中" while running.
        QList<FailureText> moduleTexts;
        // The calendar module (index 0) is done and succeeded: special dates may be shown.
        bool calendarOk = false;
        // The calendar and every required module succeeded: semesters may be shown.
        bool semestersReady = false;
    };

    EverythingProgress(QStringList labels, QList<int> requiredModules);

    // Marks module `index` done with its text (none for success). Returns the report to send,
    // or none once every module is done, since the spider's final result follows then.
    std::optional<Report> complete(int index, const FailureText& text);

private:
    QStringList m_labels;
    QList<int> m_required;
    QList<bool> m_done;
    QList<FailureText> m_texts;
};
