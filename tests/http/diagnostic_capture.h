#pragma once

#include "http/diagnostic_recorder.h"

#include <QList>

// Keeps every diagnostic record written while it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture()
    {
        DiagnosticRecorder::install([this](const DiagnosticRecord& r) { records.append(r); });
    }
    ~DiagnosticCapture() { DiagnosticRecorder::install({}); }

    QList<DiagnosticRecord> withOperation(const QString& operation) const
    {
        QList<DiagnosticRecord> out;
        for (const auto& r : records)
            if (r.operation == operation)
                out.append(r);
        return out;
    }

    QList<DiagnosticRecord> records;
};
