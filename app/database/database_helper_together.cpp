// Changes in several boxes written whole or not at all (DatabaseHelper::WritesTogether), and the
// start that takes back those a stopped process left half done.
//
// Each key a group changes gets a note in the options box, written before its change:
//   "writesTogether:<n>"     [box name, key, whether the key held a value, digests of the changes]
//   "writesTogetherOld:<n>"  what the key held, when it held something
//   "writesTogetherEnded"    true, once every change has been written
// Once every change has been written, the end is noted and then the notes go, in one write each;
// a start that finds the end noted only removes the notes. A start that finds notes without it
// tells by their
// digests (the byte count and CRC-32 of a value's encoding, "-" for a removal; a key the group
// changed more than once has the digest of each of its values, spaces between) whether each
// noted key holds what it held before, one of the values the group gave it, or something else. Every key holding one
// of the first two: the process stopped in the midst of the group (the changes still to come
// were never noted), and what the group wrote is taken back. A key holding something else was
// written after the group had ended (and the disk refused its end then): only the notes go.
//
// A change the disk refuses is kept in memory (PendingWrites), and the group is not over until it
// is written: the notes stay till then. A group started on the same store meanwhile joins the one
// still open, with its notes and its end: a key both change has the digests of both, and a
// process stopped before the kept change is written has both taken back.

#include "database/database_helper.h"

#include "database/pending_writes.h"
#include "database/store_key.h"
#include "services/user_notice.h"
#include "utils/dev_log.h"

#include <quarn/binary_writer_impl.h>
#include <quarn/crc32.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

const QString kTogetherBootTag = QStringLiteral("[boot]");

std::string noteKey(int n)
{
    return std::string(DatabaseHelper::kWritesTogetherPrefix) + ":" + std::to_string(n);
}

std::string oldValueKey(int n)
{
    return std::string(DatabaseHelper::kWritesTogetherPrefix) + "Old:" + std::to_string(n);
}

// Written once every change of the group has been written, before the notes go with it.
std::string endedKey()
{
    return std::string(DatabaseHelper::kWritesTogetherPrefix) + "Ended";
}

// The byte count and checksum of the value's encoding; "-" for none (a removal), "!" for a value
// the store cannot encode (its write is refused and changes nothing).
std::string digestOf(const quarn::TypeRegistry& registry, const quarn::Value* value)
{
    if (!value) {
        return "-";
    }
    try {
        quarn::BinaryWriterImpl writer(registry);
        writer.write(*value);
        const std::string_view bytes = writer.toBytes();
        return std::to_string(bytes.size()) + ":" +
            std::to_string(quarn::Crc32::compute(reinterpret_cast<const uint8_t*>(bytes.data()), 0, bytes.size()));
    } catch (...) {
        return "!";
    }
}

// What the key holds as the program reads it: a change the disk refused and keeps counts.
std::shared_ptr<const quarn::Value> heldNow(const BoxPtr& box, const quarn::Key& key)
{
    if (auto kept = PendingWrites::kept(*box, key)) {
        return *kept;
    }
    auto stored = box->get(key);
    return stored.ok() ? stored.value() : nullptr;
}

quarn::Value togetherKeyValue(const quarn::Key& key)
{
    return key.isString() ? quarn::Value(key.asString()) : quarn::Value(key.asInt());
}

// Every note of the options box by its number, with the key it is stored under.
std::map<int, std::pair<quarn::Key, std::shared_ptr<const quarn::Value>>> notesIn(const BoxPtr& options)
{
    std::map<int, std::pair<quarn::Key, std::shared_ptr<const quarn::Value>>> out;
    const std::string prefix = std::string(DatabaseHelper::kWritesTogetherPrefix) + ":";
    for (const auto& [key, value] : DatabaseHelper::entries(options)) {
        if (!key.isString() || key.asString().rfind(prefix, 0) != 0) {
            continue;
        }
        try {
            size_t used = 0;
            const std::string number = key.asString().substr(prefix.size());
            const int n = std::stoi(number, &used);
            if (used == number.size() && n >= 0) {
                out.emplace(n, std::make_pair(key, value));
            }
        } catch (const std::exception&) {
        }
    }
    return out;
}

// Every key of the notes, theirs and those of the old values, and of notes cut short.
std::vector<quarn::Key> allNoteKeys(const BoxPtr& options)
{
    std::vector<quarn::Key> out;
    const std::string prefix(DatabaseHelper::kWritesTogetherPrefix);
    for (const auto& [key, value] : DatabaseHelper::entries(options)) {
        if (key.isString() && key.asString().rfind(prefix, 0) == 0) {
            out.push_back(key);
        }
    }
    return out;
}

}  // namespace

struct DatabaseHelper::WritesTogether::State {
    struct Note {
        int number;
        bool held;
        // The digests of every value the group gave the key so far, spaces between.
        std::string digests;
    };
    DatabaseHelper& db;
    BoxPtr options;
    // The note of each key changed so far, by box and key.
    std::map<std::pair<std::string, quarn::Key>, Note> noted;
    std::vector<quarn::Key> noteKeys;
    int outstanding = 0;
    // The WritesTogether that live with this state (more than one once a group joined an open one).
    int scopes = 0;
    bool ended = false;
    // Notes an earlier group left could not be removed (the disk refuses): none are written.
    bool unnoted = false;

    explicit State(DatabaseHelper& helper) : db(helper), options(helper.optionsBox()) {}

    // The group of the store that is still open (waiting for a kept change), if any.
    static std::weak_ptr<State>& open()
    {
        static std::weak_ptr<State> group;
        return group;
    }

    void before(const BoxPtr& box, const quarn::Key& key, const std::optional<quarn::Value>& change)
    {
        ++outstanding;
        if (unnoted) {
            return;
        }
        const std::string boxName = box->name();
        std::vector<std::pair<quarn::Key, quarn::Value>> batch;
        auto it = noted.find({boxName, key});
        if (it == noted.end()) {
            // What the disk holds, not a change kept in memory: the notes are for a start after
            // the process stopped, and a kept change is gone with it.
            const auto stored = box->get(key);
            const std::shared_ptr<const quarn::Value> old = stored.ok() ? stored.value() : nullptr;
            it = noted.emplace(std::make_pair(boxName, key), Note{int(noted.size()), old != nullptr, {}}).first;
            if (old) {
                batch.emplace_back(oldValueKey(it->second.number), *old);
                noteKeys.emplace_back(oldValueKey(it->second.number));
            }
            noteKeys.emplace_back(noteKey(it->second.number));
        }
        // A key changed once more keeps the digests of its earlier values too: a process stopped
        // before this change reaches the disk leaves one of them, and that is taken back as well.
        std::string& digests = it->second.digests;
        digests += (digests.empty() ? "" : " ") + digestOf(db.quarn(), change ? &*change : nullptr);
        quarn::ValueList note{quarn::Value(boxName), togetherKeyValue(key), quarn::Value(it->second.held),
                              quarn::Value(digests)};
        batch.emplace_back(noteKey(it->second.number), quarn::Value(std::move(note)));
        // Straight into the box: a note the disk refuses is not kept for later (it would say
        // something of a moment gone). Such a group is only as whole as the disk let it be.
        options->putAll(std::move(batch)).then([](const quarn::Status& written) {
            if (!written.ok()) {
                devLog(kMiravetTag, QStringLiteral("一起写入的修改未能先记下：") + QString::fromStdString(written.error().toString()));
            }
        });
    }

    void changeDone()
    {
        --outstanding;
        finishIfDone();
    }

    void finishIfDone()
    {
        if (!ended || outstanding > 0) {
            return;
        }
        if (open().lock().get() == this) {
            open().reset();
        }
        if (noteKeys.empty()) {
            return;
        }
        // The end first, kept when the disk refuses it and written once it takes it again. Then the
        // notes in one go; should the disk refuse that, the next group or start removes them.
        PendingWrites::put(options, endedKey(), quarn::Value(true));
        noteKeys.emplace_back(endedKey());
        options->deleteAll(std::move(noteKeys));
        noteKeys.clear();
    }
};

DatabaseHelper::WritesTogether::WritesTogether(DatabaseHelper& db)
{
    std::shared_ptr<State> state = State::open().lock();
    if (state && (&state->db != &db || state->options != db.optionsBox())) {
        // Another store's (a test's earlier run): not this one's to join.
        state.reset();
    }
    if (state) {
        // An earlier group waits for a kept change: this one joins it, and its notes stay.
        state->ended = false;
    } else {
        state = std::make_shared<State>(db);
        State::open() = state;
        // Notes an ended group could not remove are not this group's.
        if (const std::vector<quarn::Key> leftover = allNoteKeys(state->options); !leftover.empty()) {
            quarn::Future<quarn::Void> removed = state->options->deleteAll(leftover);
            state->unnoted = !removed.isReady() || !removed.result().ok();
        }
    }
    ++state->scopes;
    m_state = state;
    PendingWrites::setChangeHook(
        [state](const BoxPtr& box, const quarn::Key& key, const std::optional<quarn::Value>& change) {
            state->before(box, key, change);
        },
        [state] { state->changeDone(); });
}

DatabaseHelper::WritesTogether::~WritesTogether()
{
    PendingWrites::setChangeHook({}, {});
    m_state->ended = --m_state->scopes == 0;
    m_state->finishIfDone();
}

void DatabaseHelper::settleWritesTogether()
{
    try {
        const BoxPtr options = optionsBox();
        const auto notes = notesIn(options);
        if (notes.empty() || read(options, QString::fromStdString(endedKey()))) {
            const std::vector<quarn::Key> leftover = allNoteKeys(options);
            if (!leftover.empty()) {
                options->deleteAll(leftover);
            }
            return;
        }
        struct Noted {
            BoxPtr box;
            quarn::Key key;
            std::shared_ptr<const quarn::Value> old;
            bool isOld = false;
            bool isNew = false;
        };
        std::vector<Noted> noted;
        bool laterChanges = false;
        for (const auto& [n, entry] : notes) {
            const auto* list = entry.second ? entry.second->as<quarn::ValueList>() : nullptr;
            const auto* boxName = list && list->size() == 4 ? (*list)[0].as<std::string>() : nullptr;
            const auto* held = list && list->size() == 4 ? (*list)[2].as<bool>() : nullptr;
            const auto* digest = list && list->size() == 4 ? (*list)[3].as<std::string>() : nullptr;
            if (!boxName || !held || !digest) {
                // Not this program's: dropped, or every start would stop here.
                options->deleteAll(allNoteKeys(options));
                throw DatabaseError("a note of writes made together is unreadable");
            }
            const quarn::Value& k = (*list)[1];
            std::optional<quarn::Key> key;
            if (const auto* text = k.as<std::string>()) {
                key = quarn::Key(*text);
            } else if (const auto* number = k.as<std::int64_t>()) {
                key = quarn::Key(*number);
            }
            const BoxPtr box = m_quarn.getBoxWithoutCheckInternal(*boxName);
            if (!key || !box || !box->isOpen()) {
                throw DatabaseError("a note of writes made together names a box that is not open: " + *boxName);
            }
            Noted item{box, *key, nullptr};
            if (*held) {
                item.old = read(options, QString::fromStdString(oldValueKey(n)));
                if (!item.old) {
                    options->deleteAll(allNoteKeys(options));
                    throw DatabaseError("a note of writes made together lacks the value it replaced");
                }
            }
            const std::shared_ptr<const quarn::Value> now = heldNow(box, *key);
            const std::string nowDigest = digestOf(m_quarn, now.get());
            item.isNew = false;
            for (size_t from = 0; from <= digest->size() && !item.isNew;) {
                const size_t to = std::min(digest->find(' ', from), digest->size());
                item.isNew = digest->compare(from, to - from, nowDigest) == 0;
                from = to + 1;
            }
            item.isOld = nowDigest == digestOf(m_quarn, item.old.get());
            laterChanges = laterChanges || (!item.isNew && !item.isOld);
            noted.push_back(std::move(item));
        }
        bool restored = true;
        int takenBack = 0;
        if (!laterChanges) {
            // Stopped in their midst: what they wrote goes back.
            for (Noted& item : noted) {
                if (item.isOld) {
                    continue;
                }
                quarn::Future<quarn::Void> back = item.old ? PendingWrites::put(item.box, item.key, *item.old)
                                                           : PendingWrites::remove(item.box, item.key);
                ++takenBack;
                // The store writes at once; one that has not (or failed) leaves the notes, and the
                // next start takes back what is left.
                restored = restored && back.isReady() && back.result().ok();
            }
        }
        if (takenBack > 0) {
            devLog(kTogetherBootTag, QStringLiteral("上次一起写入的修改没写完就中断了 → 撤回已写入的 %1 处").arg(takenBack));
            UserNotice::showWhenShown(QStringLiteral(
                "上次导入或同步数据时程序中途退出，只写进了一部分；这一部分已经撤回，数据和导入或同步之前一样，可以重新导入或同步。"));
        }
        if (restored) {
            options->deleteAll(allNoteKeys(options));
        }
    } catch (const std::exception& e) {
        devLog(kTogetherBootTag, QStringLiteral("一起写入的修改未能核对：") + QString::fromStdString(e.what()));
    }
}
