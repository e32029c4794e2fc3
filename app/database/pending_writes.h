#pragma once

#include <quarn/box_impl.h>
#include <quarn/future.h>
#include <quarn/value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Every change the program makes to its boxes goes through here (DatabaseHelper::putAndWait,
// deleteAndWait and the settings that are stored without waiting). A change the disk refuses
// (full, read-only, closed to the program: the store's Io errors) is not lost with the box's
// in-memory copy, which the store puts back as it was: it is kept here, per box and key, the
// newest change of a key replacing an older one.
//
// While a change is kept the program reads it as stored (DatabaseHelper::read, entries and
// values), so a later change built on it (a tombstone added to the list, a label beside a
// session) carries it along. Kept changes are written again with back-off (2 s, doubling to
// 5 s, so that room made on the disk is used within seconds), and within a second when another
// write goes through, since space may be back. The student is told once when a change is first
// kept (DiskTrouble::changeKept) and once more when every kept change has reached the disk; in
// between the window shows that changes are waiting (the observer).
//
// A kept change lives as long as the process: the window's close asks before one is dropped,
// and the end of the program tries them once more (flush). Single-threaded, like the store.
class PendingWrites {
public:
    using BoxPtr = std::shared_ptr<quarn::BoxImpl>;
    using Entry = std::pair<quarn::Key, std::shared_ptr<const quarn::Value>>;

    PendingWrites() = delete;

    // Writes `value` under `key`, or removes the key. The future completes with the write's own
    // outcome; when that is an Io error the change has been kept (unless a newer change of the
    // key was started meanwhile, which then decides what the key holds). A change kept for the
    // key before stays kept until a newer change of it is written or kept in its place: one the
    // store refuses for what it holds (a key too long, say) leaves it kept. With `keep` false a
    // refused change is not kept: for marks whose meaning is that they were written then and
    // there (the opener's), which a later write would turn into a lie.
    static quarn::Future<quarn::Void> put(const BoxPtr& box, quarn::Key key, quarn::Value value, bool keep = true);
    static quarn::Future<quarn::Void> remove(const BoxPtr& box, quarn::Key key, bool keep = true);

    // Whether the store's error is one whose change is kept: the disk refused the write.
    static bool isKeptFailure(const quarn::QuarnError& error);

    // The kept change of the key: none when nothing is kept for it, else the kept value, a null
    // pointer when the change removes the key.
    static std::optional<std::shared_ptr<const quarn::Value>> kept(const quarn::BoxImpl& box, const quarn::Key& key);
    // Every key of the box and its value as the program sees it: the box's own, with the kept
    // changes applied, in the box's key order.
    static std::vector<Entry> entries(const BoxPtr& box);
    // The values of entries(box), in the same order.
    static std::vector<std::shared_ptr<const quarn::Value>> values(const BoxPtr& box);

    // Kept changes not yet written.
    static int count();
    // Whether a write that carries a kept change is under way.
    static bool retrying();
    // Changes not on the disk yet: those kept and those whose write again is under way.
    static int waiting();
    // The error number the disk gave for a kept change, 0 while none is kept.
    static int keptOsError();
    // Called after anything that may change count() or retrying(); one observer, none to stop.
    static void setObserver(std::function<void()> observer);
    // Writes every kept change again now.
    static void retryNow();
    // Writes every kept change again and runs the event loop until none is under way or
    // `limit` has passed; true when nothing is kept afterwards. For the program's last moment.
    static bool flush(std::chrono::milliseconds limit);
    // Connects flush(limit) to the application's last moment before its event loop ends.
    static void flushBeforeExit(std::chrono::milliseconds limit);
    // Forgets every kept change, every write under way and the retry timer, and tells nobody.
    static void reset();

    // While set, `before` is called with every change (box, key, the value or none for a
    // removal) before it goes to the box, and `done` once that change's write has ended: at
    // once when it is written or fails for a reason of its own, and for a change the disk
    // refused and that is kept, once the key's change is written later (never, when the kept
    // change is dropped). Changes that `before` makes itself are not reported. What
    // DatabaseHelper::WritesTogether journals its changes by.
    using BeforeChange =
        std::function<void(const BoxPtr& box, const quarn::Key& key, const std::optional<quarn::Value>& change)>;
    static void setChangeHook(BeforeChange before, std::function<void()> done);
    // While set, called with every change (box, key, and whether it removes the key) before it
    // goes to the box; changes it makes itself go through here as any other. What the salvage
    // learns of removals, and of the student's own values of settings start-up only defaulted, by.
    using Observer = std::function<void(const BoxPtr& box, const quarn::Key& key, bool removal)>;
    static void setChangeObserver(Observer observer);
};
