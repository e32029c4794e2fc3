// FocusDevice's store side: the two side tables and this install's open sessions in the options
// box of the gateway.

#include "model/focus_device.h"

#include "database/database_helper.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <QSet>

namespace {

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

void writeText(DatabaseHelper& db, const char* key, const QString& text)
{
    try {
        // The value counts at once; a write the disk refuses is kept and written later.
        DatabaseHelper::putSoon(db.optionsBox(), QString::fromLatin1(key), quarn::Value(text.toStdString()));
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

void FocusDevice::adoptDeleted(DatabaseHelper& db, const QStringList& incoming)
{
    QStringList current = deletedUids(db);
    QSet<QString> known(current.cbegin(), current.cend());
    const qsizetype before = current.size();
    for (const QString& uid : incoming) {
        if (!uid.isEmpty() && !known.contains(uid)) {
            known.insert(uid);
            current.append(uid);
        }
    }
    if (current.size() != before) {
        writeText(db, kDeletedKey, deletedUidsToText(current));
    }
}

void FocusDevice::claimLegacyOpenSessions(DatabaseHelper& db)
{
    try {
        if (DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(kOwnOpenKey))) {
            return;
        }
        const QList<FocusSession> open = db.getUnfinishedFocusSessions();
        QSet<QString> uids;
        for (const FocusSession& s : open) {
            uids.insert(s.uid);
        }
        const QMap<QString, QString> labels = labelsAmong(db, uids);
        QStringList own;
        for (const FocusSession& s : open) {
            if (labels.value(s.uid) == thisDeviceLabel() && !own.contains(s.uid)) {
                own.append(s.uid);
            }
        }
        // Written even when empty: from now on only what is started here joins the set.
        writeText(db, kOwnOpenKey, deletedUidsToText(own));
    } catch (...) {
        // Unreadable sessions: nothing is claimed now, and the next call tries again.
    }
}

QSet<QString> FocusDevice::ownOpenUids(DatabaseHelper& db)
{
    claimLegacyOpenSessions(db);
    // The same JSON array of uids as the deleted set.
    const QStringList uids = deletedUidsFromText(storedText(db, kOwnOpenKey));
    return QSet<QString>(uids.cbegin(), uids.cend());
}

void FocusDevice::noteSaved(DatabaseHelper& db, const QString& uid, bool open)
{
    if (uid.isEmpty()) {
        return;
    }
    claimLegacyOpenSessions(db);
    QStringList uids = deletedUidsFromText(storedText(db, kOwnOpenKey));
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

void FocusDevice::noteDeleted(DatabaseHelper& db, const QString& uid)
{
    noteSaved(db, uid, false);
}
