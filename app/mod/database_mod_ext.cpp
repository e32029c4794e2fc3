/*
 * Gives typed access to single values in the helper's options, tombstone and account boxes, and
 * keeps the remembered account in the secure store. The tag getters throw on a value of the wrong
 * kind, while the alarm, reminder and focus getters fall back to a default. Tag colours and
 * tombstones each lie whole under one key, so changing one entry means reading the collection,
 * altering it and writing it all back. The account functions span two secure entries and a
 * fallback in the account box, and their order of writes keeps a password from standing beside
 * another account's name.
 */
#include "mod/database_mod_ext.h"

#include "database/bounded_wait.h"
#include "database/database_helper.h"
#include "database/pending_writes.h"
#include "database/store_key.h"
#include "model/option.h"
#include "utils/change_stamp.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/value.h>

namespace DatabaseModExt {

namespace {

// Values already stored lie under these texts, so changing one leaves its value unread.
// kTombstones is a key of the tombstone box, the others are keys of the options box.
const char* const kTagLibrary = "tagLibrary";
const char* const kTagColors = "tagColors";
const char* const kAlarmTheme = "alarmTheme";
const char* const kReminderMode = "reminderMode";
const char* const kFocusAttributeToCourse = "focusAttributeToCourse";
const char* const kFocusDndEnabled = "focusDndEnabled";
const char* const kDndSavedFilter = "dndSavedFilter";
const char* const kTombstones = "tombstones";

// A null result means that nothing is stored under the key; each getter decides what that stands
// for.
std::shared_ptr<const quarn::Value> option(DatabaseHelper& db, const char* key)
{
    return DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(key));
}

QCoro::Task<> putOption(DatabaseHelper& db, const char* key, quarn::Value value)
{
    co_await DatabaseHelper::putAndWait(db.optionsBox(), QString::fromLatin1(key), std::move(value));
}

// A value of another kind gives its toString() form, so a map key that is not a text still yields
// a name instead of being dropped.
QString textOf(const quarn::Value& v)
{
    if (const auto* s = v.as<std::string>()) {
        return QString::fromStdString(*s);
    }
    return QString::fromStdString(v.toString());
}

// The JSON form of a stored value, for the records that read maps (tombstones).
Json toJson(const quarn::Value& v)
{
    using K = quarn::Value::Kind;
    switch (v.kind()) {
    case K::Int: return *v.as<int64_t>();
    case K::Double: return *v.as<double>();
    case K::Bool: return *v.as<bool>();
    case K::String: return *v.as<std::string>();
    case K::StringList: return Json(*v.as<std::vector<std::string>>());
    case K::IntList: return Json(*v.as<std::vector<int64_t>>());
    case K::DoubleList: return Json(*v.as<std::vector<double>>());
    case K::BoolList: {
        Json out = Json::array();
        for (bool b : *v.as<std::vector<bool>>()) {
            out.push_back(b);
        }
        return out;
    }
    case K::List: {
        Json out = Json::array();
        for (const auto& e : *v.as<quarn::ValueList>()) {
            out.push_back(toJson(e));
        }
        return out;
    }
    case K::Map: {
        Json out = Json::object();
        for (const auto& [k, e] : *v.as<quarn::ValueMap>()) {
            // Keys are compared by their text form from here on: if two of them read alike, the
            // later entry replaces the earlier.
            out[toStdString(textOf(k))] = toJson(e);
        }
        return out;
    }
    // Null and the kinds without a JSON form both end as null.
    default: return nullptr;
    }
}

quarn::Value fromJson(const Json& j)
{
    if (j.is_string()) {
        return quarn::Value(j.get<std::string>());
    }
    if (j.is_boolean()) {
        return quarn::Value(j.get<bool>());
    }
    // Must stand before the is_number test, which is true for integers as well; the other way
    // round a stored 5 would come back as the double 5.0.
    if (j.is_number_integer()) {
        return quarn::Value(j.get<int64_t>());
    }
    if (j.is_number()) {
        return quarn::Value(j.get<double>());
    }
    if (j.is_array()) {
        quarn::ValueList list;
        for (const Json& e : j) {
            list.push_back(fromJson(e));
        }
        return quarn::Value(std::move(list));
    }
    if (j.is_object()) {
        quarn::ValueMap map;
        for (auto it = j.begin(); it != j.end(); ++it) {
            map.set(quarn::Value(it.key()), fromJson(it.value()));
        }
        return quarn::Value(std::move(map));
    }
    return quarn::Value();
}

// Colours are widened to 64 bits, so one with its top bit set stays positive: 0xFF000000 is stored
// as 4278190080, not as -16777216.
quarn::Value tagColorsValue(const QMap<QString, std::uint32_t>& colors)
{
    quarn::ValueMap map;
    for (auto it = colors.begin(); it != colors.end(); ++it) {
        map.set(quarn::Value(it.key().toStdString()), quarn::Value(int64_t(it.value())));
    }
    return quarn::Value(std::move(map));
}

}  // namespace

// ---- tags --------------------------------------------------------------------------------------

QStringList getTagLibrary(DatabaseHelper& db)
{
    auto v = option(db, kTagLibrary);
    // The first read of a missing library also writes: it stores an empty list and reads that
    // back.
    if (!v) {
        DatabaseHelper::storeDefault(db.optionsBox(), QString::fromLatin1(kTagLibrary),
                                     quarn::Value(std::vector<std::string>{}));
        v = option(db, kTagLibrary);
    }
    QStringList out;
    // Two stored forms are accepted: the typed text list that setTagLibrary writes, and a general
    // list whose elements are all texts.
    if (const auto* strings = v->as<std::vector<std::string>>()) {
        for (const auto& s : *strings) {
            out.append(QString::fromStdString(s));
        }
        return out;
    }
    if (const auto* list = v->as<quarn::ValueList>()) {
        for (const auto& e : *list) {
            const auto* s = e.as<std::string>();
            if (!s) {
                // Skipping the element instead would hand out a shortened list, and a caller
                // saving that back would drop the entry for good.
                throw DatabaseError("tagLibrary holds " + e.typeName() + " among its tags");
            }
            out.append(QString::fromStdString(*s));
        }
        return out;
    }
    throw DatabaseError("tagLibrary holds " + v->typeName() + ", not a list");
}

// Replaces the whole library, keeping the order and any repeats as given.
QCoro::Task<> setTagLibrary(DatabaseHelper& db, QStringList tags)
{
    std::vector<std::string> list;
    for (const QString& t : tags) {
        list.push_back(t.toStdString());
    }
    co_await putOption(db, kTagLibrary, quarn::Value(std::move(list)));
}

QMap<QString, std::uint32_t> getTagColors(DatabaseHelper& db)
{
    QMap<QString, std::uint32_t> out;
    const auto v = option(db, kTagColors);
    // Unlike the tag library, a missing colour map is not stored as a default.
    if (!v) {
        return out;
    }
    const auto* map = v->as<quarn::ValueMap>();
    if (!map) {
        throw DatabaseError("tagColors holds " + v->typeName() + ", not a map");
    }
    for (const auto& [k, c] : *map) {
        const auto* i = c.as<int64_t>();
        if (!i) {
            throw DatabaseError("tagColors holds " + c.typeName() + " for " + k.toString());
        }
        // The cast keeps the low 32 bits, so a colour stored as the negative -16777216 reads as
        // 0xFF000000, the same as its positive form 4278190080.
        out.insert(textOf(k), std::uint32_t(*i));
    }
    return out;
}

QCoro::Task<> setTagColors(DatabaseHelper& db, QMap<QString, std::uint32_t> colors)
{
    co_await putOption(db, kTagColors, tagColorsValue(colors));
}

// No colour is told apart from colour 0, which is a value like any other.
std::optional<std::uint32_t> getTagColor(DatabaseHelper& db, const QString& tag)
{
    const auto colors = getTagColors(db);
    const auto it = colors.find(tag);
    if (it == colors.end()) {
        return std::nullopt;
    }
    return *it;
}

QCoro::Task<> setTagColor(DatabaseHelper& db, QString tag, std::uint32_t color)
{
    // One colour is set by rewriting the whole map, so a suspension between this read and the put
    // could undo another caller's change. If the stored map is damaged the read throws, and
    // nothing is overwritten.
    auto colors = getTagColors(db);
    colors.insert(tag, color);
    // setTagColors puts the map before its first suspension, so the read and the put are one step.
    co_await setTagColors(db, std::move(colors));
}

// ---- alarm, reminders, focus -------------------------------------------------------------------

QString getAlarmTheme(DatabaseHelper& db)
{
    const auto v = option(db, kAlarmTheme);
    if (v) {
        // A stored empty text counts as no choice and gives the default theme.
        if (const auto* s = v->as<std::string>(); s && !s->empty()) {
            return QString::fromStdString(*s);
        }
    }
    return QStringLiteral("lanxi");
}

QCoro::Task<> setAlarmTheme(DatabaseHelper& db, QString theme)
{
    co_await putOption(db, kAlarmTheme, quarn::Value(theme.toStdString()));
}

std::int64_t getReminderMode(DatabaseHelper& db)
{
    const auto v = option(db, kReminderMode);
    const auto* mode = v ? v->as<std::int64_t>() : nullptr;
    // A missing value and one of another kind both read as 0, so the caller cannot tell an unset
    // mode from mode 0.
    return mode ? *mode : 0;
}

QCoro::Task<> setReminderMode(DatabaseHelper& db, std::int64_t mode)
{
    co_await putOption(db, kReminderMode, quarn::Value(mode));
}

bool getFocusAttributeToCourse(DatabaseHelper& db)
{
    const auto v = option(db, kFocusAttributeToCourse);
    const auto* b = v ? v->as<bool>() : nullptr;
    // On by default: only a stored false turns it off, and a value of another kind counts as on.
    return b ? *b : true;
}

QCoro::Task<> setFocusAttributeToCourse(DatabaseHelper& db, bool on)
{
    co_await putOption(db, kFocusAttributeToCourse, quarn::Value(on));
}

bool getFocusDndEnabled(DatabaseHelper& db)
{
    const auto v = option(db, kFocusDndEnabled);
    const auto* b = v ? v->as<bool>() : nullptr;
    return b ? *b : true;
}

std::optional<std::int64_t> getDndSavedFilter(DatabaseHelper& db)
{
    const auto v = option(db, kDndSavedFilter);
    const auto* i = v ? v->as<int64_t>() : nullptr;
    // Nothing saved stays distinct from a saved filter of 0, so the caller knows whether there is
    // a filter to put back.
    return i ? std::optional<std::int64_t>(*i) : std::nullopt;
}

QCoro::Task<> setDndSavedFilter(DatabaseHelper& db, std::int64_t filter)
{
    co_await putOption(db, kDndSavedFilter, quarn::Value(filter));
}

// Removes the entry instead of storing a marker value, so getDndSavedFilter gives nullopt again.
QCoro::Task<> clearDndSavedFilter(DatabaseHelper& db)
{
    co_await DatabaseHelper::deleteAndWait(db.optionsBox(), QString::fromLatin1(kDndSavedFilter));
}

QCoro::Task<> migrateAsyncRefreshDefault(DatabaseHelper& db)
{
    const auto done = option(db, "asyncRefreshDefaultOnMigrated");
    if (done && done->as<bool>() && *done->as<bool>()) {
        co_return;
    }
    // The mark is stored first. Later calls then return above, so a user who turns the refresh off
    // afterwards is not overruled; a failure in the steps below is not tried again either.
    co_await putOption(db, "asyncRefreshDefaultOnMigrated", quarn::Value(true));
    if (!db.getAsyncRefresh()) {
        co_await db.setAsyncRefresh(true);
    }
    // Brings the Option object in memory, if one is registered, in line with the stored setting.
    // An exception is swallowed because the setting itself is already stored as on.
    try {
        if (Option* shared = Locator::tryFind<Option>(QStringLiteral("option"))) {
            shared->asyncRefresh.set(true);
        }
    } catch (...) {
    }
}

// ---- remembered account ------------------------------------------------------------------------

QCoro::Task<> rememberAccount(DatabaseHelper& db, QString username, QString password)
{
    // Only a wholly empty pair is ignored; a name without a password is still remembered.
    if (username.isEmpty() && password.isEmpty()) {
        co_return;
    }
    // The pair is two secure-store entries. The old password goes first, so a failure at any step
    // leaves a name without a password (no re-login), never a name paired with another account's
    // password. Neither step fails: a secure write gives false, a box write its error value.
    // Each write waits for the secure store's answer, as the sign-in's own save does.
    constexpr auto kWait = DatabaseHelper::SecureWait::forAnswer;
    const bool passwordCleared = co_await db.secureWriteOrFalse(QStringLiteral("mod_last_password"), std::nullopt, kWait);
    // Going from account A with password a to account B with password b, the store holds (A,
    // none), then (B, none), then (B, b). If the first write fails, the old pair (A, a) stays
    // whole, because neither of the others is tried.
    if (passwordCleared) {
        const bool userWritten = co_await db.secureWriteOrFalse(QStringLiteral("mod_last_username"), username, kWait);
        if (userWritten) {
            co_await db.secureWriteOrFalse(QStringLiteral("mod_last_password"), password, kWait);
        }
    }
    BoxPtr account = db.accountBox();
    // Has to come before the put at the end, which replaces the very lastUsername compared here.
    try {
        // A clear-text password of an earlier release belongs to the name stored beside it: it
        // goes when another name takes that place (compacted, so it leaves the file).
        const auto lastUser = DatabaseHelper::read(account, QStringLiteral("lastUsername"));
        const auto lastPassword = DatabaseHelper::read(account, QStringLiteral("lastPassword"));
        const QString previous = lastUser && lastUser->as<std::string>() ? textOf(*lastUser) : QString();
        // A missing or non-text lastUsername gives an empty previous, which differs from any
        // non-empty name, so a password without an owner goes as well.
        if (lastPassword && previous != username) {
            co_await DatabaseHelper::deleteAndWait(account, QStringLiteral("lastPassword"));
            co_await DatabaseHelper::compactAndWait(account);
        }
    } catch (...) {
    }
    // Runs whether or not the secure writes succeeded, so rememberedAccount has a name to fall
    // back on when the secure store gives none.
    auto stored = co_await waitAtMost(PendingWrites::put(account, "lastUsername", quarn::Value(username.toStdString())),
                                      std::nullopt);
    (void)stored;
}

QCoro::Task<Tuple<QString, QString>> rememberedAccount(DatabaseHelper& db)
{
    QString user;
    QString password;
    const auto secureUser = co_await db.secureReadOrNull(QStringLiteral("mod_last_username"));
    // The outer optional tells whether the secure store answered, the inner one whether it holds
    // an entry. The difference matters below: without both answers the clear-text password is not
    // moved, since the move could overwrite a pair that merely could not be read.
    std::optional<std::optional<QString>> securePassword;
    if (secureUser) {
        user = secureUser->value_or(QString());
        securePassword = co_await db.secureReadOrNull(QStringLiteral("mod_last_password"));
        // A password without a name beside it cannot be told to belong to any account.
        if (securePassword && !user.isEmpty()) {
            password = securePassword->value_or(QString());
        }
    }

    // The fallback of the account box: texts or absent, else neither is used. Its clear-text
    // password fills in only for the name stored beside it.
    std::shared_ptr<const quarn::Value> lastUser;
    std::shared_ptr<const quarn::Value> lastPassword;
    bool usable = false;
    try {
        lastUser = DatabaseHelper::read(db.accountBox(), QStringLiteral("lastUsername"));
        lastPassword = DatabaseHelper::read(db.accountBox(), QStringLiteral("lastPassword"));
        usable = (!lastUser || lastUser->as<std::string>()) && (!lastPassword || lastPassword->as<std::string>());
    } catch (...) {
    }
    const QString boxUser = usable && lastUser ? textOf(*lastUser) : QString();
    const QString boxPassword = usable && lastPassword ? textOf(*lastPassword) : QString();
    if (usable && (user.isEmpty() || password.isEmpty())) {
        if (user.isEmpty()) {
            user = boxUser;
        }
        // With A in the secure store but no password, a box pair (A, p) completes it to (A, p),
        // while a box pair (B, p) leaves A with an empty password.
        if (password.isEmpty() && !user.isEmpty() && user == boxUser) {
            password = boxPassword;
        }
    }

    // An earlier release kept the password in clear text in the account box: move it to the
    // secure store, paired only with the same account, and drop the clear-text copy (compacting,
    // so it leaves the file) once the secure store has confirmed.
    if (usable && lastPassword && secureUser && securePassword) {
        try {
            // Stays false when no branch fits, as with A in the secure store without a password
            // and a box pair of B; the box entry is then left where it is.
            bool confirmed = false;
            const QString storedUser = secureUser->value_or(QString());
            const QString storedPassword = securePassword->value_or(QString());
            if (boxPassword.isEmpty() || (!storedUser.isEmpty() && !storedPassword.isEmpty())) {
                // Nothing to keep, or the secure store already holds a newer remembered pair.
                confirmed = true;
            } else if (storedUser.isEmpty() && !boxUser.isEmpty()) {
                // The name first, into a pair without a password: a password is never stored
                // beside another name.
                const bool cleared =
                    co_await db.secureWriteOrFalse(QStringLiteral("mod_last_password"), std::nullopt);
                // Each write waits for the success of the one before. If the last one fails, the
                // secure store holds the name alone and the box still has the password; the next
                // call then finds the two names equal and takes the branch below, which writes
                // only the password.
                bool userOk = false;
                if (cleared) {
                    userOk = co_await db.secureWriteOrFalse(QStringLiteral("mod_last_username"), boxUser);
                }
                if (userOk) {
                    confirmed = co_await db.secureWriteOrFalse(QStringLiteral("mod_last_password"), boxPassword);
                }
            } else if (!boxUser.isEmpty() && storedUser == boxUser) {
                confirmed = co_await db.secureWriteOrFalse(QStringLiteral("mod_last_password"), boxPassword);
            }
            if (confirmed) {
                co_await DatabaseHelper::deleteAndWait(db.accountBox(), QStringLiteral("lastPassword"));
                co_await DatabaseHelper::compactAndWait(db.accountBox());
            }
        } catch (...) {
        }
    }
    // The pair was settled before the move, so a failed move does not change what the caller gets.
    co_return Tuple<QString, QString>{user, password};
}

// ---- tombstones --------------------------------------------------------------------------------

QList<TaskTombstone> getTombstones(DatabaseHelper& db)
{
    QList<TaskTombstone> out;
    const auto v = DatabaseHelper::read(db.tombstoneBox(), QString::fromLatin1(kTombstones));
    const auto* list = v ? v->as<quarn::ValueList>() : nullptr;
    // A missing value and one that is not a list both read as no tombstones, without an error.
    if (!list) {
        return out;
    }
    // Elements that are no map or that TaskTombstone cannot read are skipped. addTombstones writes
    // the result back, so they leave the box with the next addition.
    for (const auto& e : *list) {
        if (!e.as<quarn::ValueMap>()) {
            continue;
        }
        if (auto t = TaskTombstone::fromJson(toJson(e))) {
            out.append(*t);
        }
    }
    return out;
}

// Replaces the stored list as a whole, so a caller that wants to add must pass the present entries
// too, as addTombstones does.
QCoro::Task<> setTombstones(DatabaseHelper& db, QList<TaskTombstone> tombstones)
{
    quarn::ValueList list;
    list.reserve(size_t(tombstones.size()));
    for (const TaskTombstone& t : tombstones) {
        list.push_back(fromJson(t.toJson()));
    }
    co_await DatabaseHelper::putAndWait(db.tombstoneBox(), QString::fromLatin1(kTombstones),
                                        quarn::Value(std::move(list)));
}

// True when PendingWrites keeps no value for the tombstone key. A closed box counts as true
// without that question being asked.
bool tombstonesOnDisk(const quarn::BoxImpl& box)
{
    return !box.isOpen() || !PendingWrites::kept(box, storeKey(QString::fromLatin1(kTombstones))).has_value();
}

QCoro::Task<> addTombstones(DatabaseHelper& db, QStringList uids, QHash<QString, DateTime> changedAt)
{
    if (uids.isEmpty()) {
        co_return;
    }
    // Read once, so all uids of a call are stamped from the same moment.
    const DateTime now = Clock::now();
    QList<TaskTombstone> ordered;
    QMap<QString, qsizetype> at;
    // Keeps one entry per uid, with its index in at: a known uid is overwritten in place, a new
    // one goes to the end. With A and B stored, adding B and C gives A, B with its new time, C.
    auto put = [&](const TaskTombstone& t) {
        const auto it = at.find(t.uid);
        if (it != at.end()) {
            ordered[*it] = t;
        } else {
            at.insert(t.uid, ordered.size());
            ordered.append(t);
        }
    };
    for (const TaskTombstone& t : getTombstones(db)) {
        put(t);
    }
    for (const QString& uid : uids) {
        // The new stamp must lie after both the task's last change and any earlier deletion, even
        // when this device's clock runs behind. For a task changed at 10:00:05.000 while the clock
        // here says 10:00:00.000, the deletion is still stamped later than 10:00:05.000, so it
        // does not look older than the change it follows.
        std::optional<DateTime> replaced;
        if (const auto changed = changedAt.constFind(uid); changed != changedAt.cend()) {
            replaced = *changed;
        }
        if (const auto present = at.constFind(uid); present != at.cend()) {
            replaced = ChangeStamp::later(replaced, ordered[*present].deletedAt);
        }
        put(TaskTombstone(uid, ChangeStamp::after(replaced, now)));
    }
    // Nothing suspends between reading the list and this call; a co_await added in between could
    // let two additions overwrite each other.
    co_await setTombstones(db, std::move(ordered));
}

}  // namespace DatabaseModExt
