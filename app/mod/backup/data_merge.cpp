#include "mod/backup/data_merge.h"

#include "mod/backup/data_bundle.h"
#include "mod/course_mount_item_keys.h"
#include "mod/course_mount_tombstone.h"
#include "model/task_json.h"
#include "model/task_tombstone.h"
#include "model/task_uid.h"
#include "model/task_type.h"
#include "utils/change_stamp.h"
#include "utils/iso_text.h"
#include "utils/json.h"
#include "utils/json_text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

QString MergeResult::summary() const
{
    return QStringLiteral("新增 %1 条，更新 %2 条，删除 %3 条，保留 %4 条").arg(added).arg(updated).arg(deleted).arg(kept);
}

DateTime DataMerge::changeTime(const Task& task)
{
    if (task.updatedAt) {
        return *task.updatedAt;
    }
    if (task.createdAt) {
        return *task.createdAt;
    }
    return task.endTime;
}

namespace {

// A list keyed by uid: a later entry with a known uid takes the earlier one's place.
template <class T>
class UidList {
public:
    int indexOf(const QString& uid) const { return m_index.value(uid, -1); }
    void put(const QString& uid, T value)
    {
        const int at = indexOf(uid);
        if (at >= 0) {
            m_items[at] = std::move(value);
        } else {
            m_index.insert(uid, static_cast<int>(m_items.size()));
            m_items.push_back(std::move(value));
        }
    }
    T& operator[](int i) { return m_items[i]; }
    std::vector<T>& items() { return m_items; }

private:
    QHash<QString, int> m_index;
    std::vector<T> m_items;
};

// What decides between two different versions of a task with the same change time: its JSON
// without the attachments' paths (where each device keeps its files). Two devices that edit one
// version while both their clocks are behind its stamp give their edits the same stamp
// (ChangeStamp); every device then keeps the same one of the two.
Json tieJson(Json json)
{
    const auto dropPaths = [](Json& item) {
        if (auto it = item.find("attachments"); it != item.end() && it->is_array()) {
            for (Json& attachment : *it) {
                if (attachment.is_object()) {
                    attachment.erase("path");
                }
            }
        }
    };
    dropPaths(json);
    // The series recorded of an earlier build's occurrence is a fact about its uid that one
    // computer may have found before another, not a change (the merge keeps it from either).
    json.erase("series");
    if (auto it = json.find("subtasks"); it != json.end() && it->is_array()) {
        for (Json& step : *it) {
            dropPaths(step);
        }
    }
    return json;
}

// Whether the tie key of x (a tie JSON) is greater than that of y: the greater text. Most ties
// are one version on both sides (a bundle carries what is here already), and those the trees
// tell alike without writing either out. Both trees come from TaskJson, which writes every
// number of a field as the same kind, so equal trees are equal texts.
bool tieKeyGreater(const Json& x, const Json& y)
{
    return x != y && x.dump() > y.dump();
}

// Whether two versions of a repeating activity are one version that the rolls of two computers
// brought to different occurrences (or, in two zones, each to its own wall time): they are
// alike but for what a roll moves, the times of the occurrence and of its steps, its status and
// its ticks (a new occurrence's steps are open). A roll is no change: each computer judges by its
// own clock when an occurrence is over.
bool onlyRolledApart(const Task& a, const Task& b)
{
    const bool activities = a.type == TaskType::fixed && b.type == TaskType::fixed
                            && a.repeatType != TaskRepeatType::norepeat && b.repeatType != TaskRepeatType::norepeat;
    // The copies two computers' rolls left of one occurrence under one uid (the roll gives its
    // copy the uid of a peer's early one) are alike in the same way.
    const bool copies = a.type == TaskType::fixedlegacy && b.type == TaskType::fixedlegacy && a.fromUid && a.fromUid == b.fromUid;
    // A roll always moves the occurrence or the wall time it means (across a daylight-saving gap
    // the time stays and the meant wall time differs): two versions alike in both differ by an
    // edit (a tick, a completion), which the tie decides alike everywhere.
    if ((!activities && !copies)
        || (a.startTime == b.startTime && a.endTime == b.endTime && a.repeatWall == b.repeatWall)) {
        return false;
    }
    const auto withoutRoll = [](const Task& t) {
        Json json = TaskJson::taskToJson(t);
        for (const char* key : {"startTime", "endTime", "reminderTime", "status", "repeatWall"}) {
            json.erase(key);
        }
        if (auto it = json.find("subtasks"); it != json.end() && it->is_array()) {
            for (Json& step : *it) {
                for (const char* key : {"startTime", "endTime", "done"}) {
                    step.erase(key);
                }
            }
        }
        return json;
    };
    // Equal trees are equal tie keys (see tieKeyGreater).
    return tieJson(withoutRoll(a)) == tieJson(withoutRoll(b));
}

// Whether the incoming version wins over the present one: a later change time, or the same one
// and the greater tie key. Of one version rolled to different occurrences, the one here stays.
bool wins(const Task& incoming, const DateTime& changed, const Task& present)
{
    const DateTime presentChanged = DataMerge::changeTime(present);
    if (changed > presentChanged) {
        return true;
    }
    return changed.isAtSameMomentAs(presentChanged) && !onlyRolledApart(incoming, present)
        && tieKeyGreater(tieJson(TaskJson::taskToJson(incoming)), tieJson(TaskJson::taskToJson(present)));
}

// Two versions of a task changed apart: the later one wins, but the tick and the repeat rule
// each carry a stamp of their own (Task::doneChangedAt, repeatChangedAt). When the other version
// changed one of them after the winner's last change of it, the winner's computer had not seen
// that change yet (one that had would carry its stamp or a later one): the winner takes it, so a
// tick on one computer and a new rule on the other both stay. The result is stamped just after
// the winner, alike on every computer, so it wins over either version wherever it goes. Whether
// anything was taken.
bool takeUnseenParts(Task& winner, const Task& other, QList<Task>* otherDays = nullptr)
{
    bool took = false;
    // A tick belongs to the occurrence it was made on: when the winner has rolled on to another
    // day since, the tick is not its own.
    const bool sameOccurrence = winner.occurrenceDate() == other.occurrenceDate();
    if (winner.repeatChangedAt && other.repeatChangedAt && *winner.repeatChangedAt < *other.repeatChangedAt
        && !winner.sameRepeatRule(other)) {
        winner.takeRepeatRule(other);
        took = true;
    }
    if (sameOccurrence && winner.doneChangedAt && other.doneChangedAt && *winner.doneChangedAt < *other.doneChangedAt
        && (winner.status == TaskStatus::completed) != (other.status == TaskStatus::completed)) {
        winner.status = other.status;
        winner.doneChangedAt = other.doneChangedAt;
        took = true;
    } else if (!sameOccurrence && otherDays && winner.doneChangedAt && other.doneChangedAt
               && *winner.doneChangedAt < *other.doneChangedAt) {
        // Ticked (or taken back) on the day the winner's computer has rolled past: the tick goes
        // to that day's past copy, once the pass has every copy.
        otherDays->append(other);
    }
    if (took) {
        const DateTime changed = DataMerge::changeTime(winner);
        winner.updatedAt = ChangeStamp::after(changed, changed);
    }
    return took;
}

// Whether two texts of a task's JSON leaves are alike to the millisecond: the same, or the same
// date-time (as TaskJson writes them) but below the millisecond. Stores of earlier builds kept
// whole milliseconds, bundles carry microseconds.
bool sameToTheMillisecond(const std::string& a, const std::string& b)
{
    if (a == b) {
        return true;
    }
    // Only texts of the shape "yyyy-MM-ddTHH:mm:ss.zzzuuu" with no zone, a Z or an offset.
    const auto wholeMilliseconds = [](const std::string& text) -> std::optional<std::string> {
        if (text.size() != 26 && text.size() != 27 && text.size() != 32) {
            return std::nullopt;
        }
        static const QRegularExpression micro(QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3})[0-9]{3}(Z|[+-][0-9]{2}:[0-9]{2})?$"));
        const QRegularExpressionMatch m = micro.match(toQString(text));
        if (!m.hasMatch()) {
            return std::nullopt;
        }
        return toStdString(m.captured(1) + m.captured(2));
    };
    const std::optional<std::string> x = wholeMilliseconds(a);
    const std::optional<std::string> y = wholeMilliseconds(b);
    return (x ? *x : a) == (y ? *y : b);
}

bool seenText(const QString& a, const QString& b)
{
    // Equal texts are equal in UTF-8; others are compared as the JSON holds them.
    return a == b || sameToTheMillisecond(toStdString(a), toStdString(b));
}

bool seenTextList(const QStringList& a, const QStringList& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), seenText);
}

// A time as TaskJson writes it: wall-clock (or UTC) text, or a stamp with its offset.
bool seenTime(const DateTime& a, const DateTime& b)
{
    return a == b || sameToTheMillisecond(isoTextUtf8(a), isoTextUtf8(b));
}

bool seenStamp(const DateTime& a, const DateTime& b)
{
    return a == b || sameToTheMillisecond(isoTextWithOffsetUtf8(a), isoTextWithOffsetUtf8(b));
}

template <class T, class Same>
bool seenOptional(const std::optional<T>& a, const std::optional<T>& b, Same same)
{
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// Attachments by name and size (their path is where each device keeps the file); TaskJson
// writes no empty reference.
bool seenAttachments(const TaskAttachmentList& a, const TaskAttachmentList& b)
{
    auto x = a.cbegin();
    auto y = b.cbegin();
    for (;;) {
        while (x != a.cend() && !*x) {
            ++x;
        }
        while (y != b.cend() && !*y) {
            ++y;
        }
        if (x == a.cend() || y == b.cend()) {
            return x == a.cend() && y == b.cend();
        }
        if ((*x)->size != (*y)->size || !seenText((*x)->name, (*y)->name)) {
            return false;
        }
        ++x;
        ++y;
    }
}

bool seenStep(const SubTask& a, const SubTask& b)
{
    return a.done == b.done && a.priority == b.priority && a.reminderMinutes == b.reminderMinutes
           && seenText(a.uid, b.uid) && seenText(a.title, b.title) && seenText(a.description, b.description)
           && seenText(a.location, b.location) && seenOptional(a.startTime, b.startTime, seenTime)
           && seenOptional(a.endTime, b.endTime, seenTime) && seenTextList(a.tags, b.tags)
           && seenAttachments(a.attachments, b.attachments);
}

bool seenComment(const TaskComment& a, const TaskComment& b)
{
    return seenText(a.content, b.content) && seenTime(a.time, b.time);
}

}  // namespace

// The two versions' JSON (TaskJson) alike but for updatedAt, the series (tieJson), the
// attachments' paths and the digits below the millisecond of every date-time text: compared
// member by member, the cheap ones first, without writing either out.
bool DataMerge::seenAlike(const Task& a, const Task& b)
{
    const auto seconds = [](std::chrono::microseconds d) {
        return std::chrono::duration_cast<std::chrono::seconds>(d).count();
    };
    return a.status == b.status && a.type == b.type && a.repeatType == b.repeatType && a.priority == b.priority
           && a.repeatPeriod == b.repeatPeriod && a.reminderEnabled == b.reminderEnabled && a.starred == b.starred
           && seconds(a.timeSpent) == seconds(b.timeSpent) && a.subtasks.size() == b.subtasks.size()
           && a.comments.size() == b.comments.size() && a.tags.size() == b.tags.size()
           && a.fromUid.has_value() == b.fromUid.has_value() && a.repeatWall.has_value() == b.repeatWall.has_value()
           && seenText(a.uid, b.uid) && seenText(a.summary, b.summary) && seenText(a.description, b.description)
           && seenText(a.location, b.location) && seenTime(a.endTime, b.endTime)
           && seenTime(a.startTime, b.startTime) && seenTime(a.repeatEndsTime, b.repeatEndsTime)
           && seenOptional(a.fromUid, b.fromUid, seenText)
           && std::equal(a.subtasks.cbegin(), a.subtasks.cend(), b.subtasks.cbegin(), seenStep)
           && seenOptional(a.reminderTime, b.reminderTime, seenTime) && seenAttachments(a.attachments, b.attachments)
           && std::equal(a.comments.cbegin(), a.comments.cend(), b.comments.cbegin(), seenComment)
           && seenTextList(a.tags, b.tags) && seenOptional(a.createdAt, b.createdAt, seenStamp)
           && seenOptional(a.repeatWall, b.repeatWall,
                           [](const RepeatWallClock& x, const RepeatWallClock& y) { return seenText(x.toText(), y.toText()); })
           && seenOptional(a.doneChangedAt, b.doneChangedAt, seenStamp)
           && seenOptional(a.repeatChangedAt, b.repeatChangedAt, seenStamp);
}

namespace {

// A task edited after it was made (an updatedAt, and no createdAt or another instant).
bool wasEdited(const Task& task)
{
    return task.updatedAt && (!task.createdAt || !task.updatedAt->isAtSameMomentAs(*task.createdAt));
}

// Which of two occurrences of one repeat on one day stays: a ticked one before an open one
// (the tick is the student's), then the one made first (an activity's keeps the past copies its
// roll left), then the one changed later, then the smaller uid, so every computer keeps the same
// one whatever order the two came in.
bool keepsTheDay(const Task& a, const Task& b)
{
    const bool aDone = a.status == TaskStatus::completed;
    if (aDone != (b.status == TaskStatus::completed)) {
        return aDone;
    }
    const DateTime aMade = a.createdAt ? *a.createdAt : DataMerge::changeTime(a);
    const DateTime bMade = b.createdAt ? *b.createdAt : DataMerge::changeTime(b);
    if (!aMade.isAtSameMomentAs(bMade)) {
        return aMade < bMade;
    }
    const DateTime aChanged = DataMerge::changeTime(a);
    const DateTime bChanged = DataMerge::changeTime(b);
    if (!aChanged.isAtSameMomentAs(bChanged)) {
        return aChanged > bChanged;
    }
    return a.uid < b.uid;
}

// Which of two past copies of one occurrence (each computer's roll left its own) stays: a ticked
// one before an open one (the tick is the student's), then the one changed later, then the
// smaller uid, so every computer keeps the same one whatever order the two came in.
bool keepsTheCopy(const Task& a, const Task& b)
{
    const bool aDone = a.status == TaskStatus::completed;
    if (aDone != (b.status == TaskStatus::completed)) {
        return aDone;
    }
    const DateTime aChanged = DataMerge::changeTime(a);
    const DateTime bChanged = DataMerge::changeTime(b);
    if (!aChanged.isAtSameMomentAs(bChanged)) {
        return aChanged > bChanged;
    }
    return a.uid < b.uid;
}

// Two occurrences (or two past copies of one occurrence) become one: `kept` takes in the time
// booked on `dropped`, and `dropped` goes with a tombstone at its own change time (so it does not
// come back from a computer that has not merged yet, unless it was changed there since) that
// keeps the time taken, so that what was booked on it there since is added once more and no
// minute twice. Either of the two may have given way once before, on a computer that merged
// earlier, and been changed since (more minutes booked on it there, or a tick): what its
// tombstone says the other one took in then is in the other one's time already. Both computers
// of a sync come to the same result, stamped alike. Whether `kept` took time.
bool foldInto(Task& kept, const Task& dropped, UidList<TaskTombstone>& tombstones)
{
    const auto foldedBefore = [&tombstones](const QString& uid) {
        const int at = tombstones.indexOf(uid);
        return at < 0 ? std::chrono::microseconds::zero() : tombstones[at].timeSpent;
    };
    const std::chrono::microseconds taken = dropped.timeSpent - foldedBefore(dropped.uid) - foldedBefore(kept.uid);
    const bool tookTime = taken != std::chrono::microseconds::zero();
    if (tookTime) {
        const DateTime later = std::max(DataMerge::changeTime(kept), DataMerge::changeTime(dropped));
        kept.timeSpent = std::max(kept.timeSpent + taken, std::chrono::microseconds::zero());
        kept.updatedAt = ChangeStamp::after(later, later);
    }
    const int at = tombstones.indexOf(dropped.uid);
    if (at < 0 || tombstones[at].deletedAt < DataMerge::changeTime(dropped)) {
        TaskTombstone word(dropped.uid, DataMerge::changeTime(dropped));
        word.timeSpent = dropped.timeSpent;
        tombstones.put(dropped.uid, std::move(word));
    }
    return tookTime;
}

// The occurrences of one repeat (a series: SeriesChains) are one a day: of two on one day (in the
// zone of now) one stays, by keepsTheDay, and takes in the other (foldInto); the past copies its
// roll left follow it out at the next upkeep.
void keepOneADay(std::vector<Task>& alive, UidList<TaskTombstone>& tombstones, const QSet<QString>& addedUids,
                 int& added, int& updated)
{
    QHash<QString, std::size_t> day;
    QSet<QString> news = addedUids;
    // The occurrences each was made from, so that a chain an earlier build began is one series.
    SeriesChains series = SeriesChains::among(alive);
    std::vector<bool> gone(alive.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < alive.size(); ++i) {
        const Task& t = alive[i];
        if (t.type == TaskType::fixedlegacy || t.repeatType == TaskRepeatType::norepeat) {
            continue;
        }
        const QString key = series.of(t.uid) + QLatin1Char('|') + t.occurrenceDate().toString(Qt::ISODate);
        const auto found = day.find(key);
        if (found == day.end()) {
            day.insert(key, i);
            continue;
        }
        const std::size_t other = *found;
        const std::size_t keep = keepsTheDay(alive[i], alive[other]) ? i : other;
        const std::size_t drop = keep == i ? other : i;
        Task& kept = alive[keep];
        const Task& dropped = alive[drop];
        const bool tookTime = foldInto(kept, dropped, tombstones);
        // An incoming occurrence that gave way was not added; nor was one that takes the place of
        // this computer's occurrence of that day, which is an update here (as is the time one held
        // here took in): the list here changes, and is written.
        const bool droppedNew = news.remove(dropped.uid);
        const bool keptNew = !droppedNew && news.remove(kept.uid);
        if (droppedNew || keptNew) {
            --added;
        }
        if (keptNew || (tookTime && !addedUids.contains(kept.uid))) {
            ++updated;
        }
        gone[drop] = true;
        any = true;
        *found = keep;
    }
    if (any) {
        std::size_t i = 0;
        std::erase_if(alive, [&gone, &i](const Task&) { return gone[i++]; });
    }
}

}  // namespace

MergeResult DataMerge::merge(const DataBundle& bundle, const QList<Task>& localTasks,
                             const QList<FocusSession>& localSessions, const QList<TaskTombstone>& localTombstones)
{
    MergeResult result;

    // 1. Tombstones by uid; an incoming one wins only with a strictly later deletion.
    UidList<TaskTombstone> tombstones;
    tombstones.items().reserve(static_cast<std::size_t>(localTombstones.size() + bundle.tombstones.size()));
    for (const TaskTombstone& t : localTombstones) {
        tombstones.put(t.uid, t);
    }
    for (const TaskTombstone& t : bundle.tombstones) {
        const int at = tombstones.indexOf(t.uid);
        if (at < 0 || tombstones[at].deletedAt < t.deletedAt) {
            tombstones.put(t.uid, t);
        }
    }
    const auto tombstoneOf = [&tombstones](const QString& uid) -> const TaskTombstone* {
        const int at = tombstones.indexOf(uid);
        return at < 0 ? nullptr : &tombstones[at];
    };
    // A past copy goes with its activity's tombstone, and with word that its occurrence's copies
    // were deleted or taken back (whoever made them, under whatever uid), when it was not changed
    // after them; the one made or changed since stands.
    OccurrenceWordIndex occurrenceWords;
    for (const TaskTombstone& t : tombstones.items()) {
        occurrenceWords.add(t);
    }
    const auto copyIsGone = [&tombstoneOf, &occurrenceWords](const Task& t, const DateTime& changed) {
        if (t.type != TaskType::fixedlegacy || !t.fromUid) {
            return false;
        }
        const TaskTombstone* parent = tombstoneOf(*t.fromUid);
        if (parent && !(changed > parent->deletedAt)) {
            return true;
        }
        const std::optional<DateTime> word = occurrenceWords.deletedAt(*t.fromUid, t.startTime, t.occurrenceDate());
        return word && !(changed > *word);
    };
    // The next occurrence of a ticked repeat goes with word that the student deleted the one it
    // went on to (another computer's tick made its own of that day), when it was not changed
    // after that word: the repeat ended there.
    const auto followerIsGone = [&tombstoneOf](const Task& t, const DateTime& changed) {
        if (t.type == TaskType::fixedlegacy || !t.fromUid || t.fromUid->isEmpty()) {
            return false;
        }
        const TaskTombstone* word = tombstoneOf(TaskTombstone::ofFollower(*t.fromUid));
        return word && !(changed > word->deletedAt);
    };

    // 2. and 3. Tasks by uid; an incoming task counts when it is new or strictly newer.
    UidList<Task> tasks;
    tasks.items().reserve(static_cast<std::size_t>(localTasks.size() + bundle.tasks.size()));
    for (const Task& t : localTasks) {
        tasks.put(t.uid, t);
    }
    QSet<QString> conflicts;
    // The tasks that took a tick or a rule from the version that lost (takeUnseenParts).
    QSet<QString> combined;
    // The uids counted in `added`: one that the pass of copies below drops was not added.
    QSet<QString> addedUids;
    // Versions whose tick was made on an occurrence the winner had rolled past (takeUnseenParts).
    QList<Task> otherDays;
    for (const Task& incoming : bundle.tasks) {
        const DateTime changed = changeTime(incoming);
        if (const TaskTombstone* tomb = tombstoneOf(incoming.uid); tomb && !(changed > tomb->deletedAt)) {
            continue;
        }
        if (copyIsGone(incoming, changed) || followerIsGone(incoming, changed)) {
            // Neither added nor counted: the step below would drop it again.
            continue;
        }
        const int at = tasks.indexOf(incoming.uid);
        if (at < 0) {
            tasks.put(incoming.uid, incoming);
            ++result.added;
            addedUids.insert(incoming.uid);
            continue;
        }
        Task& present = tasks[at];
        if (!wins(incoming, changed, present)) {
            if (!present.series && incoming.series) {
                present.series = incoming.series;
            }
            if (takeUnseenParts(present, incoming, &otherDays)) {
                combined.insert(present.uid);
                ++result.updated;
            }
            continue;
        }
        // A version the student sees alike (the same one, its stamps written less precisely
        // here by an earlier build) replaces the one here uncounted.
        const bool alike = DataMerge::seenAlike(incoming, present);
        if (!alike && wasEdited(present) && !conflicts.contains(incoming.uid)) {
            conflicts.insert(incoming.uid);
            result.conflictUids.append(incoming.uid);
        }
        Task winner = incoming;
        if (!winner.series) {
            winner.series = present.series;
        }
        const bool took = takeUnseenParts(winner, present, &otherDays);
        if (took) {
            combined.insert(winner.uid);
        }
        tasks[at] = std::move(winner);
        ++(alike && !took ? result.replacedAlike : result.updated);
    }
    // A tick made on an occurrence the other computer rolled past lands on that day's past copy
    // (both computers hold it by now), stamped just after the copy, alike on both.
    for (const Task& ticked : otherDays) {
        for (Task& copy : tasks.items()) {
            if (copy.type != TaskType::fixedlegacy || copy.fromUid != ticked.uid
                || copy.occurrenceDate() != ticked.occurrenceDate()
                || (copy.status == TaskStatus::completed) == (ticked.status == TaskStatus::completed)) {
                continue;
            }
            if (copy.doneChangedAt && !(*copy.doneChangedAt < *ticked.doneChangedAt)) {
                continue;
            }
            copy.status = ticked.status;
            copy.doneChangedAt = ticked.doneChangedAt;
            const DateTime changed = changeTime(copy);
            copy.updatedAt = ChangeStamp::after(changed, changed);
            combined.insert(copy.uid);
            ++result.updated;
        }
    }

    // The chains of earlier builds' occurrences as both sides hold them, tombstoned ones too
    // (one side cleared them from the middle): what stays keeps its series (SeriesChains::record).
    {
        QHash<QString, QString> fromOf;
        QHash<QString, QString> known;
        for (const QList<Task>* side : {&localTasks, &bundle.tasks}) {
            for (const Task& t : *side) {
                if (t.type != TaskType::fixedlegacy) {
                    fromOf.insert(t.uid, t.fromUid.value_or(QString()));
                    if (t.series) {
                        known.insert(t.uid, *t.series);
                    }
                }
            }
        }
        SeriesChains(std::move(fromOf), std::move(known)).record(tasks.items());
    }

    // A ticked task that took the other computer's rule or tick went on (by a tick on one of
    // them) to a next occurrence under its old rule: while nothing was done to that one since it
    // was made, it goes, with a tombstone, and the upkeep goes on from the ticked task under the
    // rule it has now (the same on both computers: one occurrence a day).
    QSet<QString> madeUnderOldRule;
    if (!combined.isEmpty()) {
        QHash<QString, const Task*> ticked;
        for (const Task& t : tasks.items()) {
            if (combined.contains(t.uid) && t.status == TaskStatus::completed && t.repeatType != TaskRepeatType::norepeat) {
                ticked.insert(t.uid, &t);
            }
        }
        for (const Task& t : tasks.items()) {
            const Task* from = t.type != TaskType::fixedlegacy && t.fromUid ? ticked.value(*t.fromUid, nullptr) : nullptr;
            if (from && t.createdAt && changeTime(t).isAtSameMomentAs(*t.createdAt) && !t.sameRepeatRule(*from)) {
                madeUnderOldRule.insert(t.uid);
                const int at = tombstones.indexOf(t.uid);
                if (at < 0 || tombstones[at].deletedAt < changeTime(t)) {
                    tombstones.put(t.uid, TaskTombstone(t.uid, changeTime(t)));
                }
            }
        }
    }

    // 4. The tombstone pass: tasks not changed after their deletion go (counted), then the past
    // copies of a deleted repeating task, or of an occurrence deleted or taken back, that were
    // not changed after it (not counted).
    // An occurrence of a series the student ended (deleted its open occurrence) on its day or an
    // earlier one goes when it was not changed after that word, whichever occurrence it was made
    // from: the other computer's twin of that day, one made from an earlier one ticked late.
    SeriesEndWords seriesEnds;
    for (const TaskTombstone& t : tombstones.items()) {
        seriesEnds.add(t.uid, t.deletedAt);
    }
    // Worked out before the pass below moves the tasks out.
    std::optional<SeriesChains> chains;
    if (!seriesEnds.isEmpty()) {
        chains = SeriesChains::among(tasks.items());
    }
    const auto seriesIsOver = [&seriesEnds, &chains](const Task& t) {
        if (!chains || t.type == TaskType::fixedlegacy || t.repeatType == TaskRepeatType::norepeat) {
            return false;
        }
        return seriesEnds.ends(chains->of(t.uid), t.occurrenceDate(), changeTime(t));
    };
    std::vector<Task> alive;
    alive.reserve(tasks.items().size());
    QSet<QString> deletedUids;
    for (Task& t : tasks.items()) {
        if (madeUnderOldRule.contains(t.uid)) {
            // One this merge brought was not added; one held here was deleted.
            if (addedUids.remove(t.uid)) {
                --result.added;
            } else {
                deletedUids.insert(t.uid);
            }
            continue;
        }
        if (const TaskTombstone* tomb = tombstoneOf(t.uid); tomb && !(changeTime(t) > tomb->deletedAt)) {
            deletedUids.insert(t.uid);
            continue;
        }
        if (followerIsGone(t, changeTime(t))) {
            deletedUids.insert(t.uid);
            continue;
        }
        if (seriesIsOver(t)) {
            // One this merge brought was not added; one held here was deleted.
            if (addedUids.remove(t.uid)) {
                --result.added;
            } else {
                deletedUids.insert(t.uid);
            }
            continue;
        }
        alive.push_back(std::move(t));
    }
    std::erase_if(alive, [&](const Task& t) { return copyIsGone(t, changeTime(t)); });

    // 5. One occurrence a day of each repeat, whichever computer's ticks made it (two computers
    // that ticked one repeat apart each went on to their own next occurrence): see keepOneADay.
    keepOneADay(alive, tombstones, addedUids, result.added, result.updated);

    // And one copy per occurrence of a repeating task: the first stays unless a later one of the
    // same occurrence changed strictly later. An occurrence is the task it is of and the day it
    // was meant to start on, whatever was edited of its times (a late save that moved its end,
    // an edit of one computer's copy): a repeat has at most one occurrence a day. The past copies
    // two computers' rolls each left of one occurrence of an activity (under uids of their own)
    // are that one occurrence: one stays (keepsTheCopy) and takes in the time booked on the other
    // (foldInto), counted once across later merges.
    QHash<QString, std::size_t> occurrence;
    std::vector<bool> dropped(alive.size(), false);
    for (std::size_t i = 0; i < alive.size(); ++i) {
        const Task& t = alive[i];
        if (!t.fromUid || t.fromUid->isEmpty()) {
            continue;
        }
        const QString key = *t.fromUid + QLatin1Char('-') + t.occurrenceDate().toString(Qt::ISODate);
        const auto found = occurrence.find(key);
        if (found == occurrence.end()) {
            occurrence.insert(key, i);
            continue;
        }
        const std::size_t first = *found;
        if (t.type == TaskType::fixedlegacy && alive[first].type == TaskType::fixedlegacy) {
            const std::size_t keep = keepsTheCopy(alive[i], alive[first]) ? i : first;
            const std::size_t drop = keep == i ? first : i;
            const auto folded = [&tombstones](const QString& uid) {
                const int at = tombstones.indexOf(uid);
                return at >= 0 && tombstones[at].timeSpent != std::chrono::microseconds::zero();
            };
            // A copy with no time booked (nor taken in before) goes as it is: it comes again from
            // the computer that holds it and goes again, alike everywhere.
            const bool fold = alive[drop].timeSpent != std::chrono::microseconds::zero()
                              || folded(alive[drop].uid) || folded(alive[keep].uid);
            const bool tookTime = fold && foldInto(alive[keep], alive[drop], tombstones);
            // An incoming copy that gave way was not added (another computer's copy of an
            // occurrence held here is no news); one that took in time held here is an update.
            if (addedUids.contains(alive[drop].uid)) {
                --result.added;
            }
            if (tookTime && !addedUids.contains(alive[keep].uid)) {
                ++result.updated;
            }
            if (keep == i) {
                alive[first] = std::move(alive[i]);
            }
            dropped[i] = true;
            continue;
        }
        // The copy that goes is one this merge did not add (another computer's copy of an
        // occurrence held here is no news), unless it takes a copy's place here.
        if (changeTime(t) > changeTime(alive[first])) {
            if (addedUids.contains(alive[first].uid) && !addedUids.contains(t.uid)) {
                --result.added;
            }
            alive[first] = std::move(alive[i]);
        } else if (addedUids.contains(t.uid)) {
            --result.added;
        }
        dropped[i] = true;
    }

    // 6. and 7. Earliest end first.
    result.tasks.reserve(static_cast<qsizetype>(alive.size()));
    for (std::size_t i = 0; i < alive.size(); ++i) {
        if (!dropped[i]) {
            result.tasks.append(std::move(alive[i]));
        }
    }
    std::stable_sort(result.tasks.begin(), result.tasks.end(),
                     [](const Task& a, const Task& b) { return a.endTime < b.endTime; });
    result.tombstones.reserve(static_cast<qsizetype>(tombstones.items().size()));
    for (TaskTombstone& t : tombstones.items()) {
        result.tombstones.append(std::move(t));
    }
    result.deleted = static_cast<int>(deletedUids.size());
    result.kept = static_cast<int>(result.tasks.size()) - result.added;

    // 8.
    const QSet<QString> deletedSessions(bundle.focusDeletedUids.cbegin(), bundle.focusDeletedUids.cend());
    result.focusSessions = mergeFocusSessions(deletedSessions, localSessions, bundle.focusSessions);
    return result;
}

QList<FocusSession> DataMerge::mergeFocusSessions(const QSet<QString>& deleted, const QList<FocusSession>& local,
                                                  const QList<FocusSession>& incoming)
{
    UidList<FocusSession> sessions;
    sessions.items().reserve(static_cast<std::size_t>(local.size() + incoming.size()));
    for (const FocusSession& s : local) {
        sessions.put(s.uid, s);
    }
    for (const FocusSession& s : incoming) {
        if (deleted.contains(s.uid)) {
            continue;
        }
        const int at = sessions.indexOf(s.uid);
        if (at < 0) {
            sessions.put(s.uid, s);
            continue;
        }
        // A session synced while it ran comes back from the other side unfinished; its finished
        // copy holds the end and the time, so it wins whichever side it is on.
        const FocusSession& present = sessions[at];
        const bool replace = s.endedAt && (!present.endedAt || *s.endedAt > *present.endedAt);
        if (replace) {
            sessions[at] = s;
        }
    }
    QList<FocusSession> out;
    out.reserve(static_cast<qsizetype>(sessions.items().size()));
    for (FocusSession& s : sessions.items()) {
        if (!deleted.contains(s.uid)) {
            out.append(std::move(s));
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const FocusSession& a, const FocusSession& b) { return a.startedAt > b.startedAt; });
    return out;
}

namespace {

struct MergedMount {
    Json attachments = Json::array();
    Json comments = Json::array();
    QSet<QString> attachmentIds;
    QSet<QString> commentIds;
};

}  // namespace

std::vector<Json> DataMerge::mergeCourseMounts(const std::vector<Json>& local, const std::vector<Json>& incoming,
                                               const QSet<QString>& tombstoneKeys)
{
    QHash<QString, std::size_t> index;
    std::vector<QString> ids;
    std::vector<MergedMount> mounts;
    const auto absorb = [&](const Json& mount) {
        if (!mount.is_object()) {
            return;
        }
        const QString courseId = jsonMemberText(mount, "courseId");
        if (courseId.isEmpty()) {
            return;
        }
        auto found = index.constFind(courseId);
        if (found == index.cend()) {
            found = index.insert(courseId, mounts.size());
            ids.push_back(courseId);
            mounts.emplace_back();
        }
        MergedMount& merged = mounts[*found];
        if (const auto list = mount.find("attachments"); list != mount.end() && list->is_array()) {
            // Keyed within this side's list: a file of the name and size of one before it there
            // is another file, while the same key on both sides is the same item.
            const QStringList keys = CourseMountItemKeys::attachmentKeysOf(courseId, *list);
            for (std::size_t i = 0; i < list->size(); ++i) {
                const QString& key = keys[static_cast<qsizetype>(i)];
                if (key.isEmpty()) {
                    continue;
                }
                const Json& a = (*list)[i];
                if (merged.attachmentIds.contains(key) ||
                    tombstoneKeys.contains(CourseMountItemKeys::pathKey(courseId, jsonMemberText(a, "path"))) ||
                    tombstoneKeys.contains(key)) {
                    continue;
                }
                merged.attachmentIds.insert(key);
                merged.attachments.push_back(a);
            }
        }
        if (const auto list = mount.find("comments"); list != mount.end() && list->is_array()) {
            for (const Json& c : *list) {
                if (!c.is_object()) {
                    continue;
                }
                const QString identity = jsonMemberText(c, "content") + QLatin1Char('@') + jsonMemberText(c, "time");
                if (merged.commentIds.contains(identity) ||
                    tombstoneKeys.contains(courseId + QStringLiteral("|c|") + identity)) {
                    continue;
                }
                merged.commentIds.insert(identity);
                merged.comments.push_back(c);
            }
        }
    };
    for (const Json& mount : local) {
        absorb(mount);
    }
    for (const Json& mount : incoming) {
        absorb(mount);
    }
    std::vector<Json> out;
    out.reserve(mounts.size());
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        Json m = Json::object();
        m["courseId"] = toStdString(ids[i]);
        m["attachments"] = std::move(mounts[i].attachments);
        m["comments"] = std::move(mounts[i].comments);
        out.push_back(std::move(m));
    }
    return out;
}

namespace {

// The items of one side's mounts, by course in order of first appearance, each item once (the
// first of a key), as the merge reads them: attachments with a path, comments that are objects.
struct MountItems {
    struct Item {
        QString key;
        const Json* object = nullptr;
        bool attachment = false;
    };
    struct Course {
        std::vector<Item> items;
        QHash<QString, std::size_t> index;
    };
    QHash<QString, Course> courses;
    std::vector<QString> order;

    const Item* find(const QString& courseId, const QString& key) const
    {
        const auto course = courses.constFind(courseId);
        if (course == courses.cend()) {
            return nullptr;
        }
        const auto at = course->index.constFind(key);
        return at == course->index.cend() ? nullptr : &course->items[*at];
    }
};

MountItems mountItemsOf(const std::vector<Json>& mounts)
{
    MountItems out;
    for (const Json& mount : mounts) {
        if (!mount.is_object()) {
            continue;
        }
        const QString courseId = jsonMemberText(mount, "courseId");
        if (courseId.isEmpty()) {
            continue;
        }
        if (!out.courses.contains(courseId)) {
            out.order.push_back(courseId);
        }
        MountItems::Course& course = out.courses[courseId];
        const auto add = [&course](QString key, const Json& object, bool attachment) {
            if (!course.index.contains(key)) {
                course.index.insert(key, course.items.size());
                course.items.push_back(MountItems::Item{std::move(key), &object, attachment});
            }
        };
        if (const auto list = mount.find("attachments"); list != mount.end() && list->is_array()) {
            const QStringList keys = CourseMountItemKeys::attachmentKeysOf(courseId, *list);
            for (std::size_t i = 0; i < list->size(); ++i) {
                if (!keys[static_cast<qsizetype>(i)].isEmpty()) {
                    add(keys[static_cast<qsizetype>(i)], (*list)[i], true);
                }
            }
        }
        if (const auto list = mount.find("comments"); list != mount.end() && list->is_array()) {
            for (const Json& c : *list) {
                if (c.is_object()) {
                    add(CourseMountItemKeys::commentKeyOf(courseId, c), c, false);
                }
            }
        }
    }
    return out;
}

// The path key of an attachment (a removal key that names the file wherever its name stands).
QString pathKeyOf(const QString& courseId, const MountItems::Item* item)
{
    return item && item->attachment ? CourseMountTombstone::attachmentKey(courseId, jsonMemberText(*item->object, "path"))
                                    : QString();
}

// One side's version of an item: held (with the stamp of its add) or removed (with the stamp of
// its removal), or not known there at all.
struct MountVersion {
    bool known = false;
    bool held = false;
    std::optional<DateTime> stamp;
};

MountVersion versionOf(const MountItems::Item* item, const QString& key, const QString& pathKeyOfOther,
                       const QMap<QString, DateTime>& stamps, const QSet<QString>& removedKeys)
{
    MountVersion v;
    const auto stamp = stamps.constFind(key);
    if (stamp != stamps.cend()) {
        v.known = true;
        v.stamp = *stamp;
    }
    if (item) {
        v.known = true;
        v.held = true;
    } else if (!v.stamp && (removedKeys.contains(key) || (!pathKeyOfOther.isEmpty() && removedKeys.contains(pathKeyOfOther)))) {
        v.known = true;
    }
    return v;
}

// Whether the incoming version wins: the later stamp; a stamp over none; of two without, a
// removal; at one stamp the held one (the same on both sides, whichever it is on).
bool incomingWins(const MountVersion& here, const MountVersion& incoming)
{
    if (!incoming.known) {
        return false;
    }
    if (!here.known) {
        return true;
    }
    if (here.stamp && incoming.stamp) {
        if (*incoming.stamp > *here.stamp) {
            return true;
        }
        return incoming.stamp->isAtSameMomentAs(*here.stamp) && incoming.held && !here.held;
    }
    if (here.stamp || incoming.stamp) {
        return incoming.stamp.has_value();
    }
    return !incoming.held && here.held;
}

// An attachment of a course as a merge leaves it: its item key, the object kept (none when it is
// removed) and the stamp of the version kept.
struct AttachmentOutcome {
    QString key;
    const Json* object = nullptr;
    std::optional<DateTime> stamp;
};

// The numbered form of an attachment's item key: its plain key and its number (0 for the plain
// one); none for a key that is not one of a named attachment.
std::optional<std::pair<QString, int>> numberedKey(const QString& key)
{
    if (!key.contains(QStringLiteral("|a2|"))) {
        return std::nullopt;
    }
    const qsizetype at = key.lastIndexOf(QLatin1Char('@'));
    const qsizetype hash = key.indexOf(QLatin1Char('#'), at < 0 ? 0 : at);
    if (hash < 0) {
        return std::pair<QString, int>(key, 0);
    }
    bool ok = false;
    const int n = key.mid(hash + 1).toInt(&ok);
    if (!ok || n <= 0) {
        return std::nullopt;
    }
    return std::pair<QString, int>(key.left(hash), n);
}

// Files of one name and size in a course are told apart by their place among themselves (the
// n-th repeat is numbered "#n"). Where a merge keeps a later one of them and removes an earlier
// one, the later moves up into the earlier one's number once the list is stored, so the stamps
// have to move with it: otherwise the file moved up would be held at the stamp of the removal
// (which, at one stamp, brings the removed file back on a computer that took the removal), and
// its old number would read as removed at the stamp of its add (which, at one stamp, keeps it on
// a computer that holds it). So every number a file moves into is stamped held at the latest
// stamp of the files of its name and size, and every number left empty is stamped removed one
// millisecond after it: each computer that takes this in holds as many of them as this one.
// Neither stamp reads the clock, so computers that move the same files stamp them alike.
void restampMovedRepeats(const std::vector<AttachmentOutcome>& outcomes, const QMap<QString, DateTime>& localStamps,
                         QMap<QString, DateTime>& stamps)
{
    struct Group {
        std::vector<std::pair<int, const AttachmentOutcome*>> members;
    };
    QHash<QString, Group> groups;
    std::vector<QString> order;
    for (const AttachmentOutcome& o : outcomes) {
        const std::optional<std::pair<QString, int>> numbered = numberedKey(o.key);
        if (!numbered) {
            continue;
        }
        if (!groups.contains(numbered->first)) {
            order.push_back(numbered->first);
        }
        groups[numbered->first].members.emplace_back(numbered->second, &o);
    }
    for (const QString& plain : order) {
        const Group& group = groups[plain];
        std::vector<int> held;
        std::optional<DateTime> latest;
        for (const auto& [n, o] : group.members) {
            if (o->object) {
                held.push_back(n);
            }
            latest = ChangeStamp::later(latest, o->stamp);
        }
        std::sort(held.begin(), held.end());
        bool moved = false;
        for (std::size_t i = 0; i < held.size(); ++i) {
            moved = moved || held[i] != static_cast<int>(i);
        }
        if (!moved || !latest) {
            continue;
        }
        const auto keyOf = [&plain](int n) { return n == 0 ? plain : plain + QLatin1Char('#') + QString::number(n); };
        const auto keep = [&](const QString& key, const DateTime& at) {
            const auto here = localStamps.constFind(key);
            if (here == localStamps.cend() || !here->isAtSameMomentAs(at)) {
                stamps.insert(key, at);
            }
        };
        const DateTime vacated = ChangeStamp::after(latest, *latest);
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (held[i] != static_cast<int>(i)) {
                keep(keyOf(static_cast<int>(i)), *latest);
            }
        }
        for (const int n : held) {
            if (n >= static_cast<int>(held.size())) {
                keep(keyOf(n), vacated);
            }
        }
    }
}

// The keys of the items of the mounts, each once.
QSet<QString> heldKeys(const MountItems& items)
{
    QSet<QString> out;
    for (auto it = items.courses.cbegin(); it != items.courses.cend(); ++it) {
        for (const MountItems::Item& item : it->items) {
            out.insert(item.key);
        }
    }
    return out;
}

}  // namespace

DataMerge::MountMerge DataMerge::mergeCourseMounts(const MountSide& local, const MountSide& incoming)
{
    MountMerge out;
    const QMap<QString, DateTime> localStamps = local.stamps.value_or(QMap<QString, DateTime>());
    const MountItems here = mountItemsOf(local.mounts);
    // A removal key here no longer holds for an item held here: it was added again since.
    QSet<QString> localKeys = local.removedKeys;
    for (auto it = here.courses.cbegin(); it != here.courses.cend(); ++it) {
        for (const MountItems::Item& item : it->items) {
            localKeys.remove(item.key);
            localKeys.remove(pathKeyOf(it.key(), &item));
        }
    }

    if (!incoming.stamps) {
        // An older copy: its keys and those here hold for ever.
        QSet<QString> keys = localKeys;
        keys.unite(incoming.removedKeys);
        out.mounts = mergeCourseMounts(local.mounts, incoming.mounts, keys);
        const QSet<QString> after = heldKeys(mountItemsOf(out.mounts));
        for (const QString& key : heldKeys(here)) {
            const auto stamp = localStamps.constFind(key);
            if (!after.contains(key) && stamp != localStamps.cend()) {
                // Removed here now, after the version it held.
                out.stamps.insert(key, ChangeStamp::after(*stamp));
            }
        }
        return out;
    }

    const QMap<QString, DateTime>& incomingStamps = *incoming.stamps;
    const MountItems there = mountItemsOf(incoming.mounts);
    std::vector<QString> order = here.order;
    for (const QString& id : there.order) {
        if (!here.courses.contains(id)) {
            order.push_back(id);
        }
    }
    QSet<QString> decided;
    std::vector<AttachmentOutcome> outcomes;
    const auto decide = [&](const QString& courseId, const QString& key, Json& attachments, Json& comments) {
        decided.insert(key);
        const MountItems::Item* mine = here.find(courseId, key);
        const MountItems::Item* theirs = there.find(courseId, key);
        const MountVersion v = versionOf(mine, key, pathKeyOf(courseId, theirs), localStamps, localKeys);
        const MountVersion w = versionOf(theirs, key, pathKeyOf(courseId, mine), incomingStamps, incoming.removedKeys);
        const bool taken = incomingWins(v, w);
        const MountVersion& kept = taken ? w : v;
        if (taken && w.stamp && (!v.stamp || !v.stamp->isAtSameMomentAs(*w.stamp))) {
            out.stamps.insert(key, *w.stamp);
        }
        const MountItems::Item* item = mine ? mine : theirs;
        if (kept.held) {
            // Of two held copies the one here stays (its path is where this device keeps it).
            (item->attachment ? attachments : comments).push_back(*item->object);
        }
        if (item && item->attachment) {
            outcomes.push_back(AttachmentOutcome{key, kept.held ? item->object : nullptr, kept.stamp});
        }
    };
    for (const QString& courseId : order) {
        Json attachments = Json::array();
        Json comments = Json::array();
        outcomes.clear();
        if (const auto course = here.courses.constFind(courseId); course != here.courses.cend()) {
            for (const MountItems::Item& item : course->items) {
                decide(courseId, item.key, attachments, comments);
            }
        }
        if (const auto course = there.courses.constFind(courseId); course != there.courses.cend()) {
            for (const MountItems::Item& item : course->items) {
                if (!decided.contains(item.key)) {
                    decide(courseId, item.key, attachments, comments);
                }
            }
        }
        restampMovedRepeats(outcomes, localStamps, out.stamps);
        Json m = Json::object();
        m["courseId"] = toStdString(courseId);
        m["attachments"] = std::move(attachments);
        m["comments"] = std::move(comments);
        out.mounts.push_back(std::move(m));
    }
    // Removals of items held on neither side: their stamps are kept, against older copies of
    // them still to come.
    for (auto it = incomingStamps.cbegin(); it != incomingStamps.cend(); ++it) {
        if (decided.contains(it.key())) {
            continue;
        }
        const auto mine = localStamps.constFind(it.key());
        if (mine == localStamps.cend() || *mine < it.value()) {
            out.stamps.insert(it.key(), it.value());
        }
    }
    return out;
}
