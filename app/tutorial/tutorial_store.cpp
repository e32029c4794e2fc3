/*
 * Answers which tutorials are seen, muted or under way, and carries changes between memory and the
 * options box. Queries of the state first pass ensureLoaded(), which turns the stored value into
 * JSON with jsonOf() and that into the state. A change edits the state and ends in persist(),
 * which announces a new revision and sends the state back through toJson() and storedOf(). The two
 * flags bypass all this: they are options of their own, read from and written to the box at each
 * call.
 */
#include "tutorial/tutorial_store.h"

#include "database/database_helper.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/value.h>

#include <QtGlobal>

namespace {

// The stored record as JSON: map keys become texts; kinds a record never holds become null,
// which the reader then leaves out.
Json jsonOf(const quarn::Value& value)
{
    using K = quarn::Value::Kind;
    // Each case asks as() for the type its kind names, which is why the pointers are dereferenced
    // without a check.
    switch (value.kind()) {
    case K::Int: return *value.as<std::int64_t>();
    case K::Double: return *value.as<double>();
    case K::Bool: return *value.as<bool>();
    case K::String: return *value.as<std::string>();
    case K::StringList: return Json(*value.as<std::vector<std::string>>());
    case K::IntList: return Json(*value.as<std::vector<std::int64_t>>());
    case K::DoubleList: return Json(*value.as<std::vector<double>>());
    case K::List: {
        Json out = Json::array();
        for (const quarn::Value& element : *value.as<quarn::ValueList>()) {
            out.push_back(jsonOf(element));
        }
        return out;
    }
    case K::Map: {
        Json out = Json::object();
        for (const auto& [key, element] : *value.as<quarn::ValueMap>()) {
            // A text key is used as it stands, another kind through toString(). Should two keys
            // give the same text, the later entry replaces the earlier.
            const auto* text = key.as<std::string>();
            out[text ? *text : key.toString()] = jsonOf(element);
        }
        return out;
    }
    default: return nullptr;
    }
}

// The record as the box keeps it, from its JSON form: {"seen": [texts], "muted": [texts],
// "progress": {id: integer}}, each list of texts as a text list and each map with text keys.
quarn::Value storedOf(const Json& json)
{
    if (json.is_string()) {
        return quarn::Value(json.get<std::string>());
    }
    if (json.is_boolean()) {
        return quarn::Value(json.get<bool>());
    }
    // Must come before is_number(), which is true for integers too: a progress of 3 would
    // otherwise be stored as the double 3.0.
    if (json.is_number_integer()) {
        return quarn::Value(json.get<std::int64_t>());
    }
    if (json.is_number()) {
        return quarn::Value(json.get<double>());
    }
    if (json.is_array()) {
        // Stays true for an empty array, so an empty "seen" or "muted" is stored as a text list
        // like a filled one, not as a general list.
        bool allTexts = true;
        for (const Json& element : json) {
            allTexts = allTexts && element.is_string();
        }
        if (allTexts) {
            return quarn::Value(json.get<std::vector<std::string>>());
        }
        quarn::ValueList list;
        for (const Json& element : json) {
            list.push_back(storedOf(element));
        }
        return quarn::Value(std::move(list));
    }
    if (json.is_object()) {
        quarn::ValueMap map;
        for (auto it = json.begin(); it != json.end(); ++it) {
            map.set(quarn::Value(it.key()), storedOf(it.value()));
        }
        return quarn::Value(std::move(map));
    }
    return quarn::Value();
}

int stepCount(const Tutorial& tutorial)
{
    return int(tutorial.steps.size());
}

}  // namespace

TutorialStore& TutorialStore::instance()
{
    static TutorialStore store;
    return store;
}

DatabaseHelper* TutorialStore::database()
{
    // Looked up at each use and not kept, so a write goes to whatever database is registered at
    // that moment.
    return Locator::tryFind<DatabaseHelper>(QStringLiteral("db"));
}

void TutorialStore::ensureLoaded()
{
    if (!m_loaded) {
        load();
    }
}

void TutorialStore::load()
{
    // Set first: a record that cannot be read is not tried again at every operation.
    m_loaded = true;
    try {
        DatabaseHelper* db = database();
        // The empty state now counts as loaded. A database registered later is written to, but not
        // read until resetForTesting() clears the mark.
        if (!db) {
            return;
        }
        const auto stored = DatabaseHelper::read(db->optionsBox(), QString::fromLatin1(kStateKey));
        if (stored && stored->kind() == quarn::Value::Kind::Map) {
            m_state = TutorialState::fromJson(jsonOf(*stored));
        }
    } catch (...) {
        m_state = TutorialState();
    }
}

void TutorialStore::resetForTesting()
{
    // Only memory is cleared: the stored record stays, and no revision is raised, so a caller with
    // views to refresh must tell them itself.
    m_state = TutorialState();
    m_loaded = false;
}

const TutorialState& TutorialStore::state()
{
    ensureLoaded();
    return m_state;
}

QList<Tutorial> TutorialStore::pending()
{
    ensureLoaded();
    QList<Tutorial> out;
    for (const Tutorial& tutorial : TutorialRegistry::all()) {
        // The two lists use different keys: seen holds seenKey() values, muted holds plain ids.
        if (!m_state.seen.contains(tutorial.seenKey()) && !m_state.muted.contains(tutorial.id)) {
            out.append(tutorial);
        }
    }
    return out;
}

QList<TutorialGroupEntry> TutorialStore::visibleGrouped()
{
    // Every tutorial is for everybody, so each group of the registry keeps all its tutorials.
    QList<TutorialGroupEntry> out;
    // grouped() returns its list by value and the loop keeps it alive, so entries can be moved out
    // without touching the registry.
    for (TutorialGroupEntry& entry : TutorialRegistry::grouped()) {
        if (!entry.tutorials.isEmpty()) {
            out.append(std::move(entry));
        }
    }
    return out;
}

bool TutorialStore::hasSeen(const Tutorial& tutorial)
{
    ensureLoaded();
    return m_state.seen.contains(tutorial.seenKey());
}

bool TutorialStore::hasSeenAny()
{
    ensureLoaded();
    for (const Tutorial& tutorial : TutorialRegistry::all()) {
        if (m_state.seen.contains(tutorial.seenKey())) {
            return true;
        }
    }
    return false;
}

int TutorialStore::lastIndex(const Tutorial& tutorial)
{
    ensureLoaded();
    // Compared as 64 bits and narrowed only once known to be below n, so a huge stored number
    // cannot wrap. With 5 steps, a stored 9 gives 4, a stored 2 gives 2 and a stored -1 gives 0.
    const std::int64_t stored = m_state.progress.value(tutorial.id, 0);
    const int n = stepCount(tutorial);
    if (n < 1 || stored < 0) {
        return 0;
    }
    return stored < n ? int(stored) : n - 1;
}

QCoro::Task<> TutorialStore::saveProgress(const Tutorial& tutorial, int index)
{
    ensureLoaded();
    const int n = stepCount(tutorial);
    // Clamped before storing as well as on reading: with 5 steps, index 7 is kept as 4 and index
    // -3 as 0. A tutorial without steps keeps 0.
    const int stored = (n < 1 || index < 0) ? 0 : qMin(index, n - 1);
    m_state.progress.insert(tutorial.id, stored);
    co_await persist();
}

QCoro::Task<> TutorialStore::markSeen(const Tutorial& tutorial)
{
    ensureLoaded();
    const QString key = tutorial.seenKey();
    // The check keeps the key in the list once, however often a tutorial is finished.
    if (!m_state.seen.contains(key)) {
        m_state.seen.append(key);
    }
    m_state.muted.removeAll(tutorial.id);
    // qMax turns the -1 of a tutorial without steps into 0.
    m_state.progress.insert(tutorial.id, qMax(0, stepCount(tutorial) - 1));
    co_await persist();
}

QCoro::Task<> TutorialStore::mute(const Tutorial& tutorial)
{
    ensureLoaded();
    // Seen mark and progress are left alone, so a muted tutorial still opens at its last step.
    if (!m_state.muted.contains(tutorial.id)) {
        m_state.muted.append(tutorial.id);
    }
    co_await persist();
}

QCoro::Task<> TutorialStore::reset(const Tutorial& tutorial)
{
    ensureLoaded();
    // All three traces go before the single persist(), so views see one change and one record is
    // written.
    m_state.seen.removeAll(tutorial.seenKey());
    m_state.muted.removeAll(tutorial.id);
    m_state.progress.remove(tutorial.id);
    co_await persist();
}

QCoro::Task<> TutorialStore::persist()
{
    // Directly connected slots run inside the emit, before the record is taken: they already read
    // the new state, and a change one of them makes is part of this record too.
    ++m_revision;
    emit revisionChanged(m_revision);
    // Taken now: a later change writes its own whole record after this one.
    quarn::Value record = storedOf(m_state.toJson());
    try {
        DatabaseHelper* db = database();
        if (!db) {
            co_return;
        }
        BoxPtr box = db->optionsBox();
        const QString key = QString::fromLatin1(kStateKey);
        // The call ends before the wait, so none of its arguments outlives the statement.
        QCoro::Task<> write = DatabaseHelper::putAndWait(std::move(box), key, std::move(record));
        co_await std::move(write);
    } catch (...) {
    }
}

bool TutorialStore::flag(const char* key)
{
    try {
        DatabaseHelper* db = database();
        if (!db) {
            return false;
        }
        const auto stored = DatabaseHelper::read(db->optionsBox(), QString::fromLatin1(key));
        // Absent option and a value that yields no bool both end as a null pointer here, and so as
        // false.
        const bool* value = stored ? stored->as<bool>() : nullptr;
        return value && *value;
    } catch (...) {
        return false;
    }
}

QCoro::Task<> TutorialStore::setFlag(const char* key)
{
    try {
        DatabaseHelper* db = database();
        if (!db) {
            co_return;
        }
        BoxPtr box = db->optionsBox();
        // The key is turned into an owned text before the wait. Unlike persist(), this raises no
        // revision, so views bound to it are not told about a flag.
        const QString name = QString::fromLatin1(key);
        quarn::Value yes(true);
        QCoro::Task<> write = DatabaseHelper::putAndWait(std::move(box), name, std::move(yes));
        co_await std::move(write);
    } catch (...) {
    }
}

bool TutorialStore::hasOpenedCenter()
{
    return flag(kCenterOpenedKey);
}

bool TutorialStore::hasPromptedIntro()
{
    return flag(kIntroPromptedKey);
}

QCoro::Task<> TutorialStore::markCenterOpened()
{
    co_await setFlag(kCenterOpenedKey);
}

QCoro::Task<> TutorialStore::markIntroPrompted()
{
    co_await setFlag(kIntroPromptedKey);
}
