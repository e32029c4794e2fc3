/*
 * Collects the events passed to DiagnosticRecorder by installing a handler that captures `this`;
 * the destructor replaces it with an empty one, so that later events are not written through a
 * dead pointer.
 */
#pragma once

#include "http/diagnostic_recorder.h"

#include <QList>

// Keeps every diagnostic record written while it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture()
    {
        DiagnosticRecorder::install([this](const DiagnosticLogEvent& r) { records.append(r); });
    }
    ~DiagnosticCapture() { DiagnosticRecorder::install({}); }

    QList<DiagnosticLogEvent> withOperation(const QString& operation) const
    {
        QList<DiagnosticLogEvent> out;
        for (const auto& r : records)
            if (r.operation == operation)
                out.append(r);
        return out;
    }

    QList<DiagnosticLogEvent> records;
};
