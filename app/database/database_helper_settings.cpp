/*
 * Reads and writes the options box one key at a time, and keeps the student record in its own box
 * with the user name and password in the secure store. A getter that finds no value stores its
 * default and reads the box again; a value of the wrong type or range leads to a single notice per
 * key and the default, while the stored value stays. Simple settings go through boolOption or
 * intOption, and getOption gathers seven of them into one object. getScholar merges the box record
 * with the secure store and may raise m_scholarBoxNeedsCompaction, which a later successful
 * setScholar acts on.
 */
#include "database/database_helper.h"

#include "database/adapters/stored_record.h"
#include "database/adapters/stored_values.h"
#include "database/bounded_wait.h"
#include "database/pending_writes.h"
#include "database/store_key.h"
#include "services/user_notice.h"
#include "utils/dev_log.h"

#include <QHash>
#include <QUuid>

// The settings of the options box and the student record with its credentials in the secure store.
// The sync secrets, which touch the AI and WebDAV settings, are defined beside those settings, in
// mod/sync/database_sync_secrets.cpp.

namespace {

// Call this after ok() has returned false. A result that carries an exception passes it on
// unchanged, so the caller sees the original type; one without an exception is taken as a wait
// that ran out and becomes a SecureStoreError whose text begins with what.
template <class T>
[[noreturn]] void rethrowFailure(const Bounded<T>& r, const QString& what)
{
    if (r.exception) {
        std::rethrow_exception(r.exception);
    }
    throw SecureStoreError((what + QStringLiteral(": no answer in time")).toStdString());
}

}  // namespace

// ---- settings ----------------------------------------------------------------------------------

std::shared_ptr<const quarn::Value> DatabaseHelper::readOrStoreDefault(const char* k, quarn::Value def)
{
    const QString name = QString::fromLatin1(k);
    // Any stored value is returned, whatever its type; checking the type is left to the caller.
    if (auto v = read(optionsBox(), name)) {
        return v;
    }
    // Visible at once; the file write completes on its own.
    storeDefault(optionsBox(), name, std::move(def));
    // def has been moved into the box by now, so the value is read back from there. Callers still
    // check the pointer for null.
    return read(optionsBox(), name);
}

namespace {

// What the student calls a setting, for the sentence that tells them this build does not know
// its stored value.
QString settingLabel(const QString& key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("gpaStrategy"), QStringLiteral("GPA 计算方式")},
        {QStringLiteral("brightnessMode"), QStringLiteral("外观（浅色/深色）")},
        {QStringLiteral("pushOnGradeChange"), QStringLiteral("成绩变动提醒")},
        {QStringLiteral("pushOnDdlReminder"), QStringLiteral("待办提醒")},
        {QStringLiteral("hideHomeGpa"), QStringLiteral("首页隐藏 GPA")},
        {QStringLiteral("asyncRefresh"), QStringLiteral("刷新时逐项显示")},
        {QStringLiteral("reminderLeadMinutes"), QStringLiteral("提前提醒的分钟数")},
        {QStringLiteral("focusWorkMinutes"), QStringLiteral("专注时长")},
        {QStringLiteral("focusRestMinutes"), QStringLiteral("休息时长")},
        {QStringLiteral("focusRestNotify"), QStringLiteral("休息开始时提醒")},
    };
    // A key without a label is shown under its own name, so a new setting works without an entry
    // here but puts the raw key into the student's notice.
    return labels.value(key, key);
}

}  // namespace

// Getters run again and again, so the key is remembered and a second call for it returns before
// the log line and the notice. The same set answers hasUnknownValue.
void DatabaseHelper::noteUnknownSetting(const char* k, const std::string& why)
{
    const QString key = QString::fromLatin1(k);
    if (m_unknownSettings.contains(key)) {
        return;
    }
    m_unknownSettings.insert(key);
    devLog(QStringLiteral("[boot]"), QStringLiteral("设置 %1 存的值这个版本不认识（%2）→ 按默认值用，原值不动")
                                         .arg(key, QString::fromStdString(why)));
    UserNotice::showWhenShown(
        QStringLiteral("设置里的「%1」是更新版本的 Miravet 存下的，这个版本不认识，暂按默认值显示；原来的设置原样保留，没有改动。")
            .arg(settingLabel(key)));
}

// Turns true once a getter has read the value and rejected it. Before that first read it is false
// even if the box holds something this build cannot use.
bool DatabaseHelper::hasUnknownValue(const QString& key) const
{
    return m_unknownSettings.contains(key);
}

// def serves twice: it is stored when the key is missing, and it is returned without being stored
// when the key holds another type. With def true and a stored string, the caller gets true and the
// string stays in the box.
bool DatabaseHelper::boolOption(const char* k, bool def)
{
    const auto v = readOrStoreDefault(k, quarn::Value(def));
    const auto* b = v ? v->as<bool>() : nullptr;
    if (!b) {
        noteUnknownSetting(k, "holds " + (v ? v->typeName() : std::string("nothing")) + ", not a bool");
        return def;
    }
    return *b;
}

// Checks the type but not the range. Getters for enums must still test the number they get, as
// getGpaStrategy and getBrightnessMode do.
int64_t DatabaseHelper::intOption(const char* k, int64_t def)
{
    const auto v = readOrStoreDefault(k, quarn::Value(def));
    const auto* i = v ? v->as<int64_t>() : nullptr;
    if (!i) {
        noteUnknownSetting(k, "holds " + (v ? v->typeName() : std::string("nothing")) + ", not an int");
        return def;
    }
    return *i;
}

// Two checks follow each other: intOption turns a value that is not an integer into index 0, and
// the conversion below rejects an integer that names no strategy.
GpaStrategy DatabaseHelper::getGpaStrategy()
{
    const int64_t index = intOption("gpaStrategy", 0);
    const auto s = gpaStrategyFromIndex(index);
    if (!s) {
        // A choice a newer build added: the GPA is shown by the default one, and the stored
        // choice stays for that build.
        noteUnknownSetting("gpaStrategy", "the index " + std::to_string(index) + " is outside GpaStrategy");
        return GpaStrategy::best;
    }
    return *s;
}

// The enumerator's number is what gets stored, so renumbering GpaStrategy would change the meaning
// of choices already saved.
QCoro::Task<> DatabaseHelper::setGpaStrategy(GpaStrategy strategy)
{
    co_await putAndWait(optionsBox(), QStringLiteral("gpaStrategy"), quarn::Value(int64_t(strategy)));
}

bool DatabaseHelper::getPushOnGradeChange()
{
    return boolOption("pushOnGradeChange", true);
}

QCoro::Task<> DatabaseHelper::setPushOnGradeChange(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("pushOnGradeChange"), quarn::Value(on));
}

bool DatabaseHelper::getPushOnDdlReminder()
{
    return boolOption("pushOnDdlReminder", true);
}

BrightnessMode DatabaseHelper::getBrightnessMode()
{
    const int64_t index = intOption("brightnessMode", 0);
    const auto m = brightnessModeFromIndex(index);
    if (!m) {
        noteUnknownSetting("brightnessMode", "the index " + std::to_string(index) + " is outside BrightnessMode");
        return BrightnessMode::system;
    }
    return *m;
}

QCoro::Task<> DatabaseHelper::setBrightnessMode(BrightnessMode mode)
{
    co_await putAndWait(optionsBox(), QStringLiteral("brightnessMode"), quarn::Value(int64_t(mode)));
}

// Unlike the simple settings this one does not fall back to its default: a value that cannot be
// read as a list throws DatabaseError. An empty list in its place could be saved over the stored
// mappings by a later set.
QList<CourseIdMap> DatabaseHelper::getCourseIdMappingList()
{
    const auto v = readOrStoreDefault("courseIdMappingList", quarn::Value(quarn::ValueList{}));
    auto rows = v ? storedvalues::courseIdMapListFrom(*v) : std::nullopt;
    if (!rows) {
        throw DatabaseError("courseIdMappingList holds " + (v ? v->typeName() : std::string("nothing")) +
                            ", not a list");
    }
    return *rows;
}

QCoro::Task<> DatabaseHelper::setCourseIdMappingList(QList<CourseIdMap> rows)
{
    co_await putAndWait(optionsBox(), QStringLiteral("courseIdMappingList"), storedvalues::courseIdMapList(rows));
}

bool DatabaseHelper::getHideHomeGpa()
{
    return boolOption("hideHomeGpa", false);
}

QCoro::Task<> DatabaseHelper::setHideHomeGpa(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("hideHomeGpa"), quarn::Value(on));
}

bool DatabaseHelper::getAsyncRefresh()
{
    return boolOption("asyncRefresh", false);
}

QCoro::Task<> DatabaseHelper::setAsyncRefresh(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("asyncRefresh"), quarn::Value(on));
}

int DatabaseHelper::getReminderLeadMinutes()
{
    return int(intOption("reminderLeadMinutes", 30));
}

// Returns without a task to await, so the caller learns neither when the write ends nor whether it
// failed. The cast to int64_t matches the type intOption asks for when reading.
void DatabaseHelper::setReminderLeadMinutes(int minutes)
{
    putSoon(optionsBox(), QStringLiteral("reminderLeadMinutes"), quarn::Value(int64_t(minutes)));
}

int DatabaseHelper::getFocusWorkMinutes()
{
    return int(intOption("focusWorkMinutes", 60));
}

void DatabaseHelper::setFocusWorkMinutes(int minutes)
{
    putSoon(optionsBox(), QStringLiteral("focusWorkMinutes"), quarn::Value(int64_t(minutes)));
}

int DatabaseHelper::getFocusRestMinutes()
{
    return int(intOption("focusRestMinutes", 15));
}

void DatabaseHelper::setFocusRestMinutes(int minutes)
{
    putSoon(optionsBox(), QStringLiteral("focusRestMinutes"), quarn::Value(int64_t(minutes)));
}

bool DatabaseHelper::getFocusRestNotify()
{
    return boolOption("focusRestNotify", true);
}

void DatabaseHelper::setFocusRestNotify(bool on)
{
    putSoon(optionsBox(), QStringLiteral("focusRestNotify"), quarn::Value(on));
}

// Does not use readOrStoreDefault, so a UUID is made only when needed. A missing value, one that
// is not a string and an empty string all lead to a new id of 36 characters, hyphens included.
QString DatabaseHelper::getDeviceId()
{
    const auto v = read(optionsBox(), QStringLiteral("deviceId"));
    if (v) {
        if (const auto* s = v->as<std::string>(); s && !s->empty()) {
            return QString::fromStdString(*s);
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // While the options box's copy waits, the copy's id is this device's own.
    storeDefault(optionsBox(), QStringLiteral("deviceId"), quarn::Value(id.toStdString()));
    return id;
}

// Reading has side effects: each missing setting is stored with its default on the way. A mapping
// list that cannot be read makes the whole call throw, because getCourseIdMappingList does.
std::unique_ptr<Option> DatabaseHelper::getOption()
{
    const GpaStrategy gpaStrategy = getGpaStrategy();
    const bool pushOnGradeChange = getPushOnGradeChange();
    const bool pushOnDdlReminder = getPushOnDdlReminder();
    const BrightnessMode brightnessMode = getBrightnessMode();
    QList<CourseIdMap> rows = getCourseIdMappingList();
    const bool hideHomeGpa = getHideHomeGpa();
    const bool asyncRefresh = getAsyncRefresh();
    return std::make_unique<Option>(gpaStrategy, pushOnGradeChange, pushOnDdlReminder, brightnessMode, std::move(rows),
                                    hideHomeGpa, asyncRefresh);
}

// ---- the student record ------------------------------------------------------------------------

QCoro::Task<Scholar> DatabaseHelper::getScholar()
{
    // With no record in the box this default-made Scholar is filled from the secure store alone;
    // it is not an error.
    Scholar scholar;
    if (const auto v = read(scholarBox(), QStringLiteral("user"))) {
        const Scholar* stored = storedAs<Scholar>(*v);
        if (!stored) {
            throw DatabaseError("user holds " + v->typeName() + ", not the student record");
        }
        scholar = *stored;
    }
    // Records of earlier releases kept the credentials in their JSON. They move to the secure
    // store, and the next save compacts the box so that the clear-text copy leaves the file.
    const std::optional<QString> legacyUser = scholar.username;
    // Both old values are copied before the secure store's answers overwrite the fields, since the
    // branches below still need them.
    const std::optional<QString> legacyPassword = scholar.password;
    if (legacyUser || legacyPassword) {
        m_scholarBoxNeedsCompaction = true;
    }

    // Both reads are requested before either is awaited, so the second need not wait for the first
    // to finish.
    auto userRead = secureReadOrNull(QStringLiteral("username"));
    auto passwordRead = secureReadOrNull(QStringLiteral("password"));
    const auto user = co_await std::move(userRead);
    const auto password = co_await std::move(passwordRead);

    // Two levels of optional: an empty outer one means the store gave no answer, an empty inner
    // one means it answered that it holds nothing. Without an answer nothing is written and the
    // record keeps its legacy value, because the store may hold a newer one.
    if (user && *user) {
        scholar.username = **user;
    } else if (user && legacyUser && !legacyUser->isEmpty()) {
        // The secure store answered that it holds nothing: the legacy value moves there.
        co_await secureWriteOrFalse(QStringLiteral("username"), *legacyUser);
    }
    if (password && *password) {
        scholar.password = **password;
    } else if (password && legacyPassword && !legacyPassword->isEmpty()) {
        // The result is not checked. The box record is not rewritten here, so after a failed move
        // the legacy password is still there for the next call to try again.
        co_await secureWriteOrFalse(QStringLiteral("password"), *legacyPassword);
    }

    // The returned record points back to this helper, which must outlive any use of that pointer.
    scholar.db = this;
    co_return scholar;
}

// Starts all three writes, awaits all three, and only then looks at the results, so one failure
// does not leave another write unawaited. If several fail, the first in the order box, user name,
// password is the one thrown. The others may have succeeded, so a throw does not mean that nothing
// was saved.
QCoro::Task<> DatabaseHelper::setScholar(Scholar scholar)
{
    // The pointer belongs to the running program and is cleared before the record is turned into a
    // stored value. scholar is a copy, so the caller's own record keeps its pointer.
    scholar.db = nullptr;
    auto boxWrite = waitAtMost(PendingWrites::put(scholarBox(), "user", storedValue(scholar)), std::nullopt);
    // The save waits for the secure store however long it takes: a locked keyring asks the person
    // first, and a save given up early would forget a sign-in that the prompt was about to allow.
    auto userWrite = secureOp(QStringLiteral("username"), scholar.username, SecureWait::forAnswer);
    auto passwordWrite = secureOp(QStringLiteral("password"), scholar.password, SecureWait::forAnswer);
    const auto box = co_await std::move(boxWrite);
    const auto user = co_await std::move(userWrite);
    const auto password = co_await std::move(passwordWrite);
    if (!box.ok()) {
        throwWriteFailure(box.exception, box.error, "saving the student record");
    }
    if (!user.ok()) {
        rethrowFailure(user, QStringLiteral("saving the user name"));
    }
    if (!password.ok()) {
        rethrowFailure(password, QStringLiteral("saving the password"));
    }
    // Reached when the box and both credentials have been saved, so the old clear-text copy is not
    // dropped before the secure store has its own. A failed compaction does not fail the save; the
    // flag stays set and the next save tries again.
    if (m_scholarBoxNeedsCompaction) {
        auto compacted = co_await waitAtMost(scholarBox()->compact(), std::nullopt);
        if (compacted.ok()) {
            m_scholarBoxNeedsCompaction = false;
        }
    }
}

// Follows the same start, await, then check order as setScholar, so a failed box delete does not
// keep the credentials from being deleted. The secure store gets a time limit here, and running
// past it is thrown as no answer in time.
QCoro::Task<> DatabaseHelper::removeScholar()
{
    auto boxDelete = waitAtMost(PendingWrites::remove(scholarBox(), "user"), std::nullopt);
    auto userDelete = waitAtMost(secureStorage().remove(QStringLiteral("username")), m_limits.secureStore);
    auto passwordDelete = waitAtMost(secureStorage().remove(QStringLiteral("password")), m_limits.secureStore);
    const auto box = co_await std::move(boxDelete);
    const auto user = co_await std::move(userDelete);
    const auto password = co_await std::move(passwordDelete);
    if (!box.ok()) {
        throwWriteFailure(box.exception, box.error, "removing the student record");
    }
    if (!user.ok()) {
        rethrowFailure(user, QStringLiteral("removing the user name"));
    }
    if (!password.ok()) {
        rethrowFailure(password, QStringLiteral("removing the password"));
    }
}
