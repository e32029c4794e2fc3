#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class DatabaseHelper;

// The two side tables of focus sessions kept in the options box as JSON text: the device each
// session was recorded on ("focusDeviceLabels": session uid → label) and the uids of sessions
// deleted on some device ("focusDeletedUids": a list that only grows). Both travel in the bundle.
// Beside them, and never in a bundle, the uids of this install's own open sessions
// ("focusOwnOpenUids"), which is what tells a run of this install from another computer's.
//
// The table rules work on the stored texts; the store side below reads the option, applies a
// rule and writes the new text back. An unreadable stored value (absent, not a text, not JSON,
// the wrong shape) reads as an empty table.
//
// Store side: each operation has a form over a given gateway and one over the gateway
// registered as "db", which does nothing (or gives the empty table) when none is registered.
// Nothing here throws. A write is handed to the options box before the call returns (the box
// shows it to every later read at once); a write the box fails leaves the previous value.
class FocusDevice {
public:
    static constexpr const char* kLabelsKey = "focusDeviceLabels";
    static constexpr const char* kDeletedKey = "focusDeletedUids";
    // The uids of the open sessions started on this install, as a JSON array of texts. Kept
    // beside the two tables but never merged from a bundle: every copy of the program labels its
    // sessions "电脑", and a merge takes the labels over, so the label cannot tell this install's
    // unfinished runs from a run still going on another computer. A bundle says which of its
    // open sessions its sender started, for an import of it to read (DataBackup::importBundle).
    static constexpr const char* kOwnOpenKey = "focusOwnOpenUids";
    // This install's two records of a run, kept beside the tables and never synced either: the
    // saved copy of a running page's clock (JSON text with the run's "uid") and the run left to
    // be resumed (a map with its "uid"). The focus timer reads and writes them in full.
    static constexpr const char* kAnchorKey = "focusAnchor";
    static constexpr const char* kSuspendedKey = "suspendedFocus";
    // The label of this device.
    static QString thisDeviceLabel() { return QStringLiteral("电脑"); }

    static QMap<QString, QString> labelsFromText(const std::optional<QString>& stored);
    // The entries of labelsFromText whose uid is in `uids`, without building the whole table.
    static QMap<QString, QString> labelsAmongFromText(const std::optional<QString>& stored, const QSet<QString>& uids);
    static QString labelsToText(const QMap<QString, QString>& labels);
    // Insertion order kept, each uid once.
    static QStringList deletedUidsFromText(const std::optional<QString>& stored);
    static QString deletedUidsToText(const QStringList& uids);

    // The text to store after a session was saved on this device, or none when nothing is to be
    // written (empty uid, or the uid already carries this device's label).
    static std::optional<QString> rememberIn(const std::optional<QString>& storedLabels, const QString& uid);
    // The text to store after a session was deleted (always written for a non-empty uid).
    static std::optional<QString> rememberDeletedIn(const std::optional<QString>& storedDeleted, const QString& uid);

    // ---- store side (database/focus_device_store.cpp) ----
    static QMap<QString, QString> labels();
    static QMap<QString, QString> labels(DatabaseHelper& db);
    static QMap<QString, QString> labelsAmong(DatabaseHelper& db, const QSet<QString>& uids);
    static std::optional<QString> labelOf(const QString& uid);
    static std::optional<QString> labelOf(DatabaseHelper& db, const QString& uid);
    // Labels a session saved on this device as this device's, whatever it carried before.
    static void remember(const QString& uid);
    static void remember(DatabaseHelper& db, const QString& uid);
    // Fills gaps with labels learnt elsewhere: pairs with an empty uid or label, and uids that
    // already carry a label, are passed over. Writes once, and only when something was added.
    static void adopt(const QMap<QString, QString>& incoming);
    static void adopt(DatabaseHelper& db, const QMap<QString, QString>& incoming);
    static QStringList deletedUids();
    static QStringList deletedUids(DatabaseHelper& db);
    // Remembers a deleted session for good (writes even when the uid was known).
    static void rememberDeleted(const QString& uid);
    static void rememberDeleted(DatabaseHelper& db, const QString& uid);
    // Adds every non-empty uid; writes only when the set grew.
    static void adoptDeleted(const QStringList& incoming);
    static void adoptDeleted(DatabaseHelper& db, const QStringList& incoming);

    // This install's open sessions: the only ones it may settle, adopt or book. A session saved
    // here joins them while it is open and leaves them once it has ended; a deleted one leaves
    // them; a session a merge brings in never joins them. Every operation first makes sure the
    // set exists (claimLegacyOpenSessions). Unreadable stored text reads as an empty set.
    static QSet<QString> ownOpenUids(DatabaseHelper& db);
    static void noteSaved(DatabaseHelper& db, const QString& uid, bool open);
    static void noteDeleted(DatabaseHelper& db, const QString& uid);
    // The uids this install's own records of a run name: the saved anchor and the suspended run.
    // Neither ever travels, so a uid named there is a run this install started (or took over
    // after a crash), whatever label the session carries. A record that is absent, unreadable or
    // names no uid names nothing.
    static QSet<QString> namedByOwnRecords(DatabaseHelper& db);
    // A store written before this install kept its open sessions apart has no set yet. Its open
    // sessions all carry this device's label, its own and those a merge brought from another
    // computer alike, so the label cannot be trusted: only the open sessions its own records name
    // become the set. Does nothing once the set exists; the merge calls it before it stores any
    // session from elsewhere.
    static void claimLegacyOpenSessions(DatabaseHelper& db);
};
