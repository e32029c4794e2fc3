#pragma once

#include "utils/date_time.h"
#include "utils/holder.h"

#include <QString>
#include <QtGlobal>

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

class WebDavClient;

// Every setting and every remembered piece of state of the WebDAV sync, for the whole process.
// load() reads them from the options box of the "db" gateway and the password from its secure
// store; each change is written through at once, in a fixed order, and raises the revision that
// screens rebuild on. Nothing fails toward the caller: a value that cannot be read keeps what it
// had, a write that fails is skipped, and the values here are always the newest ones.
//
// The password lives only in the secure store, never in a box or a log.
class WebDavConfig {
public:
    // Options-box keys.
    static constexpr const char* kUrlKey = "webdav_url";
    static constexpr const char* kUsernameKey = "webdav_username";
    static constexpr const char* kProviderKey = "webdav_provider";
    static constexpr const char* kEnabledKey = "webdav_enabled";
    static constexpr const char* kFileSyncKey = "webdav_file_sync";
    static constexpr const char* kLastSummaryKey = "webdav_last_summary";
    static constexpr const char* kLastFailedKey = "webdav_last_failed";
    static constexpr const char* kLastSyncAtKey = "webdav_last_sync_at";
    static constexpr const char* kFileIndexKey = "webdav_file_index";
    static constexpr const char* kFileOriginKey = "webdav_file_origin";
    static constexpr const char* kTrafficMonthKey = "webdav_traffic_month";
    static constexpr const char* kTrafficUploadKey = "webdav_traffic_upload";
    static constexpr const char* kTrafficDownloadKey = "webdav_traffic_download";
    // Secure-store key.
    static constexpr const char* kPasswordKey = "webdav_password";
    // The provider name of an address set up without choosing a row.
    static constexpr const char* kSelfHosted = "自建";

    static const QString& url();
    static const QString& username();
    static const QString& password();
    static const QString& provider();
    static bool enabled();
    static bool fileSyncEnabled();
    static const QString& lastSummary();
    static bool lastFailed();
    static const std::optional<DateTime>& lastSyncTime();
    static const QString& fileIndexRaw();
    static const QString& fileOriginRaw();
    static const QString& trafficMonth();
    static std::int64_t monthUpload();
    static std::int64_t monthDownload();
    // False until load() has finished once.
    static bool loaded();
    // Which account the settings name, for this process: it moves on when save() sets up
    // another address or user name and when clear() forgets the account. A sync run notes it
    // when it starts; what the run would remember of its folder (the revisions it saw, the file
    // index, its outcome) is dropped once it no longer matches, since that folder is not the one
    // set up any more.
    static quint64 accountGeneration();
    // Raised by every change.
    static Holder<int>& revision();

    static QCoro::Task<> load();
    // Stores the account; an empty provider name keeps the provider stored before. Another
    // address or user name is another folder: what the runs remembered of the old one (what
    // WebDavSync remembers and the file index) is forgotten, and the account generation moves
    // on before anything is written.
    static QCoro::Task<> save(QString url, QString username, QString password, QString provider);
    // Forgets the account, what the runs remembered of its folder and the file index, and
    // switches sync off; the rest stays. The account generation moves on first.
    static QCoro::Task<> clear();
    static QCoro::Task<> setEnabled(bool on);
    static QCoro::Task<> setFileSyncEnabled(bool on);
    // The outcome of a sync run, stamped now.
    static QCoro::Task<> recordSync(QString summary, bool failed);
    // Adds this month's attachment traffic in bytes; a new month starts at zero.
    static QCoro::Task<> addTraffic(std::int64_t down = 0, std::int64_t up = 0);
    static QCoro::Task<> setFileIndexRaw(QString json);
    static QCoro::Task<> setFileOriginRaw(QString json);

    // "2026-03" for March 2026, in local time.
    static QString currentMonthKey();
    static QString monthKeyOf(const DateTime& time);
    // The address as stored: trimmed, outer quotes dropped, "https://" when it names no scheme,
    // a final "/"; "" when nothing is left.
    static QString normalizeUrl(const QString& text);
    // The address is empty or still holds a placeholder of a provider row.
    static bool looksLikeTemplate(const QString& text);
    // Address, user name and password are all set.
    static bool isConfigured();
    // A client for the saved account, or none when it is not configured.
    static std::unique_ptr<WebDavClient> buildClient();
    // This device's id from the database, or "device" when there is none to ask.
    static QString deviceIdOfThisDevice();

    // Tests only: every value back to its start (the revision's listeners stay).
    static void resetForTests();

private:
    struct State;
    static State& state();
    static void bump();
};
