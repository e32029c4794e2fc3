#pragma once

#include "http/data_source_status.h"
#include "utils/tuple.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

class DatabaseHelper;
class HttpClient;

// What the local fallback found: the configuration text, where it came from ("本地缓存",
// "随包内置" or "本地推算") and, for a cached copy, when it was fetched.
struct CalendarFallback {
    QString text;
    DataSourceStatus status = DataSourceStatus::fallback;
    std::optional<QString> cachedAt;
    QString source;
};

// The remote failure (none when no address was tried or one succeeded), a valid configuration
// text and where that text came from.
using CalendarConfigResult = Tuple3<std::exception_ptr, QString, DataSourceStatus>;

// Fetches the academic-calendar configuration of a semester and always answers with a usable
// one: fetched, cached, shipped with the program, or computed from the semester's name.
//
// The remote addresses are tried at most once a week per semester and never for a past
// academic year. The attempt stamp is written before each address is tried, so a round that
// fails everywhere holds off the next one for a week too. A missing configuration or a
// transport failure moves on to the next address; anything else (an HTML page, an invalid
// configuration, an unexpected status) ends the round at once.
//
// Cached pages: "timeConfig_<key>" the last configuration fetched for the semester,
// "timeConfig_timestamp_<key>" when (UTC, ISO-8601), "timeConfig_attempt_<key>" the last remote
// attempt, "timeConfig_lastValid" the newest configuration of any semester (the template of
// computed defaults).
class TimeConfigService {
public:
    TimeConfigService() = default;

    // The store of the cached pages; none keeps nothing and finds nothing.
    DatabaseHelper* db = nullptr;

    // Bounds opening each request and waiting for its response (8 s each by default).
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Fails only for a malformed key (FormatException "无效的学年学期：<key>").
    QCoro::Task<CalendarConfigResult> getConfig(HttpClient& client, QString semesterKey);
    bool shouldAttemptRemote(const QString& semesterKey) const;
    // The cached copy, else the shipped one, else a computed default. Never fails for a
    // well-formed key.
    QCoro::Task<CalendarFallback> fallbackConfig(QString semesterKey, QString label) const;

    // The steps of getConfig.
    QCoro::Task<CalendarConfigResult> _fetchOnce(HttpClient& client, QString label, QString objectKey,
                                                QString semesterKey, QString address);
    QCoro::Task<> _markAttempt(QString semesterKey);
    static QString _attemptKey(const QString& semesterKey);
    static bool _isTransportFailure(const std::exception_ptr& error);

private:
    std::optional<QString> cachedPage(const QString& key) const;

    std::chrono::milliseconds m_timeout{8000};
};
