// FocusDevice's store side: the two side tables and this install's open sessions in the options
// box of the gateway.

#include "model/focus_device.h"

#include "database/database_helper.h"
#include "model/json_fields.h"
#include "model/shared_values.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QSet>

namespace {

// Null when no gateway is registered under the tag. The overloads without a store argument check
// for that: lookups then give an empty result, and changes are dropped without a word.
DatabaseHelper* registeredStore()
{
    return Locator::tryFind<DatabaseHelper>(SharedTags::db);
}

// The option as text; none when absent, of another kind, or the box cannot be read.
std::optional<QString> storedText(DatabaseHelper& db, const char* key)
{
    try {
        const auto stored = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(key));
        const auto* text = stored ? stored->as<std::string>() : nullptr;
        if (!text) {
            return std::nullopt;
        }
        return QString::fromStdString(*text);
    } catch (...) {
        return std::nullopt;
    }
}

// Callers get no result back. An exception raised by the put ends in the empty handler, so noting
// a uid or a label does not interrupt the operation that asked for it.
void writeText(DatabaseHelper& db, const char* key, const QString& text)
{
    try {
        // The box takes the value at once; a write it fails later takes it back out.
        db.optionsBox()->put(key, quarn::Value(text.toStdString()));
    } catch (...) {
    }
}

}  // namespace

QMap<QString, QString> FocusDevice::labels()
{
    DatabaseHelper* db = registeredStore();
    return db ? labels(*db) : QMap<QString, QString>();
}

QMap<QString, QString> FocusDevice::labels(DatabaseHelper& db)
{
    return labelsFromText(storedText(db, kLabelsKey));
}

QMap<QString, QString> FocusDevice::labelsAmong(DatabaseHelper& db, const QSet<QString>& uids)
{
    return labelsAmongFromText(storedText(db, kLabelsKey), uids);
}

std::optional<QString> FocusDevice::labelOf(const QString& uid)
{
    DatabaseHelper* db = registeredStore();
    return db ? labelOf(*db, uid) : std::nullopt;
}

// Reads and parses the whole table for one uid, so a caller with many uids does better to take
// labels() once. The lookup goes through find, so a uid without an entry gives nullopt and not an
// empty label.
std::optional<QString> FocusDevice::labelOf(DatabaseHelper& db, const QString& uid)
{
    const QMap<QString, QString> all = labels(db);
    const auto it = all.constFind(uid);
    return it == all.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void FocusDevice::remember(const QString& uid)
{
    if (DatabaseHelper* db = registeredStore()) {
        remember(*db, uid);
    }
}

// rememberIn works out the new table from the stored text; when it returns none, the option is
// left untouched.
void FocusDevice::remember(DatabaseHelper& db, const QString& uid)
{
    if (const auto next = rememberIn(storedText(db, kLabelsKey), uid)) {
        writeText(db, kLabelsKey, *next);
    }
}

void FocusDevice::adopt(const QMap<QString, QString>& incoming)
{
    if (DatabaseHelper* db = registeredStore()) {
        adopt(*db, incoming);
    }
}

// Merges labels from elsewhere into the table, and a label already held wins. With {a: Desk}
// stored and {a: Laptop, b: Phone, c: empty} incoming, a stays Desk, b is added and c is skipped.
// The table is written once at the end, and only if something was added.
void FocusDevice::adopt(DatabaseHelper& db, const QMap<QString, QString>& incoming)
{
    if (incoming.isEmpty()) {
        return;
    }
    QMap<QString, QString> current = labels(db);
    bool added = false;
    for (auto it = incoming.constBegin(); it != incoming.constEnd(); ++it) {
        if (it.key().isEmpty() || it.value().isEmpty() || current.contains(it.key())) {
            continue;
        }
        current.insert(it.key(), it.value());
        added = true;
    }
    if (added) {
        writeText(db, kLabelsKey, labelsToText(current));
    }
}

QStringList FocusDevice::deletedUids()
{
    DatabaseHelper* db = registeredStore();
    return db ? deletedUids(*db) : QStringList();
}

QStringList FocusDevice::deletedUids(DatabaseHelper& db)
{
    return deletedUidsFromText(storedText(db, kDeletedKey));
}

void FocusDevice::rememberDeleted(const QString& uid)
{
    if (DatabaseHelper* db = registeredStore()) {
        rememberDeleted(*db, uid);
    }
}

void FocusDevice::rememberDeleted(DatabaseHelper& db, const QString& uid)
{
    if (const auto next = rememberDeletedIn(storedText(db, kDeletedKey), uid)) {
        writeText(db, kDeletedKey, *next);
    }
}

void FocusDevice::adoptDeleted(const QStringList& incoming)
{
    if (DatabaseHelper* db = registeredStore()) {
        adoptDeleted(*db, incoming);
    }
}

// Adds to the stored uids those not yet among them, keeping the stored order and appending new
// ones behind: [a, b] with incoming [b, c, c] becomes [a, b, c].
void FocusDevice::adoptDeleted(DatabaseHelper& db, const QStringList& incoming)
{
    QStringList current = deletedUids(db);
    QSet<QString> known(current.cbegin(), current.cend());
    const qsizetype before = current.size();
    for (const QString& uid : incoming) {
        if (!uid.isEmpty() && !known.contains(uid)) {
            // Entering the uid here as well keeps a repeat within the incoming list from being
            // appended twice.
            known.insert(uid);
            current.append(uid);
        }
    }
    // The list can only grow above, so an equal size means nothing new came in and no write is
    // needed.
    if (current.size() != before) {
        writeText(db, kDeletedKey, deletedUidsToText(current));
    }
}

QSet<QString> FocusDevice::namedByOwnRecords(DatabaseHelper& db)
{
    // Declared outside the try, so a uid already found in the anchor is still returned when
    // reading the suspended record throws.
    QSet<QString> uids;
    try {
        // The anchor's uid as its reader takes it: a text as it stands, another value in its
        // JSON form.
        if (const std::optional<QString> text = storedText(db, kAnchorKey); text && !text->isEmpty()) {
            // Parsed with exceptions off: one thrown here would jump to the handler at the end and
            // skip the suspended record below.
            const Json anchor = Json::parse(text->toStdString(), nullptr, false);
            const Json& uid = jsonfields::member(anchor, "uid");
            if (!uid.is_null()) {
                const QString named = uid.is_string() ? toQString(uid.get<std::string>()) : toQString(uid.dump());
                if (!named.isEmpty()) {
                    uids.insert(named);
                }
            }
        }
        // This record is a stored map, not JSON text, and only a text uid counts here; a uid of
        // another kind is ignored, unlike in the anchor.
        const auto suspended = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(kSuspendedKey));
        const auto* map = suspended ? suspended->as<quarn::ValueMap>() : nullptr;
        const quarn::Value* uid = map ? map->find(quarn::Value("uid")) : nullptr;
        if (const std::string* text = uid ? uid->as<std::string>() : nullptr; text && !text->empty()) {
            uids.insert(QString::fromStdString(*text));
        }
    } catch (...) {
        // An unreadable options box names nothing.
    }
    return uids;
}

// Fills the set of own open sessions once, for a store that does not have it yet. Both ownOpenUids
// and noteSaved call it first, so the set exists before they read it.
void FocusDevice::claimLegacyOpenSessions(DatabaseHelper& db)
{
    try {
        // The presence of the key is the mark that claiming is done, so a value of any kind
        // counts, an empty list included.
        if (DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(kOwnOpenKey))) {
            return;
        }
        const QSet<QString> named = namedByOwnRecords(db);
        QStringList own;
        // Only unfinished sessions that this install's own records name are claimed: with a and b
        // unfinished and a and c named, the set becomes [a].
        for (const FocusSession& s : db.getUnfinishedFocusSessions()) {
            if (named.contains(s.uid) && !own.contains(s.uid)) {
                own.append(s.uid);
            }
        }
        // Written even when empty: from now on only what is started here joins the set.
        writeText(db, kOwnOpenKey, deletedUidsToText(own));
    } catch (...) {
        // Unreadable sessions: nothing is claimed now, and the next call tries again.
    }
}

// Not a pure read: the first call on a store may write the set before returning it.
QSet<QString> FocusDevice::ownOpenUids(DatabaseHelper& db)
{
    claimLegacyOpenSessions(db);
    // The same JSON array of uids as the deleted set.
    const QStringList uids = deletedUidsFromText(storedText(db, kOwnOpenKey));
    return QSet<QString>(uids.cbegin(), uids.cend());
}

// Brings the set in line with a session's state: an open one is in it, a closed one is not.
void FocusDevice::noteSaved(DatabaseHelper& db, const QString& uid, bool open)
{
    if (uid.isEmpty()) {
        return;
    }
    // Has to come before the write below. Once the key exists, claiming returns at once, and open
    // sessions from before would stay out of the set for good.
    claimLegacyOpenSessions(db);
    QStringList uids = deletedUidsFromText(storedText(db, kOwnOpenKey));
    // Membership already matches the state, either listed and open or unlisted and closed, so the
    // write is spared.
    if (uids.contains(uid) == open) {
        return;
    }
    if (open) {
        uids.append(uid);
    } else {
        uids.removeAll(uid);
    }
    writeText(db, kOwnOpenKey, deletedUidsToText(uids));
}

// A deleted session counts as closed here. The table of deleted uids is not touched;
// rememberDeleted does that.
void FocusDevice::noteDeleted(DatabaseHelper& db, const QString& uid)
{
    noteSaved(db, uid, false);
}
