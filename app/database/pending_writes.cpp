#include "database/pending_writes.h"

#include "services/user_notice.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/disk_trouble.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kKeptFirstDelay = 2s;
constexpr std::chrono::milliseconds kKeptLongestDelay = 5s;
// After a write went through, kept changes are tried within this much: space may be back.
constexpr std::chrono::milliseconds kKeptAfterSuccess = 1s;

using KeptSlot = std::pair<const quarn::BoxImpl*, quarn::Key>;

// The reports (setChangeHook's `done`) of the changes a kept change stands for: they are given
// once the key's change is on the disk, not when the disk refused it.
using StoredReports = std::vector<std::function<void()>>;

struct KeptChange {
    std::weak_ptr<quarn::BoxImpl> box;
    // None: the change removes the key.
    std::optional<quarn::Value> value;
    int osError = 0;
    StoredReports stored;
};

// Gives the reports, emptying the list first: a report may start another write.
void giveReports(StoredReports& reports)
{
    StoredReports now;
    now.swap(reports);
    for (const std::function<void()>& report : now) {
        report();
    }
}

// The reports of the change the fallback holds, if any, added to `into`.
void takeReports(const std::shared_ptr<std::optional<KeptChange>>& fallback, StoredReports& into)
{
    if (fallback && fallback->has_value()) {
        StoredReports& from = (*fallback)->stored;
        into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        from.clear();
    }
}

// The change that stands for a key should the writes under way for it all fail for reasons the
// disk has no part in (a value the store refuses): the change kept before them, or a later one
// of them the disk refused. Shared by the writes of a key that overlap; emptied by any of them
// that is written.
using KeptFallback = std::shared_ptr<std::optional<KeptChange>>;

struct KeptUnderway {
    std::uint64_t seq = 0;
    // The write carries a change that was kept before (a retry, or a newer change of its key).
    bool carriesKept = false;
    KeptFallback fallback;
};

struct KeptWritesState {
    std::map<KeptSlot, KeptChange> kept;
    // The newest write started per key, only while it is under way.
    std::map<KeptSlot, KeptUnderway> underway;
    std::uint64_t seq = 0;
    std::unique_ptr<TimerHandle> timer;
    // When the timer fires, on the clock's time since boot.
    std::chrono::microseconds due{0};
    std::chrono::milliseconds delay = kKeptFirstDelay;
    // The student was told of kept changes and not yet that they are stored.
    bool told = false;
    std::function<void()> observer;
    PendingWrites::BeforeChange beforeChange;
    std::function<void()> changeDone;
    bool inHook = false;
    PendingWrites::Observer changeObserver;
};

KeptWritesState& keptWritesState()
{
    static KeptWritesState s;
    return s;
}

// The window's marker of kept changes follows count() and retrying().
void keptStateMoved()
{
    if (const std::function<void()>& observer = keptWritesState().observer) {
        observer();
    }
}

bool anyKeptCarried()
{
    const KeptWritesState& st = keptWritesState();
    return std::any_of(st.underway.cbegin(), st.underway.cend(),
                       [](const auto& entry) { return entry.second.carriesKept; });
}

void scheduleKeptRetry(std::chrono::milliseconds delay)
{
    KeptWritesState& st = keptWritesState();
    const std::chrono::microseconds due = Clock::elapsed() + delay;
    if (st.timer && st.timer->isActive() && st.due <= due) {
        return;
    }
    st.due = due;
    st.timer = TimerSource::instance().singleShot(delay, [] { PendingWrites::retryNow(); });
}

void tellChangeKept(int osError)
{
    KeptWritesState& st = keptWritesState();
    if (st.told) {
        return;
    }
    // Before the window is up a notice reaches the console only: the next refusal, once it is
    // up, tells the student.
    st.told = UserNotice::installed();
    UserNotice::show(DiskTrouble::changeKept(osError));
}

// Every change that was kept has reached the disk: say so, once.
void tellWhenKeptStored()
{
    KeptWritesState& st = keptWritesState();
    if (!st.told || !st.kept.empty() || anyKeptCarried()) {
        return;
    }
    st.told = false;
    st.delay = kKeptFirstDelay;
    if (st.timer) {
        st.timer->stop();
    }
    UserNotice::show(DiskTrouble::changesSaved());
}

quarn::Future<quarn::Void> writeKeeping(const PendingWrites::BoxPtr& box, quarn::Key key,
                                        std::optional<quarn::Value> change, bool keep)
{
    KeptWritesState& st = keptWritesState();
    if (st.changeObserver) {
        // A copy, so that the observer may set another one.
        const PendingWrites::Observer observer = st.changeObserver;
        observer(box, key, !change.has_value());
    }
    std::function<void()> reportDone;
    if (st.beforeChange && !st.inHook) {
        st.inHook = true;
        try {
            st.beforeChange(box, key, change);
        } catch (...) {
            st.inHook = false;
            throw;
        }
        st.inHook = false;
        reportDone = st.changeDone;
    }
    const KeptSlot slot{box.get(), key};
    // A newer change replaces the kept one, and the write that carries it now carries that one;
    // the kept one stays at hand until that write is done, should it fail for a reason of its own.
    bool carries = false;
    KeptFallback fallback;
    if (const auto it = st.underway.find(slot); it != st.underway.end()) {
        carries = it->second.carriesKept;
        fallback = it->second.fallback;
    }
    if (!fallback) {
        fallback = std::make_shared<std::optional<KeptChange>>();
    }
    if (const auto it = st.kept.find(slot); it != st.kept.end()) {
        *fallback = std::move(it->second);
        st.kept.erase(it);
        carries = true;
    }
    const std::uint64_t seq = ++st.seq;
    st.underway[slot] = KeptUnderway{seq, carries, fallback};

    // The change itself is held until the outcome: the box gives nothing back when it fails.
    auto held = std::make_shared<std::optional<quarn::Value>>(keep ? change : std::nullopt);
    quarn::Future<quarn::Void> started = change ? box->put(key, std::move(*change)) : box->deleteKey(key);
    if (carries) {
        keptStateMoved();
    }
    quarn::Future<quarn::Void> done;
    std::weak_ptr<quarn::BoxImpl> weak = box;
    started.then([slot, seq, weak, held, keep, fallback, done, reportDone](const quarn::Status& outcome) {
        KeptWritesState& st = keptWritesState();
        // This change's report, given when the write ends unless the change is kept: a kept change
        // reports once it is on the disk (a group of writes is not over while one of its changes
        // lives in memory only, and a process killed then must find the group's notes).
        struct Reporter {
            std::function<void()> report;
            ~Reporter()
            {
                if (report) {
                    report();
                }
            }
        } reporter{reportDone};
        const auto it = st.underway.find(slot);
        const bool newest = it != st.underway.end() && it->second.seq == seq;
        if (newest) {
            st.underway.erase(it);
        }
        if (outcome.ok()) {
            // The key holds this change or a later one: nothing earlier stands for it any more.
            StoredReports stored;
            takeReports(fallback, stored);
            fallback->reset();
            giveReports(stored);
            if (!st.kept.empty()) {
                scheduleKeptRetry(kKeptAfterSuccess);
            }
            tellWhenKeptStored();
            keptStateMoved();
            done.complete(outcome);
            return;
        }
        const std::shared_ptr<quarn::BoxImpl> box = weak.lock();
        const bool open = box && box->isOpen();
        const bool refusedByDisk = PendingWrites::isKeptFailure(outcome.error());
        if (keep && open && refusedByDisk) {
            const int osError = outcome.error().osError();
            StoredReports stored;
            takeReports(fallback, stored);
            if (reporter.report) {
                stored.push_back(std::move(reporter.report));
                reporter.report = nullptr;
            }
            if (!newest) {
                // A newer change of the key decides; this one stands should that one fail for a
                // reason of its own.
                *fallback = KeptChange{weak, std::move(*held), osError, std::move(stored)};
                done.complete(outcome);
                return;
            }
            fallback->reset();
            st.kept[slot] = KeptChange{weak, std::move(*held), osError, std::move(stored)};
            devLog(kMiravetTag, QStringLiteral("写入 %1 的 %2 没成功，先留在内存里稍后再写：%3")
                                    .arg(QString::fromStdString(box->name()), QString::fromStdString(slot.second.toString()),
                                         QString::fromStdString(outcome.error().toString())));
            tellChangeKept(osError);
            scheduleKeptRetry(st.delay);
        } else if (newest && open && fallback->has_value()) {
            // Refused for what it holds (a value the store cannot take), not by the disk: the
            // change kept before it still stands, is read as stored and written later.
            st.kept[slot] = std::move(**fallback);
            fallback->reset();
            devLog(kMiravetTag, QStringLiteral("写入 %1 的 %2 被拒绝，之前留在内存里的修改仍然保留：%3")
                                    .arg(QString::fromStdString(box->name()), QString::fromStdString(slot.second.toString()),
                                         QString::fromStdString(outcome.error().toString())));
            scheduleKeptRetry(st.delay);
        } else {
            // Not kept: a newer change of the key decides, or the failure is not the disk's.
            tellWhenKeptStored();
        }
        keptStateMoved();
        done.complete(outcome);
    });
    return done;
}

}  // namespace

quarn::Future<quarn::Void> PendingWrites::put(const BoxPtr& box, quarn::Key key, quarn::Value value, bool keep)
{
    return writeKeeping(box, std::move(key), std::move(value), keep);
}

quarn::Future<quarn::Void> PendingWrites::remove(const BoxPtr& box, quarn::Key key, bool keep)
{
    return writeKeeping(box, std::move(key), std::nullopt, keep);
}

bool PendingWrites::isKeptFailure(const quarn::QuarnError& error)
{
    return error.kind() == quarn::QuarnError::Kind::Io;
}

std::optional<std::shared_ptr<const quarn::Value>> PendingWrites::kept(const quarn::BoxImpl& box, const quarn::Key& key)
{
    KeptWritesState& st = keptWritesState();
    if (st.kept.empty()) {
        return std::nullopt;
    }
    const auto it = st.kept.find(KeptSlot{&box, key});
    if (it == st.kept.end() || it->second.box.lock().get() != &box) {
        return std::nullopt;
    }
    if (!it->second.value) {
        return std::shared_ptr<const quarn::Value>();
    }
    return std::make_shared<const quarn::Value>(*it->second.value);
}

std::vector<PendingWrites::Entry> PendingWrites::entries(const BoxPtr& box)
{
    std::vector<Entry> out = box->toMap();
    KeptWritesState& st = keptWritesState();
    if (st.kept.empty()) {
        return out;
    }
    std::map<quarn::Key, std::shared_ptr<const quarn::Value>> merged(out.begin(), out.end());
    for (const auto& [slot, change] : st.kept) {
        if (slot.first != box.get() || change.box.lock() != box) {
            continue;
        }
        if (change.value) {
            merged[slot.second] = std::make_shared<const quarn::Value>(*change.value);
        } else {
            merged.erase(slot.second);
        }
    }
    return std::vector<Entry>(merged.begin(), merged.end());
}

std::vector<std::shared_ptr<const quarn::Value>> PendingWrites::values(const BoxPtr& box)
{
    if (keptWritesState().kept.empty()) {
        auto stored = box->values();
        return stored.ok() ? std::move(stored.value()) : std::vector<std::shared_ptr<const quarn::Value>>();
    }
    std::vector<std::shared_ptr<const quarn::Value>> out;
    for (auto& entry : entries(box)) {
        out.push_back(std::move(entry.second));
    }
    return out;
}

int PendingWrites::count()
{
    return static_cast<int>(keptWritesState().kept.size());
}

bool PendingWrites::retrying()
{
    return anyKeptCarried();
}

int PendingWrites::waiting()
{
    const KeptWritesState& st = keptWritesState();
    return count() + static_cast<int>(std::count_if(st.underway.cbegin(), st.underway.cend(),
                                                    [](const auto& entry) { return entry.second.carriesKept; }));
}

int PendingWrites::keptOsError()
{
    const KeptWritesState& st = keptWritesState();
    return st.kept.empty() ? 0 : st.kept.begin()->second.osError;
}

void PendingWrites::setObserver(std::function<void()> observer)
{
    keptWritesState().observer = std::move(observer);
}

void PendingWrites::retryNow()
{
    KeptWritesState& st = keptWritesState();
    if (st.kept.empty()) {
        return;
    }
    // The next try, should this one fail too, waits twice as long.
    st.delay = std::min(kKeptLongestDelay, st.delay * 2);
    // Each change stays kept until its own write starts (which takes it over, as a newer change
    // of its key would): a change written early in the round then never finds nothing kept while
    // a later one is still to be tried, and so never tells the student that all are stored.
    std::vector<std::pair<BoxPtr, quarn::Key>> again;
    bool dropped = false;
    for (auto it = st.kept.begin(); it != st.kept.end();) {
        BoxPtr box = it->second.box.lock();
        if (box && box.get() == it->first.first && box->isOpen()) {
            again.push_back({std::move(box), it->first.second});
            ++it;
        } else {
            // Boxes that closed meanwhile (the program is ending) take their kept changes with
            // them: those are never reported as stored.
            it = st.kept.erase(it);
            dropped = true;
        }
    }
    if (dropped) {
        devLog(kMiravetTag, QStringLiteral("数据盒子已关闭，没写入的修改随之丢弃"));
        st.told = false;
        keptStateMoved();
    }
    for (auto& [box, key] : again) {
        // What is kept for the key when its turn comes: a newer change of it started meanwhile
        // took the kept one over, and is itself kept when the disk refused it too.
        const auto it = st.kept.find(KeptSlot{box.get(), key});
        if (it == st.kept.end()) {
            continue;
        }
        std::optional<quarn::Value> change = it->second.value;
        writeKeeping(box, std::move(key), std::move(change), true);
    }
    tellWhenKeptStored();
}

bool PendingWrites::flush(std::chrono::milliseconds limit)
{
    retryNow();
    if (QCoreApplication::instance() && anyKeptCarried()) {
        // As the task box's last writes wait: processEvents, since a nested loop refuses to run
        // once the application has been told to quit.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(limit);
        while (anyKeptCarried() && wake.isActive()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    return keptWritesState().kept.empty() && !anyKeptCarried();
}

void PendingWrites::flushBeforeExit(std::chrono::milliseconds limit)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [limit] {
        if (count() == 0) {
            return;
        }
        if (!flush(limit)) {
            devLog(kMiravetTag, QStringLiteral("退出时仍有 %1 处修改没能写入磁盘").arg(count()));
        }
    });
}

void PendingWrites::setChangeHook(BeforeChange before, std::function<void()> done)
{
    KeptWritesState& st = keptWritesState();
    st.beforeChange = std::move(before);
    st.changeDone = std::move(done);
}

void PendingWrites::setChangeObserver(Observer observer)
{
    keptWritesState().changeObserver = std::move(observer);
}

void PendingWrites::reset()
{
    KeptWritesState& st = keptWritesState();
    st.kept.clear();
    st.underway.clear();
    st.timer.reset();
    st.delay = kKeptFirstDelay;
    st.told = false;
    keptStateMoved();
}
