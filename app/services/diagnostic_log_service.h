#pragma once

#include "services/diagnostic_log_line.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <optional>

// The program's one diagnostic log.
//
// record() turns an event into one line (see diagnostic_log_line.h), keeps the last 2000 lines in
// memory and queues the line for the buffer file "miravet-diagnostic-buffer.log" in the per-user
// temporary folder "velkaro_diagnostic_logs" (see user_temp_folder.h). Queued lines are appended
// in order on the next turn of the event loop, one append each; when the file passes 2,097,152
// bytes it is cut back to its last 2000 lines. The file outlives the process, so the recent text
// after a restart still shows earlier runs.
//
// runRefresh() runs an academic refresh or login inside a refresh context (see
// refresh_diagnostic_context.h for how the context follows asynchronous work) and writes its start
// and finish lines. Exports go to "MiravetLogs" in the Documents folder, newest 10 kept, and are
// offered through ShareSheet.
//
// One instance per process; everything runs on the UI thread.
class DiagnosticLogService {
public:
    static constexpr int kMemoryLines = 2000;
    static constexpr qint64 kBufferLimitBytes = 2097152;

    static DiagnosticLogService& instance();

    // Never throws; a failure to write the buffer file is swallowed (the line stays in memory).
    void record(const DiagnosticLogEvent& event) noexcept;
    void setModuleResult(const QString& module, const QString& result) noexcept;

    // The memory lines joined by "\n".
    QString currentText() const;
    // Waits for the lines queued so far, then reads the buffer file's last 2000 lines (the memory
    // lines when there is no file). Throws when the file cannot be read.
    QCoro::Task<QString> recentText();
    // Empties memory, buffer file and exports. Throws on the first failure; what was done stays.
    QCoro::Task<void> clear();
    // Writes the export document, keeps the newest 10 exports, offers the file through ShareSheet
    // and returns the file's name (its folder is exportFolder()). Throws on failure.
    QCoro::Task<QString> exportAndShare(const QString& appVersion);

    // Runs `action` under a new refresh context; its failure is logged on the finish line and
    // passed on unchanged.
    template <class T>
    QCoro::Task<T> runRefresh(std::function<QCoro::Task<T>()> action, RefreshOrigin origin);

    static QString createRefreshId();
    // The id made from one time in microseconds since the epoch: base-36 of t, "-", base-36 of
    // the low 30 bits of t XOR (t >> 30).
    static QString refreshIdFor(std::int64_t microsecondsSinceEpoch);
    std::optional<RefreshDiagnosticContext> currentContext() const;
    // The current context, else the one of the run that finished last.
    std::optional<RefreshDiagnosticContext> latestContext() const;
    std::optional<QString> currentRefreshId() const;
    RefreshOrigin currentOrigin() const;

    QString bufferFilePath() const;
    QString exportFolder() const;
    // Path of the last file exportAndShare wrote.
    QString lastExportPath() const { return m_lastExportPath; }

    // Appends every queued line now (the event-loop turn would do it a moment later).
    void flush() noexcept;

    // Test seams: other folders for the buffer file and the exports (empty restores the defaults),
    // and a fresh start of the memory, queue and last finished context.
    void setFoldersForTesting(const QString& bufferFolder, const QString& documentsFolder);
    void resetForTesting();

private:
    DiagnosticLogService() = default;
    ~DiagnosticLogService();

    RefreshContextPtr beginRun(RefreshOrigin origin);
    void finishRun(const RefreshContextPtr& context, std::exception_ptr failure) noexcept;
    void scheduleFlush();
    void appendToBuffer(const QStringList& lines);
    QString readRecentLines();
    QString bufferFolder() const;

    std::deque<QString> m_lines;
    QStringList m_pending;
    bool m_flushScheduled = false;
    std::optional<RefreshDiagnosticContext> m_lastFinished;
    QString m_bufferFolderOverride;
    QString m_documentsOverride;
    QString m_lastExportPath;
};

template <class T>
QCoro::Task<T> DiagnosticLogService::runRefresh(std::function<QCoro::Task<T>()> action, RefreshOrigin origin)
{
    // The caller's own context (none outside a refresh): this coroutine resumes under it, so that
    // the caller continues as it was once the run is over. The start and finish lines are
    // written under the run's context explicitly.
    const RefreshContextPtr outer = RefreshContextStack::current();
    const RefreshContextPtr context = beginRun(origin);
    std::exception_ptr failure;
    std::optional<QCoro::Task<T>> task;
    {
        // The action runs up to its first suspension under the new context; later resumptions
        // get it through keepRefreshContext.
        RefreshContextScope scope(context);
        try {
            task.emplace(action());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if constexpr (std::is_void_v<T>) {
        if (!failure) {
            try {
                co_await keepRefreshContext(outer, std::move(*task));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        finishRun(context, failure);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        if (!failure) {
            try {
                result.emplace(co_await keepRefreshContext(outer, std::move(*task)));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        finishRun(context, failure);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}
