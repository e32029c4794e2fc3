#pragma once

#include "utils/holder.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class QIODevice;
class TimerHandle;

// This device's side of a pairing with another device's LAN sync server: pairs by the peer's
// address and six-digit code, keeps the address and the token it was given (the token in the
// secure store), pushes the local bundle, pulls the peer's and merges it, then fetches the
// attachment files the merged data names but this device does not have. With automatic sync on
// it pushes 4 s after the last local change and pulls every 60 s.
//
// Every failure of the network or of the peer ends in error() and a false result. A failure
// while building or merging a bundle reaches the caller of push or pull (busy is cleared); runs
// started by a timer or a change go through runDetached, so such a failure cannot end the
// process.
//
// A local change that arrives while a push or a pull runs, and a debounced push that falls due
// then, are not dropped: the client owes the peer a push and sends it as soon as the running
// operation ends, built from the data as it is at that moment. What the pull's own merge changes
// here came from the peer and is not sent back, unless an edit saved while the merge wrote left
// this device with tasks the peer's bundle lacks.
//
// Settings follow the rule the WebDAV sync keeps (SyncSettingsRevision): a pull holds the peer's
// settings back while this device's differ from those last exchanged, and an accepted push counts
// as exchanged.
//
// Attachment paths in the peer's data are the peer's paths: one is taken for a file of this
// device only when it lies inside this device's attachment folder; any other is fetched from the
// peer under a new name in that folder, never opened where it points.
class LanSyncClient {
public:
    struct Timeouts {
        std::chrono::milliseconds connect{6000};
        // Until the reply's status and headers arrive.
        std::chrono::milliseconds reply{30000};
        std::chrono::milliseconds file{60000};
    };
    // What a reply body may hold: a pulled bundle as much as the peer's server takes in one
    // request; every other reply (push and pairing answers, refusals) much less. A longer body
    // fails the request unread, as a broken reply.
    struct BodyLimits {
        qint64 bundle = qint64(64) * 1024 * 1024;
        qint64 other = qint64(1) * 1024 * 1024;
    };
    static constexpr std::chrono::milliseconds kPushDelay{4000};
    static constexpr std::chrono::milliseconds kPullPeriod{60000};
    static constexpr const char* kUserAgent = "Miravet-LanSync";
    static inline const QString kSchedulerName = QStringLiteral("lan");

    static LanSyncClient& instance();
    // Advances when an operation starts or ends and when the pairing or the switch changes.
    static Holder<int>& revision();

    QCoro::Task<bool> pair(QString address, QString code);
    QCoro::Task<bool> push();
    QCoro::Task<bool> pull();
    QCoro::Task<bool> syncBothWays();
    void scheduleSync();
    void startAutoSync();
    void stopAutoSync();
    QCoro::Task<void> setAutoSync(bool on);
    QCoro::Task<void> forget();
    QCoro::Task<void> load();

    static QString normalizeAddress(const QString& text);

    bool isPaired() const;
    const std::optional<QString>& peerAddress() const { return m_peerAddress; }
    const QString& summary() const { return m_summary; }
    const std::optional<QString>& error() const { return m_error; }
    bool autoSync() const { return m_auto; }
    bool busy() const { return m_busy; }
    bool autoSyncActive() const { return m_pullTimer != nullptr; }
    // A push is owed for a change (or a due push) that came while an operation ran.
    bool pushOwed() const { return m_pushOwed; }

    // Registers scheduleSync with data_change under kSchedulerName (before the WebDAV service).
    void registerChangeSignal();

    // The explanation of a refused reply and of a failure below HTTP.
    static QString _explain(int status, const QString& replyText);
    static QString _explainNetwork(const std::exception_ptr& failure);

    // Tests only.
    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }
    void setBodyLimits(BodyLimits limits) { m_bodyLimits = limits; }
    void resetForTests();


private:
    LanSyncClient() = default;

    // The reply object as JSON text, or none (error() says why).
    QCoro::Task<std::optional<QByteArray>> _postJson(QString url, QByteArray body, std::optional<QString> token);
    QCoro::Task<std::optional<QByteArray>> _getBundleRaw();
    // The peer's file at `path`, written to `out` as it arrives; false when it did not come whole
    // (error() says why, or `out` when it refused a write).
    QCoro::Task<bool> _downloadFile(QString path, QIODevice* out);
    QCoro::Task<int> _fetchMissingFiles();
    QCoro::Task<std::optional<QString>> fetchOne(QString path, bool* folderReady, int* count);
    QCoro::Task<void> _persist();
    QCoro::Task<bool> pushOnce();
    QCoro::Task<bool> pullOnce();
    QCoro::Task<bool> pushThenPull();
    QCoro::Task<bool> thenSettleOwedPush(QCoro::Task<bool> operation);
    QCoro::Task<bool> pushSteps();
    QCoro::Task<bool> pullSteps();
    // A local change to go out: a push 4 s from now, or one owed while an operation runs.
    void noteChange();
    void startPushTimer();
    // After an operation: the owed push, when there is one and automatic sync still wants it.
    void settleOwedPush();
    void bump();

    std::optional<QString> m_peerAddress;
    std::optional<QString> m_token;
    QString m_summary;
    std::optional<QString> m_error;
    bool m_auto = true;
    bool m_busy = false;
    bool m_pushOwed = false;
    // The pull's own merge is writing: the changes it makes are the peer's.
    bool m_applyingPull = false;
    bool m_changedWhileApplying = false;
    std::unique_ptr<TimerHandle> m_pushTimer;
    std::unique_ptr<TimerHandle> m_pullTimer;
    std::optional<QMetaObject::Connection> m_subscription;
    Timeouts m_timeouts;
    BodyLimits m_bodyLimits;
};
