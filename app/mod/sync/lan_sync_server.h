#pragma once

#include "mod/sync/lan_http_request.h"
#include "mod/sync/lan_network.h"
#include "mod/sync/lan_reply.h"
#include "utils/clock.h"
#include "utils/date_time.h"
#include "utils/holder.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class LanConnection;

// This device's LAN sync server: while it runs it listens for HTTP on the first free port of
// 8686 to 8689, answers callers from private network addresses only, hands a token to whoever
// presents the six-digit pairing code, serves the current data bundle, merges bundles posted to
// it, serves attachment files of this device's attachment folder, and serves the browser page.
//
// The protocol (paths, headers, statuses, texts) is fixed: the client on other devices and the
// browser page are written against it.
//
//   OPTIONS any           204, no body
//   GET  / , /index.html  the browser page
//   GET  /favicon.ico     204
//   POST /pair            {"code"} -> {"ok": true, "token"} | 403 {"ok": false, "error"}
//   GET  /hello           a fresh one-use session for a device that proves its token
//                         (lan_proof.h) -> {"ok": true, "session"} | 401
//   GET  /bundle          the bundle as compact JSON                  (X-Lan-Token)
//   POST /bundle          a bundle to merge -> the merge's answer and the settings here
//                         now, {"ok", "summary", "device", "conflicts", "settings",
//                         "missingFiles": the attachment paths of the records here whose files
//                         this device lacks, for the client to send with POST /file}
//                                                                       (X-Lan-Token)
//   GET  /file?path=      an attachment file of this device, streamed    (X-Lan-Token)
//   POST /file?path=      a paired device's file for an attachment record here, the body its
//                         bytes -> {"ok": true} | 4xx {"ok": false, "error"} (X-Lan-Token)
//   GET  /meta            {"ok", "device", "lastSyncAt", ...}            (X-Lan-Token)
//
// Beyond the protocol the server defends itself, since any page in any browser on the network
// can send it requests: no reply carries "Access-Control-Allow-Origin" (the browser page is
// served from here, so it needs none); a Host header that is not an IP literal or "localhost"
// is refused (a page that rebinds its own name to this address cannot read the replies); codes
// and tokens are compared in constant time; a caller whose address is unknown is refused like a
// public one; a body over 64 MiB (64 KiB for "/pair") is refused before it is read, and a body is
// read only once the caller was let in.
//
// Unpaired callers cannot keep a paired device or the owner out:
// - At most 32 connections are open. A connection has 20 s from its arrival to deliver its
//   request head and 30 s to deliver the whole request, however it trickles the bytes, unless
//   its head carries a paired device's token or proof: such a body takes as long as it flows and
//   is closed after 30 s without a byte. While it answers, it is closed after 30 s without
//   traffic.
// - A connection that arrives while all 32 are taken (one per turn of the event loop, so that
//   what has reached the open ones is read first) displaces the oldest one that has not
//   delivered its request (of the caller that holds the most connections, so that a flood from a
//   few addresses displaces its own first), or else the oldest whose answer has gone out, or else
//   the oldest whose answer is still on its way to a caller without a paired device's token (one
//   that reads it slowly, or never), or else the one whose pairing code ranks last in the line. A
//   request with a paired device's token is never displaced and never waits for pairing, and
//   the answer to it is never cut: a paired device finds a place as long as its request head
//   arrives before as many newer connections do from other callers.
//
// Pairing codes cannot be guessed in any useful time, from however many addresses:
// - Codes are checked one at a time for the whole server, and after a wrong one nothing is
//   checked for 6 s. The code stays the same while the server runs (the page shows it, and the
//   owner types what the page shows), so a guesser tries codes in turn: (899,999 + 1) / 2 tries
//   on average, one per 6 s, 31 days, whatever the number of its addresses.
// - A code that has to wait for its check waits in a line of 8, one place per caller, where a
//   caller is an IPv4 address or an IPv6 /64 (a host picks addresses within its /64 at will).
//   Callers with the fewest codes found wrong go first, and among them the caller the server has
//   known longest: a refused or unanswered try costs the caller nothing, so the owner who tries
//   again is ahead of every guesser whose code was checked, and of every address a flood brings
//   in after the owner's first try. A
//   newcomer that ranks before the last caller of a full line takes its place; a second code
//   from a caller with one waiting, one that ranks behind a full line, one displaced, and one not
//   checked within 20 s are answered 429.
// - A flood that keeps every place of the line, or every connection, with callers the server
//   has known longer than the owner delays pairing until it stops.
// A request of a paired device of this build carries no token but the session of a /hello and a
// keyed checksum of itself (lan_proof.h), and every answer to it carries the server's proof of
// the token, over the device's nonce and the answer's bytes: the device takes nothing from a
// machine that cannot prove it is the one it paired with. The browser page sends its token.
// A file for such a request is at most kMaxBodyBytes (its proof covers its bytes, read once to
// make it), as on the way in.
// Files come only from a paired device (its token), only for a path that an attachment record of
// this device names, and only into the attachment folder, under the record's file name (a path
// with "." or ".." parts, or without a file name, is refused), so that the record opens the file
// here by its name as it stands. A file already here is kept as it is, never written over. A
// client of an earlier build (which sends its token) keeps syncing with this server as before.
class LanSyncServer {
public:
    static constexpr std::int64_t kMaxBodyBytes = std::int64_t(64) * 1024 * 1024;
    // Paths listed in one push answer as missing here; the rest are listed by the next push.
    static constexpr int kMaxMissingListed = 1000;
    static constexpr std::int64_t kMaxPairBodyBytes = 64 * 1024;
    static constexpr int kMaxConnections = 32;
    // From its arrival, a connection has this long to deliver its request head (longer than a
    // browser keeps a connection it opened ahead of use, so that the server never closes one
    // while the browser starts a request on it), and the second for the whole request (the
    // client waits 30 s for an answer).
    static constexpr std::chrono::milliseconds kHeadTime{20000};
    static constexpr std::chrono::milliseconds kRequestTime{30000};
    // While a reply goes out, a connection without traffic for this long is closed; so is a
    // paired device's request whose body stops flowing for this long (its body has no time limit
    // beyond that: a large file over a slow network takes what it takes).
    static constexpr std::chrono::milliseconds kIdleTimeout{30000};
    // Sessions of /hello: how long one may wait for its request, and how many wait at most.
    static constexpr std::chrono::milliseconds kSessionLife{60000};
    static constexpr int kMaxSessions = 64;
    // Nothing is checked for this long after a wrong pairing code.
    static constexpr std::chrono::milliseconds kPairingPause{6000};
    // Codes waiting for their check, one per caller.
    static constexpr int kPairingLine = 8;
    // A code not checked within this time is refused (before the client's 30 s run out).
    static constexpr std::chrono::milliseconds kPairingWait{20000};
    // Callers the pairing line knows; past this the one that ranks last is forgotten.
    static constexpr int kPairingCallers = 4096;

    static LanSyncServer& instance();
    // Advances whenever the state the LAN sync page shows changes.
    static Holder<int>& revision();

    // Starts listening; nothing when already running. Failures a user should read end in
    // error(); a failure to listen other than a taken or refused port throws.
    QCoro::Task<void> start();
    // Stops listening, drops every open connection, forgets the tokens and the pairing code.
    QCoro::Task<void> stop();

    bool isRunning() const;
    // "http://" + LAN address + ":" + port while running.
    std::optional<QString> url() const;
    const QString& pairingCode() const { return m_code; }
    const std::optional<QString>& error() const { return m_error; }
    quint16 port() const { return m_port; }
    const QString& lanAddress() const { return m_lanAddress; }
    const std::optional<DateTime>& lastSyncAt() const { return m_lastSyncAt; }
    const std::optional<DateTime>& lastServedAt() const { return m_lastServedAt; }
    const QString& lastSyncDeviceId() const { return m_lastSyncDeviceId; }
    const QString& lastSummary() const { return m_lastSummary; }
    int openConnections() const { return static_cast<int>(m_open.size()); }
    // Bytes of requests read from callers since the process started (a test's pace).
    std::int64_t bytesRead() const { return m_bytesRead; }

    // What a request that proves its pairing (lan_proof.h) is answered with: the key, the
    // device's nonce and the session it used; none for any other request.
    struct Proven {
        QByteArray key;
        QByteArray nonce;
        QByteArray session;
    };
    // The answer to one request from `caller`. The body has been read when the request needs it.
    // `gone` turns true when the caller's connection closes before the answer (a pairing code
    // then leaves the line unchecked); none for a caller that stays. `proven`: what the
    // connection found the head to prove (its session is then spent already).
    QCoro::Task<LanReply> _handle(LanHttpRequest request, QHostAddress caller, std::shared_ptr<const bool> gone = {},
                                  std::optional<Proven> proven = std::nullopt);
    // The answer decided from the head alone (before any body is read), or none when the request
    // may go on. `proven`: the request proved its pairing with a session already spent for it.
    std::optional<LanReply> _gate(const LanHttpRequest& request, const QHostAddress& caller, bool proven = false) const;
    // Whether the connection reads the announced body before _handle.
    static bool _needsBody(const LanHttpRequest& request);
    // Every attachment path the records here name (tasks, their steps, course mounts), once each.
    static QStringList _namedAttachmentPaths();
    // Those of them whose files this device lacks, at most kMaxMissingListed.
    static QStringList _missingAttachmentPaths();

    static bool _isPrivate(const QHostAddress& address);
    // The address to show: the first private address of the listing (of `families` only),
    // 192.168.* before 10.* before the others; "127.0.0.1" when there is none.
    static QString _findLanIp(const QList<LanNetwork::Interface>& interfaces,
                              LanNetwork::Families families = LanNetwork::Families{});
    // The families a server asked to listen on `requested` and bound to `bound` answers on.
    static LanNetwork::Families _listenedFamilies(const QHostAddress& requested, const QHostAddress& bound);
    // Whether a Host header names this server by an IP literal or "localhost" (any port).
    static bool _hostAllowed(const QByteArray& host);
    // The caller as pairing and the connection limit count it: an IPv4 address, or an IPv6
    // address's /64.
    static QString _callerKey(const QHostAddress& caller);

    // The pause after a wrong pairing code (kPairingPause unless a test shortens it).
    void setPairingPause(std::chrono::milliseconds pause) { m_pairingPause = pause; }
    // Codes that wait for their check now.
    int pairingWaiting() const { return static_cast<int>(m_pairingLine.size()); }
    // Codes checked since the server started (right and wrong).
    int pairingChecks() const { return m_pairingChecks; }
    // Tokens handed out since the server started.
    int tokenCount() const { return static_cast<int>(m_tokens.size()); }
    // Codes of a caller found wrong since the code was drawn; none for a caller the line does not
    // know.
    std::optional<int> pairingWrongFrom(const QHostAddress& caller) const;
    // Whether a code of the caller waits in the line now.
    bool pairingWaitsFrom(const QHostAddress& caller) const;

    // The browser page served at "/"; the default is the page of the resources (":/lan/lan_page.html").
    void setPageProvider(std::function<QByteArray()> provider);

    // Tests only: stopped, with every field as at construction.
    void resetForTests();

    // What the pairing line knows of a caller.
    struct PairingCaller {
        // Its codes found wrong.
        int wrong = 0;
        // Callers first heard of earlier have smaller numbers.
        std::uint64_t seen = 0;
    };
    struct PairingWaiter;
    class PairingTurn;

private:
    friend class LanConnection;
    LanSyncServer();

    QCoro::Task<LanReply> _pair(LanHttpRequest request, QHostAddress caller, std::shared_ptr<const bool> gone);
    QCoro::Task<LanReply> _sendBundle();
    QCoro::Task<LanReply> _receiveBundle(LanHttpRequest request);
    LanReply _sendFile(const QString& path) const;
    LanReply _receiveFile(const LanHttpRequest& request) const;
    LanReply _meta() const;
    bool _authorized(const LanHttpRequest& request) const;
    std::optional<Proven> _proven(const LanHttpRequest& request) const;
    // _proven, and the session is spent: one request per session, a request seen again is
    // refused.
    std::optional<Proven> _takeSession(const LanHttpRequest& request);
    LanReply _hello(const LanHttpRequest& request);
    QCoro::Task<LanReply> _answer(LanHttpRequest request, QHostAddress caller, std::shared_ptr<const bool> gone,
                                  std::optional<Proven> proven);
    // Adds the proof to an answer for a proven request; a file is read once for its checksum.
    static void _sign(LanReply& reply, const Proven& proven);
    // Signs an answer decided from the head alone, when the head proves its pairing.
    void _signEarly(LanReply& reply, const LanHttpRequest& request) const;
    // The turn to check the waiter's code: true when decided at once (waiter->turn says whether
    // it may be checked now), false when it waits in the line.
    bool takePairingTurn(const std::shared_ptr<PairingWaiter>& waiter);
    // After a check of a code from `key`: a wrong code pauses checking, then the line moves on.
    void pairingChecked(const QString& key, bool right);
    void nextPairingTurn();
    // The place of a caller in the line's order: wrong codes, then how long it is known.
    std::pair<int, std::uint64_t> pairingRank(const QString& key) const;
    void answerPairingWaiter(const std::shared_ptr<PairingWaiter>& waiter, bool turn);
    // Refuses the waiters whose connection closed, and (with `now`) those that waited too long.
    void dropPairingWaiters(std::optional<std::chrono::microseconds> now);
    void notePairingCaller(const QString& key);
    // Refuses every waiting code and forgets the counts (the code is redrawn or gone).
    void resetPairing();
    void onNewConnection();
    // Closes the listening socket and every open connection; the server goes with the event loop.
    void dropServer(std::unique_ptr<QTcpServer> server);
    // Closes the connection a newcomer displaces at the limit; false when none may go.
    bool makeRoom();
    void failListening(const QString& text);
    void bump();

    std::unique_ptr<QTcpServer> m_server;
    QString m_code;
    quint16 m_port = 8686;
    QString m_lanAddress = QStringLiteral("127.0.0.1");
    QSet<QString> m_tokens;
    struct Session {
        QByteArray key;
        std::chrono::microseconds born{0};
    };
    // Sessions handed out by /hello, each for one request.
    QHash<QByteArray, Session> m_sessions;
    std::optional<QString> m_error;
    std::optional<DateTime> m_lastSyncAt;
    std::optional<DateTime> m_lastServedAt;
    QString m_lastSyncDeviceId;
    QString m_lastSummary;
    std::int64_t m_bytesRead = 0;
    // Open connections, in order of arrival.
    std::vector<LanConnection*> m_open;
    // The callers the pairing line knows since the current code was drawn.
    QHash<QString, PairingCaller> m_pairingCallers;
    std::vector<std::shared_ptr<PairingWaiter>> m_pairingLine;
    std::unique_ptr<TimerHandle> m_pairingPauseTimer;
    std::chrono::milliseconds m_pairingPause = kPairingPause;
    std::uint64_t m_pairingCallersSeen = 0;
    int m_pairingChecks = 0;
    // A newcomer at the connection limit waits for the next turn of the event loop.
    bool m_acceptPosted = false;
    std::function<QByteArray()> m_page;
};
