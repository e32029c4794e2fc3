#pragma once

#include "utils/date_time.h"
#include "utils/holder.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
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
// A change made on this device is owed to the peer until a push that carries it succeeds. The
// client keeps the revision of its data as the peer is known to hold all of it (after a push it
// made, or a pull that found the peer lacking nothing of this device's data), and whether a push
// is owed:
// - a local change makes one owed: pushed 4 s after the last change, or as soon as a push or a
//   pull that is running ends, built from the data as it is then;
// - a push that fails leaves it owed: tried again after 8, 16 and 32 s, then every 60 s until one
//   succeeds (a new change tries 4 s after it), and at once after a pull that succeeded;
// - every pull compares the peer's bundle with this device's data after the merge, everything a
//   bundle carries: anything the peer would take makes a push owed, whatever brought it (an
//   edit saved while the merge wrote, a setting, which tells no one when it changes, a push that
//   failed before a restart), and nothing owed means the peer holds all of it, so what the
//   merge brought from the peer is not sent back;
// - a push that falls due when the data is what the peer is known to hold sends nothing.
// Automatic sync off, the debt waits: it is paid when sync is on again.
//
// A pulled bundle goes through the one path of every incoming bundle (mergeIncomingBundle): each
// setting and list item is merged on its own by its change stamps, and a setting without one by
// what was last exchanged (SettingsExchange), judged when the merge writes. A push counts as
// exchanged only the settings the peer's answer says it holds as sent ("settings"; an older
// copy's answer says nothing). An older copy's server takes the settings of a bundle made after
// it last served its own, by its clock: a pushed bundle is never stamped earlier than the peer's
// bundle it follows.
//
// The peer proves, for every request of a push or a pull, that it holds the token of the pairing
// (lan_proof.h): nothing of this device's data, no token and no file goes out before its proof
// checked out, and nothing of an answer whose proof does not is taken. A machine that answers at
// the saved address without having paired (another network's computer at the same private
// address, or one of an earlier build) gets nothing and changes nothing, and error() says so.
//
// Attachment paths in the peer's data are the peer's paths: one is taken for a file of this
// device only when it lies inside this device's attachment folder; any other is fetched from the
// peer under a new name in that folder, never opened where it points. Files go the other way
// after a push: the peer's answer names the attachment paths of its records whose files it
// lacks ("missingFiles"), and the client sends each that it holds (POST "/file"), within the
// server's body limit; a peer that names none, or answers "not found", takes records alone (a
// serving computer of an earlier build gets nothing at all: it cannot prove the pairing). The files of tasks, their steps and courses travel alike. A push or pull
// whose files did not all travel still succeeds for its records; its summary says how many did
// not and that the next sync tries again, and a push is owed until they have gone.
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
        // A pulled attachment file, as much as the peer's server takes in one request: one that
        // goes past it is stopped and nothing of it is kept.
        qint64 file = qint64(64) * 1024 * 1024;
    };
    // What the student reads when the machine at the saved address cannot prove it is the
    // computer this one paired with.
    static inline const QString kNotThePairedComputer =
        QStringLiteral("这个地址上的电脑不是配对的那台（或者装的是旧版 Miravet），什么都没有传。请在要同步的电脑上打开局域网同步，按它显示的地址和配对码重新配对");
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
    // A local change has not reached the peer yet, as far as this client knows.
    bool pushOwed() const { return m_owed; }
    // Automatic pushes that failed in a row (their retries wait longer each time).
    int failedPushes() const { return m_failedPushes; }
    // Attachment files that the last push, pull or sync both ways did not move (either way).
    int filesNotMoved() const { return m_filesNotMoved; }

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
    // (`why` says why, or `out` when it refused a write).
    // (`*tooLarge` turns true for a file over the limit of a pulled file).
    QCoro::Task<bool> _downloadFile(QString path, QIODevice* out, QString* why, bool* tooLarge);
    // The number of files fetched; *failed grows by those that did not come, *tooLarge by those
    // over the limit.
    QCoro::Task<int> _fetchMissingFiles(int* failed, int* tooLarge);
    QCoro::Task<std::optional<QString>> fetchOne(QString path, bool* folderReady, int* count, int* failed, int* tooLarge);
    // One request of a push or a pull to the paired peer, after the peer proved it holds the
    // pairing's token (lan_proof.h). `ok` only when both of its answers carried the peer's proof;
    // otherwise `why` says what the student reads, and nothing was sent but the greeting.
    struct ProvenReply {
        bool ok = false;
        int status = 0;
        QByteArray body;
        // With a sink: the bytes written to it.
        qint64 streamed = 0;
        // With a sink: the body went past `maxBytes` (announced or as it came).
        bool tooLarge = false;
        QString why;
    };
    QCoro::Task<ProvenReply> _provenRequest(QByteArray method, QString target, QByteArray body, std::chrono::milliseconds wait,
                                            qint64 maxBytes, QIODevice* sink = nullptr);
    struct FilesSent {
        int sent = 0;
        int failed = 0;
        int tooLarge = 0;
    };
    // Sends the peer the files of `paths` (its push answer's "missingFiles") that this device holds.
    QCoro::Task<FilesSent> _sendMissingFiles(QStringList paths);
    // The status of one POST "/file", 0 when it failed below HTTP.
    QCoro::Task<int> _uploadFile(QString path, QByteArray bytes);
    QCoro::Task<void> _persist();
    QCoro::Task<bool> pushOnce();
    // The automatic push: sends only when the data here is not what the peer is known to hold.
    QCoro::Task<bool> pushWhatIsOwed();
    QCoro::Task<bool> pushOwedOnce();
    QCoro::Task<void> pushOwedDetached();
    QCoro::Task<bool> pullOnce();
    QCoro::Task<bool> pushThenPull();
    QCoro::Task<bool> thenSettleOwedPush(QCoro::Task<bool> operation);
    QCoro::Task<bool> pushSteps();
    QCoro::Task<bool> pullSteps();
    // A local change to go out: a push 4 s from now, or when the running operation ends.
    void noteChange();
    // A push after `delay`: 4 s after a change, or a retry after a failure.
    void startPushTimer(std::chrono::milliseconds delay, bool retry);
    // After an operation that ended `ok`: the owed push, when there is one and automatic sync
    // wants it; at once after a success, after the back-off after a failure.
    void settleOwedPush(bool ok);
    // The wait before an owed push is tried again.
    std::chrono::milliseconds retryDelay() const;
    void bump();

    std::optional<QString> m_peerAddress;
    std::optional<QString> m_token;
    QString m_summary;
    std::optional<QString> m_error;
    bool m_auto = true;
    bool m_busy = false;
    bool m_owed = false;
    // Local change notices so far: a push carries those that came before its bundle was built.
    std::uint64_t m_changes = 0;
    // The revision of this device's data as the peer is known to hold all of it.
    std::optional<QString> m_peerHolds;
    // When the peer's last pulled bundle was made, by the peer's clock.
    std::optional<DateTime> m_peerClock;
    int m_failedPushes = 0;
    int m_filesNotMoved = 0;
    // Files the push of a sync both ways did not send, told with the pull's summary.
    int m_pushFilesFailed = 0;
    // Files the push of a sync both ways found over the peer's limit, told with the pull's too.
    int m_pushFilesTooLarge = 0;
    // Files the peer lacks that a push did not send: the next push goes out for them.
    bool m_filesOwed = false;
    std::unique_ptr<TimerHandle> m_pushTimer;
    bool m_pushTimerRetries = false;
    std::unique_ptr<TimerHandle> m_pullTimer;
    std::optional<QMetaObject::Connection> m_subscription;
    Timeouts m_timeouts;
    BodyLimits m_bodyLimits;
};
