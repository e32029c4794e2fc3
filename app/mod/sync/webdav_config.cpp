/*
 * Keeps the account, its switches, the last outcome and the month's traffic in one static record,
 * mirrored to the options box, with the password going to the secure store. A change reaches the
 * record before the first wait, so the accessors give new values while the writes still run, and a
 * failed write leaves the record ahead of storage. load() goes the other way and fills the record
 * from storage. The coroutines share this record and can interleave at their waits, so what they
 * store is fixed before they suspend.
 */
#include "mod/sync/webdav_config.h"

// Every awaited call is made in a statement of its own: g++ 12 may destroy a temporary of the
// co_await's own full expression twice.

#include "database/database_helper.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_sync.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/locator.h"

#include <exception>
#include <utility>
#include <vector>

struct WebDavConfig::State {
    QString url;
    QString username;
    QString password;
    QString provider;
    bool enabled = false;
    bool fileSyncEnabled = false;
    QString lastSummary;
    bool lastFailed = false;
    std::optional<DateTime> lastSyncTime;
    QString fileIndexRaw = QStringLiteral("{}");
    QString fileOriginRaw = QStringLiteral("{}");
    // Asks the clock whenever a State is built, so a reset also starts in the month of that
    // moment.
    QString trafficMonth = WebDavConfig::currentMonthKey();
    std::int64_t monthUpload = 0;
    std::int64_t monthDownload = 0;
    bool loaded = false;
    // Must only grow: runs compare it for equality, and a number used twice would make an outdated
    // run look current.
    quint64 accountGeneration = 0;
};

namespace {

// The gateway registered as "db", or none (not yet registered, or its boxes not open).
DatabaseHelper* gateway()
{
    try {
        // An exception counts the same as no gateway, so callers have just one case to test: null.
        return Locator::tryFind<DatabaseHelper>(SharedTags::db);
    } catch (const std::exception&) {
        return nullptr;
    }
}

BoxPtr optionsBox()
{
    DatabaseHelper* db = gateway();
    if (!db) {
        return nullptr;
    }
    try {
        return db->optionsBox();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Latin-1 is enough because the keys are plain ASCII literals. Being literals, they also stay
// valid while a coroutine that holds only the pointer is suspended.
QString keyOf(const char* name)
{
    return QString::fromLatin1(name);
}

// One option write, awaited; false when it failed or there is no store.
QCoro::Task<bool> writeOption(const char* name, quarn::Value value)
{
    BoxPtr box = optionsBox();
    if (!box) {
        co_return false;
    }
    bool ok = true;
    // The failure has to become a bool here: writeInOrder() and the setters have no handler of
    // their own, so an exception would travel on to their callers.
    try {
        QCoro::Task<> writing = DatabaseHelper::putAndWait(box, keyOf(name), std::move(value));
        co_await std::move(writing);
    } catch (...) {
        ok = false;
    }
    co_return ok;
}

quarn::Value optionText(const QString& s)
{
    return quarn::Value(s.toStdString());
}

using OptionWrites = std::vector<std::pair<const char*, quarn::Value>>;

// Writes the options one after the other; the first that fails skips the rest.
QCoro::Task<> writeInOrder(OptionWrites writes)
{
    // The list is taken by value and lives in the coroutine's frame, so these references stay
    // valid across the wait. Each value is moved out, which is fine as it is used once.
    for (auto& [name, value] : writes) {
        QCoro::Task<bool> writing = writeOption(name, std::move(value));
        const bool ok = co_await std::move(writing);
        // For example, when the user name fails in save(), the address is already stored, the
        // provider is not tried, and the record in memory still holds all three.
        if (!ok) {
            break;
        }
    }
}

// A stored value of another type than the key holds, which ends the guarded part of load().
class WrongType : public std::exception {};

// A key that is absent and one that holds null look alike to the readers below: both give their
// default rather than WrongType.
std::shared_ptr<const quarn::Value> stored(const BoxPtr& box, const char* name)
{
    auto v = DatabaseHelper::read(box, keyOf(name));
    return v && !v->isNull() ? v : nullptr;
}

QString readText(const BoxPtr& box, const char* name, const QString& absent)
{
    const auto v = stored(box, name);
    if (!v) {
        return absent;
    }
    // A null from as() means another type is stored. That throws instead of giving the default, so
    // load() stops rather than taking the value for a missing one.
    const auto* s = v->as<std::string>();
    if (!s) {
        throw WrongType();
    }
    return QString::fromStdString(*s);
}

bool readBool(const BoxPtr& box, const char* name)
{
    const auto v = stored(box, name);
    if (!v) {
        return false;
    }
    const auto* b = v->as<bool>();
    if (!b) {
        throw WrongType();
    }
    return *b;
}

std::int64_t readInt(const BoxPtr& box, const char* name)
{
    const auto v = stored(box, name);
    if (!v) {
        return 0;
    }
    const auto* i = v->as<std::int64_t>();
    if (!i) {
        throw WrongType();
    }
    return *i;
}

} // namespace

WebDavConfig::State& WebDavConfig::state()
{
    // Built on first use and never replaced, only assigned to, so the references that the
    // coroutines keep across their waits stay valid.
    static State s;
    return s;
}

Holder<int>& WebDavConfig::revision()
{
    static Holder<int> holder(0);
    return holder;
}

void WebDavConfig::bump()
{
    // Called after the writes, so listeners hear of a change once per operation and not once per
    // option.
    revision().set(revision().value() + 1);
}

// The accessors that return a reference point into the shared record: a later save() or load()
// changes what the caller sees. Copy the value to keep it across a wait.
const QString& WebDavConfig::url() { return state().url; }
const QString& WebDavConfig::username() { return state().username; }
const QString& WebDavConfig::password() { return state().password; }
const QString& WebDavConfig::provider() { return state().provider; }
bool WebDavConfig::enabled() { return state().enabled; }
bool WebDavConfig::fileSyncEnabled() { return state().fileSyncEnabled; }
const QString& WebDavConfig::lastSummary() { return state().lastSummary; }
bool WebDavConfig::lastFailed() { return state().lastFailed; }
const std::optional<DateTime>& WebDavConfig::lastSyncTime() { return state().lastSyncTime; }
const QString& WebDavConfig::fileIndexRaw() { return state().fileIndexRaw; }
const QString& WebDavConfig::fileOriginRaw() { return state().fileOriginRaw; }
const QString& WebDavConfig::trafficMonth() { return state().trafficMonth; }
std::int64_t WebDavConfig::monthUpload() { return state().monthUpload; }
std::int64_t WebDavConfig::monthDownload() { return state().monthDownload; }
bool WebDavConfig::loaded() { return state().loaded; }
quint64 WebDavConfig::accountGeneration() { return state().accountGeneration; }

void WebDavConfig::resetForTests()
{
    // The generation keeps counting: a run of an earlier test that still ends must not take the
    // next test's account for its own.
    const quint64 generation = state().accountGeneration + 1;
    // This also sets the generation back to zero, which is why the next number was taken
    // beforehand and is put back below.
    state() = State();
    state().accountGeneration = generation;
    revision().set(0);
}

QString WebDavConfig::monthKeyOf(const DateTime& time)
{
    // The conversion decides the month at its edges: 17:00 UTC on 31 March is already 1 April at
    // UTC+8 and gives "2026-04". The zero padding keeps the keys at one width.
    const DateTime local = time.toLocal();
    return QString::number(local.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(local.month(), 2, 10, QLatin1Char('0'));
}

QString WebDavConfig::currentMonthKey()
{
    return monthKeyOf(Clock::now());
}

// Runs in two independent halves, the options and then the password, so a bad option does not keep
// the password from being read.
QCoro::Task<> WebDavConfig::load()
{
    State& s = state();
    // The guarded part: each member is set as soon as it is read, so the first value of a wrong
    // type (or a store that cannot be read) ends it with the members before it loaded and the
    // rest as they were.
    try {
        const BoxPtr box = optionsBox();
        if (!box) {
            // Thrown only to leave the guarded part: the handler below treats a missing store like
            // an unreadable value.
            throw WrongType();
        }
        s.url = readText(box, kUrlKey, QString());
        s.username = readText(box, kUsernameKey, QString());
        s.provider = readText(box, kProviderKey, QString());
        s.enabled = readBool(box, kEnabledKey);
        s.lastSummary = readText(box, kLastSummaryKey, QString());
        s.lastFailed = readBool(box, kLastFailedKey);
        const QString at = readText(box, kLastSyncAtKey, QString());
        // The empty text that stands for a missing key is kept away from the parser and means that
        // no sync was recorded.
        s.lastSyncTime = at.isEmpty() ? std::nullopt : parseIso8601(at);
        s.fileSyncEnabled = readBool(box, kFileSyncKey);
        s.fileIndexRaw = readText(box, kFileIndexKey, QStringLiteral("{}"));
        s.fileOriginRaw = readText(box, kFileOriginKey, QStringLiteral("{}"));

        const QString month = currentMonthKey();
        // The counters count only together with their month. A missing month reads as empty text,
        // matches no key, and so starts from zero too.
        if (readText(box, kTrafficMonthKey, QString()) == month) {
            s.trafficMonth = month;
            s.monthUpload = readInt(box, kTrafficUploadKey);
            s.monthDownload = readInt(box, kTrafficDownloadKey);
        } else {
            s.trafficMonth = month;
            s.monthUpload = 0;
            s.monthDownload = 0;
            // A new month: the stored counters start again from zero.
            QCoro::Task<> writing = writeInOrder({{kTrafficMonthKey, optionText(month)},
                                                  {kTrafficUploadKey, quarn::Value(std::int64_t(0))},
                                                  {kTrafficDownloadKey, quarn::Value(std::int64_t(0))}});
            // The month is written first. If that write fails, the old counters stay beside the
            // old month, and the next load() comes through here again.
            co_await std::move(writing);
        }
    } catch (...) {
    }

    QString password;
    if (DatabaseHelper* db = gateway()) {
        try {
            QCoro::Task<std::optional<std::optional<QString>>> reading = db->secureReadOrNull(keyOf(kPasswordKey));
            const std::optional<std::optional<QString>> value = co_await std::move(reading);
            // Both levels must hold a value: the outer one and the text inside it. Otherwise the
            // password stays empty.
            if (value && *value) {
                password = **value;
            }
        } catch (...) {
        }
    }
    s.password = password;
    // Set even when reading failed, so it says that loading has ended, not that storage gave
    // anything.
    s.loaded = true;
    bump();
}

QCoro::Task<> WebDavConfig::save(QString url, QString username, QString password, QString provider)
{
    State& s = state();
    // Another address or account is another folder: what the last runs saw of the old one says
    // nothing about it.
    const bool otherFolder = s.url != normalizeUrl(url) || s.username != username.trimmed();
    if (otherFolder) {
        // Before the first wait: a run of the old account that writes after this point is
        // writing about a folder no longer set up.
        ++s.accountGeneration;
    }
    // Normalized just as for the comparison above, so typing the same address without its scheme
    // or final slash is no new folder. A changed password alone is none either, and the file index
    // then stays.
    s.url = normalizeUrl(url);
    s.username = username.trimmed();
    s.password = password.trimmed();
    if (!provider.isEmpty()) {
        s.provider = provider;
    }
    // Copied before the first wait, since another call may change the record while this one is
    // suspended. This call then still writes its own values.
    const QString storedUrl = s.url;
    const QString storedUser = s.username;
    const QString storedProvider = s.provider;
    const QString storedPassword = s.password;

    QCoro::Task<> writing = writeInOrder(
        {{kUrlKey, optionText(storedUrl)}, {kUsernameKey, optionText(storedUser)}, {kProviderKey, optionText(storedProvider)}});
    co_await std::move(writing);
    if (otherFolder) {
        {
            QCoro::Task<> forgetting = WebDavSync::forgetRemembered();
            co_await std::move(forgetting);
        }
        QCoro::Task<> forgettingFiles = setFileIndexRaw(QString());
        co_await std::move(forgettingFiles);
    }
    if (DatabaseHelper* db = gateway()) {
        try {
            // An empty password is handed over as no value, not as an empty text, the same request
            // clear() makes.
            QCoro::Task<bool> secure = db->secureWriteOrFalse(
                keyOf(kPasswordKey), storedPassword.isEmpty() ? std::nullopt : std::optional<QString>(storedPassword));
            co_await std::move(secure);
        } catch (...) {
        }
    }
    bump();
}

QCoro::Task<> WebDavConfig::clear()
{
    State& s = state();
    // Unlike save(), this moves on without comparing, so a run in progress is outdated in every
    // case.
    ++s.accountGeneration;
    // Emptied before the first wait, so isConfigured() is false and buildClient() gives none while
    // the writes are still under way.
    s.url.clear();
    s.username.clear();
    s.password.clear();
    s.provider.clear();
    s.enabled = false;

    QCoro::Task<> writing = writeInOrder({{kUrlKey, optionText(QString())},
                                          {kUsernameKey, optionText(QString())},
                                          {kProviderKey, optionText(QString())},
                                          {kEnabledKey, quarn::Value(false)}});
    co_await std::move(writing);
    {
        QCoro::Task<> forgetting = WebDavSync::forgetRemembered();
        co_await std::move(forgetting);
    }
    {
        QCoro::Task<> forgettingFiles = setFileIndexRaw(QString());
        co_await std::move(forgettingFiles);
    }
    if (DatabaseHelper* db = gateway()) {
        try {
            QCoro::Task<bool> secure = db->secureWriteOrFalse(keyOf(kPasswordKey), std::nullopt);
            co_await std::move(secure);
        } catch (...) {
        }
    }
    bump();
}

QCoro::Task<> WebDavConfig::setEnabled(bool on)
{
    state().enabled = on;
    // The result is dropped on purpose of the record: the switch stays as set in memory even when
    // storing it failed.
    QCoro::Task<bool> writing = writeOption(kEnabledKey, quarn::Value(on));
    co_await std::move(writing);
    bump();
}

QCoro::Task<> WebDavConfig::setFileSyncEnabled(bool on)
{
    state().fileSyncEnabled = on;
    QCoro::Task<bool> writing = writeOption(kFileSyncKey, quarn::Value(on));
    co_await std::move(writing);
    bump();
}

// Does not compare the account generation, so leaving out the outcome of an outdated run is up to
// the caller.
QCoro::Task<> WebDavConfig::recordSync(QString summary, bool failed)
{
    State& s = state();
    const DateTime now = Clock::now().toLocal();
    s.lastSummary = summary;
    s.lastFailed = failed;
    s.lastSyncTime = now;

    // The time goes last: if storing the summary or the flag fails, the stored time does not move
    // ahead of them.
    QCoro::Task<> writing = writeInOrder({{kLastSummaryKey, optionText(summary)},
                                          {kLastFailedKey, quarn::Value(failed)},
                                          {kLastSyncAtKey, optionText(now.toIso8601String())}});
    co_await std::move(writing);
    bump();
}

// Mind the order of the arguments: download comes first, while the stored options go upload first.
// Swapped arguments would compile unnoticed.
QCoro::Task<> WebDavConfig::addTraffic(std::int64_t down, std::int64_t up)
{
    if (down == 0 && up == 0) {
        co_return;
    }
    State& s = state();
    const QString month = currentMonthKey();
    // Covers a process that runs past the end of a month: with 500 bytes up in March, a call in
    // April with 20 up drops the 500 and leaves 20.
    if (s.trafficMonth != month) {
        s.trafficMonth = month;
        s.monthUpload = 0;
        s.monthDownload = 0;
    }
    s.monthUpload += up;
    s.monthDownload += down;
    const QString storedMonth = s.trafficMonth;
    const std::int64_t storedUp = s.monthUpload;
    const std::int64_t storedDown = s.monthDownload;

    // Totals are stored rather than increments, so a write that was skipped is made good by the
    // next one that succeeds.
    QCoro::Task<> writing = writeInOrder({{kTrafficMonthKey, optionText(storedMonth)},
                                          {kTrafficUploadKey, quarn::Value(storedUp)},
                                          {kTrafficDownloadKey, quarn::Value(storedDown)}});
    co_await std::move(writing);
    bump();
}

// Leaves the revision alone; save() and clear() call this midway and raise it at their own end.
// The text is stored as given, without parsing.
QCoro::Task<> WebDavConfig::setFileIndexRaw(QString json)
{
    state().fileIndexRaw = json;
    QCoro::Task<bool> writing = writeOption(kFileIndexKey, optionText(json));
    co_await std::move(writing);
}

QCoro::Task<> WebDavConfig::setFileOriginRaw(QString json)
{
    state().fileOriginRaw = json;
    QCoro::Task<bool> writing = writeOption(kFileOriginKey, optionText(json));
    co_await std::move(writing);
}

// Normalizing a result again changes nothing, and save() relies on that when it compares new input
// with the stored address.
QString WebDavConfig::normalizeUrl(const QString& input)
{
    QString s = input.trimmed();
    if (s.size() >= 2) {
        const QChar first = s.front();
        const QChar last = s.back();
        if ((first == QLatin1Char('"') && last == QLatin1Char('"')) ||
            (first == QLatin1Char('\'') && last == QLatin1Char('\''))) {
            // Trimmed a second time for blanks inside the quotes. Only one pair is removed, and a
            // text of just two quotes ends up empty.
            s = s.mid(1, s.size() - 2).trimmed();
        }
    }
    if (s.isEmpty()) {
        return s;
    }
    const QString lower = s.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) {
        s.prepend(QStringLiteral("https://"));
    }
    if (!s.endsWith(QLatin1Char('/'))) {
        s.append(QLatin1Char('/'));
    }
    return s;
}

bool WebDavConfig::looksLikeTemplate(const QString& input)
{
    const QString s = input.trimmed();
    // One mark anywhere in the text is enough, so a subdomain of example.com counts too. The
    // search is case-sensitive.
    return s.isEmpty() || s.contains(QStringLiteral("你的")) || s.contains(QStringLiteral("客户端专用")) ||
           s.contains(QLatin1String("example.com"));
}

// Ignores enabled(): an account can be configured while sync is switched off.
bool WebDavConfig::isConfigured()
{
    const State& s = state();
    return !s.url.isEmpty() && !s.username.isEmpty() && !s.password.isEmpty();
}

std::unique_ptr<WebDavClient> WebDavConfig::buildClient()
{
    if (!isConfigured()) {
        return nullptr;
    }
    const State& s = state();
    // The client holds its own strings, so a later save() does not reach it; a new account needs a
    // new client.
    return std::make_unique<WebDavClient>(s.url, s.username, s.password);
}

QString WebDavConfig::deviceIdOfThisDevice()
{
    DatabaseHelper* db = gateway();
    if (!db) {
        return QStringLiteral("device");
    }
    try {
        return db->getDeviceId();
    } catch (...) {
        return QStringLiteral("device");
    }
}
