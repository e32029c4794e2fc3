#pragma once

#include "utils/date_time.h"

#include <QString>

#include <optional>

// What the student reads about the last WebDAV sync: the status card of the WebDAV page and the
// time in the settings entry's description. Plain functions of the stored outcome; no state.

enum class SyncStatusKind { never, ok, syncing, failed, paused };

// The status card's content.
struct SyncStatusView {
    SyncStatusKind kind = SyncStatusKind::never;
    // The large line.
    QString title;
    // The line under it.
    QString time;
    // The grey box under both; may be empty.
    QString detail;

    bool operator==(const SyncStatusView&) const = default;
};

SyncStatusView describeSyncStatus(bool enabled, bool lastFailed, const QString& lastSummary,
                                  const std::optional<DateTime>& lastSyncTime, bool running);
// "今天 HH:MM", "昨天 HH:MM" or "MM-DD HH:MM", all in local time.
QString formatSyncTime(const DateTime& time, const std::optional<DateTime>& now = std::nullopt);
// A summary's tail as a short detail: leading separators dropped, merge counts compacted, the
// parts joined by " · ".
QString formatSyncDetail(const QString& text);
// Merge counts without the zero ones ("新增 0 条"), joined by " · "; a text without "条" as it is.
QString compactCounts(const QString& text);
// A failure summary without its leading "同步失败", as a detail.
QString stripLeadingFailure(const QString& text);
