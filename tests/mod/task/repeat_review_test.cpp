// A student's week on two computers (a laptop and a desk computer, both in Shanghai unless a case
// says otherwise) with repeating tasks: 背单词 due daily at 22:00, 周报 due weekly on Sunday at
// 20:00 and 晨读 daily 07:00–07:30. Each computer has its own store, list, clock and upkeep; a
// sync (WebDAV or LAN: both take the other's bundle through the one merge) takes the laptop's
// data into the desk and then the desk's into the laptop. After every sync each computer holds at
// most one occurrence a day of every repeat, what the student deleted stays gone, and the minutes
// studied add up.

#include "common/test_support.h"
#include "database/pending_writes.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_time_booking.h"
#include "mod/task/task_upkeep_journal.h"
#include "quarn/fault_file_system.h"
#include "task_test_support.h"

#include <QAbstractEventDispatcher>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>

using namespace std::chrono_literals;

namespace {

void settleReview()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int quiet = 0, round = 0; quiet < 3 && round < 10000; ++round) {
        QCoreApplication::sendPostedEvents();
        quiet = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
    TaskBoxWrites::flush(5s);
}

class ReviewController final : public TaskController {
protected:
    void syncReminders() override {}
};

void reviewZone(const QByteArray& zone)
{
    if (qgetenv("TZ") != zone) {
        qputenv("TZ", zone);
        tzset();
    }
}

// Whether a task is an occurrence of the repeat named `summary`: the repeat's own occurrences, and
// the past copies an activity's roll left ("晨读（过去日程）").
bool reviewOf(const Task& t, const QString& summary)
{
    return t.summary == summary || (t.type == TaskType::fixedlegacy && t.summary.startsWith(summary + QStringLiteral("（")));
}

// One computer's program: its zone, clock, store, list and upkeep.
struct ReviewComputer {
    ReviewComputer(const char* n, QByteArray z, const DateTime& start) : name(n), zone(std::move(z)), clock(start), timers(clock)
    {
        // The store reads the time as it opens: this computer's clock, not one of a computer
        // that is gone.
        Clock::install(&clock);
        TimerSource::install(&timers);
        db.start();
    }
    ReviewComputer(const ReviewComputer&) = delete;
    ReviewComputer& operator=(const ReviewComputer&) = delete;
    // Nothing keeps reading this computer's clock, timers or journal once it is gone; the next
    // computer's use() installs its own.
    ~ReviewComputer()
    {
        TaskUpkeepJournal::install(nullptr);
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    void use()
    {
        reviewZone(zone);
        Clock::install(&clock);
        TimerSource::install(&timers);
        TaskUpkeepJournal::install(&journal);
        registerStore(*db.db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        Locator::put(std::shared_ptr<DateTimeHolder>(&lastUpdate, [](DateTimeHolder*) {}), SharedTags::taskListLastUpdate);
        if (controller) {
            Locator::put(std::shared_ptr<TaskController>(controller.get(), [](TaskController*) {}));
        } else {
            Locator::remove<TaskController>();
        }
    }
    void start(const std::vector<Task>& tasks)
    {
        use();
        list.assign(tasks);
        controller = std::make_unique<ReviewController>();
        use();
        controller->updateDeadlineList();
        settleReview();
    }
    // The program closes (its writes finished) and starts again on its store: the list as stored,
    // a new upkeep.
    void restart()
    {
        use();
        settleReview();
        controller.reset();
        Locator::remove<TaskController>();
        db.restart();
        registerStore(*db.db);
        const QList<Task> stored = db.db->getTaskList();
        list.assign(std::vector<Task>(stored.cbegin(), stored.cend()));
        controller = std::make_unique<ReviewController>();
        use();
        controller->updateDeadlineList();
        settleReview();
    }
    void at(const DateTime& now)
    {
        use();
        if (clock.current() < now) {
            timers.advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - clock.current()));
        }
        clock.set(now);
        controller->updateDeadlineList();
        settleReview();
    }
    DataBundle bundle()
    {
        use();
        const std::vector<Task>& items = list.items();
        return runTask(DataBackup::currentBundle(*db.db, QList<Task>(items.cbegin(), items.cend())));
    }
    void takeIn(const DataBundle& b, IncomingMergeOptions options = {})
    {
        use();
        runTask(mergeIncomingBundle(b, options));
        settleReview();
        controller->updateDeadlineList();
        settleReview();
    }
    // The student edits one task (found by `pick`) and the upkeep runs.
    void edit(const std::function<bool(const Task&)>& pick, const std::function<void(Task&)>& change)
    {
        use();
        int found = 0;
        for (Task& t : list.items()) {
            if (pick(t)) {
                change(t);
                ++found;
            }
        }
        if (found != 1) {
            QStringList held;
            for (const Task& t : list.items()) {
                held << QStringLiteral("%1 %2 %3-%4 status %5").arg(t.summary).arg(int(t.type))
                            .arg(t.startTime.toLocal().toQDateTime().toString(QStringLiteral("MM-dd HH:mm")),
                                 t.endTime.toLocal().toQDateTime().toString(QStringLiteral("MM-dd HH:mm")))
                            .arg(int(t.status));
            }
            ADD_FAILURE() << name << ": " << found << " tasks to edit among " << held.join(QStringLiteral("; ")).toStdString();
            return;
        }
        controller->updateDeadlineList();
        settleReview();
    }
    // The occurrences of `summary` on each day of this computer's zone (a deadline by its due
    // day, an activity and its past copies by their start day), with "✓" for a ticked one.
    QMap<QDate, QStringList> days(const QString& summary)
    {
        use();
        QMap<QDate, QStringList> out;
        for (const Task& t : list.items()) {
            if (!reviewOf(t, summary)) {
                continue;
            }
            const DateTime& when = t.type == TaskType::deadline ? t.endTime : t.startTime;
            out[when.toLocal().date()] << when.toLocal().toQDateTime().toString(QStringLiteral("MM-dd HH:mm"))
                    + (t.status == TaskStatus::completed ? QStringLiteral("✓") : QString());
        }
        return out;
    }
    // The days of `summary` with two or more occurrences, for a failure message.
    QStringList twice(const QString& summary)
    {
        QStringList out;
        const QMap<QDate, QStringList> all = days(summary);
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it->size() > 1) {
                out << QStringLiteral("%1 %2 on %3: %4").arg(QLatin1String(name), summary, it.key().toString(Qt::ISODate),
                                                            it->join(QLatin1Char(' ')));
            }
        }
        return out;
    }
    bool holds(const QString& summary, const QDate& day) { return days(summary).contains(day); }
    Task* find(const QString& summary, const QDate& day, TaskType type)
    {
        use();
        for (Task& t : list.items()) {
            const DateTime& when = t.type == TaskType::deadline ? t.endTime : t.startTime;
            if (reviewOf(t, summary) && t.type == type && when.toLocal().date() == day) {
                return &t;
            }
        }
        return nullptr;
    }
    std::chrono::minutes booked(const QString& summary)
    {
        use();
        std::chrono::microseconds sum{0};
        for (const Task& t : list.items()) {
            if (reviewOf(t, summary)) {
                sum += t.timeSpent;
            }
        }
        return std::chrono::duration_cast<std::chrono::minutes>(sum);
    }
    void close()
    {
        use();
        settleReview();
        controller.reset();
    }

    const char* name;
    QByteArray zone;
    ManualClock clock;
    ManualTimerSource timers;
    DbRun db;
    TaskList list;
    DateTimeHolder lastUpdate;
    TaskUpkeepJournal journal;
    std::unique_ptr<TaskController> controller;
};

void reviewSync(ReviewComputer& first, ReviewComputer& second)
{
    const DataBundle fromFirst = first.bundle();
    second.takeIn(fromFirst);
    const DataBundle fromSecond = second.bundle();
    first.takeIn(fromSecond);
}

// What one review test sets up for its computers (the zone, clock, timers, journal and the
// services they share) is put back when the test ends, also when an assertion ends it early.
class ReviewScope {
public:
    ReviewScope() = default;
    ReviewScope(const ReviewScope&) = delete;
    ReviewScope& operator=(const ReviewScope&) = delete;
    ~ReviewScope()
    {
        Locator::reset();
        TaskUpkeepJournal::install(nullptr);
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

private:
    ScopedTimeZone m_zone{"Asia/Shanghai"};
};

const QString kReviewWords = QStringLiteral("背单词");
const QString kReviewReport = QStringLiteral("周报");
const QString kReviewReading = QStringLiteral("晨读");

DateTime reviewAt(int month, int day, int hour, int minute = 0)
{
    return DateTime::local(2027, month, day, hour, minute);
}

Task reviewWords()
{
    Task t(reviewAt(1, 11, 22), Task::endlessRepeatEnd(), reviewAt(1, 11, 22));
    t.uid = QStringLiteral("words-1");
    t.summary = kReviewWords;
    t.repeatType = TaskRepeatType::days;
    t.repeatPeriod = 1;
    t.createdAt = reviewAt(1, 10, 9);
    t.updatedAt = t.createdAt;
    return t;
}

Task reviewReport()
{
    Task t(reviewAt(1, 17, 20), Task::endlessRepeatEnd(), reviewAt(1, 17, 20));
    t.uid = QStringLiteral("report-1");
    t.summary = kReviewReport;
    t.repeatType = TaskRepeatType::days;
    t.repeatPeriod = 7;
    t.createdAt = reviewAt(1, 10, 9);
    t.updatedAt = t.createdAt;
    return t;
}

Task reviewReading()
{
    Task t = activity(reviewAt(1, 11, 7), reviewAt(1, 11, 7, 30), TaskRepeatType::days, 1);
    t.uid = QStringLiteral("reading-1");
    t.summary = kReviewReading;
    t.createdAt = reviewAt(1, 10, 9);
    t.updatedAt = t.createdAt;
    return t;
}

// The earliest open deadline of `summary` on a computer is ticked.
void reviewTick(ReviewComputer& c, const QString& summary)
{
    c.use();
    Task* earliest = nullptr;
    for (Task& t : c.list.items()) {
        if (t.summary == summary && t.type == TaskType::deadline && t.status != TaskStatus::completed
            && (!earliest || t.endTime < earliest->endTime)) {
            earliest = &t;
        }
    }
    ASSERT_NE(earliest, nullptr) << c.name << ": no open " << summary.toStdString();
    earliest->status = TaskStatus::completed;
    earliest->markTicked();
    c.controller->updateDeadlineList();
    settleReview();
}

void reviewUntick(ReviewComputer& c, const QString& summary, const QDate& day)
{
    c.edit(
        [&](const Task& t) {
            return t.summary == summary && t.type == TaskType::deadline && t.endTime.toLocal().date() == day;
        },
        [](Task& t) {
            t.status = TaskStatus::running;
            t.markTicked();
        });
}

void reviewDelete(ReviewComputer& c, const QString& summary, const QDate& day, TaskType type)
{
    c.edit(
        [&](const Task& t) {
            const DateTime& when = t.type == TaskType::deadline ? t.endTime : t.startTime;
            return reviewOf(t, summary) && t.type == type && when.toLocal().date() == day;
        },
        [](Task& t) {
            t.status = TaskStatus::deleted;
            t.markEdited();
        });
}

void reviewStudy(ReviewComputer& c, const QString& summary, const QDate& day, std::chrono::minutes spent)
{
    c.use();
    Task* t = c.find(summary, day, TaskType::deadline);
    ASSERT_NE(t, nullptr) << c.name << ": no " << summary.toStdString() << " on " << day.toString(Qt::ISODate).toStdString();
    ASSERT_TRUE(TaskTimeBooking::addTimeSpent(t->uid, spent, std::nullopt));
    c.controller->updateDeadlineList();
    settleReview();
}

QStringList reviewTwice(std::initializer_list<ReviewComputer*> computers)
{
    QStringList out;
    for (ReviewComputer* c : computers) {
        for (const QString& s : {kReviewWords, kReviewReport, kReviewReading}) {
            out << c->twice(s);
        }
    }
    return out;
}

}  // namespace

namespace {

// The set of days (and ticks) each computer shows for a repeat, for comparing the two.
QString reviewDays(ReviewComputer& c, const QString& summary)
{
    QStringList out;
    const QMap<QDate, QStringList> all = c.days(summary);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        out << it->join(QLatin1Char('+'));
    }
    return out.join(QLatin1Char(' '));
}

// Monday 2027-01-11 to Monday 2027-01-18. WebDAV syncs most days, LAN on Saturday and Sunday, the
// laptop off Thursday and Friday, both restarted. 背单词 ticked on time, on both computers apart
// (Tuesday), late (Wednesday), taken back and ticked anew (Friday); 周报 ticked on both apart;
// Thursday's ticked 背单词 and Tuesday's 晨读 past copy deleted; minutes studied on Tuesday's and
// Wednesday's 背单词.
TEST(RepeatReviewWeek, AnOrdinaryWeekOnTwoComputersKeepsOneOccurrenceADayAndEveryMinute)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    const std::vector<Task> tasks{reviewWords(), reviewReport(), reviewReading()};
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start(tasks);
    desk.start(tasks);
    QStringList problems;
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    const auto sync = [&](const char* when) {
        reviewSync(laptop, desk);
        for (const QString& p : reviewTwice({&laptop, &desk})) {
            problems << QString::fromLatin1(when) + QStringLiteral(": ") + p;
        }
    };
    // Monday.
    both(reviewAt(1, 11, 7, 45));
    both(reviewAt(1, 11, 21, 30));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 11, 22, 30));
    sync("Mon 22:30");
    // Tuesday: 25 minutes on the laptop, ticked on both without a sync between.
    both(reviewAt(1, 12, 20, 0));
    reviewStudy(laptop, kReviewWords, QDate(2027, 1, 12), 25min);
    both(reviewAt(1, 12, 21, 0));
    reviewTick(desk, kReviewWords);
    both(reviewAt(1, 12, 21, 40));
    reviewTick(laptop, kReviewWords);
    // Wednesday: 20 minutes on the desk's own Wednesday's before the morning sync, one Wednesday's
    // on both after it (with the 20 minutes), ticked late on the laptop.
    both(reviewAt(1, 13, 8, 0));
    reviewStudy(desk, kReviewWords, QDate(2027, 1, 13), 20min);
    sync("Wed 08:00");
    both(reviewAt(1, 13, 20, 0));
    both(reviewAt(1, 13, 22, 30));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 13, 23, 0));
    sync("Wed 23:00");
    // Thursday and Friday on the desk only (the laptop is off).
    desk.at(reviewAt(1, 14, 21, 0));
    reviewTick(desk, kReviewWords);
    desk.at(reviewAt(1, 15, 21, 0));
    reviewTick(desk, kReviewWords);
    desk.at(reviewAt(1, 15, 21, 5));
    reviewUntick(desk, kReviewWords, QDate(2027, 1, 15));
    desk.at(reviewAt(1, 15, 21, 50));
    reviewTick(desk, kReviewWords);
    // Saturday: the laptop starts again; LAN sync; deletions on both.
    laptop.clock.set(reviewAt(1, 16, 9, 0));
    laptop.restart();
    desk.at(reviewAt(1, 16, 9, 0));
    both(reviewAt(1, 16, 10, 0));
    sync("Sat 10:00 (LAN)");
    both(reviewAt(1, 16, 12, 0));
    reviewDelete(laptop, kReviewWords, QDate(2027, 1, 14), TaskType::deadline);
    reviewDelete(desk, kReviewReading, QDate(2027, 1, 12), TaskType::fixedlegacy);
    both(reviewAt(1, 16, 21, 0));
    reviewTick(desk, kReviewWords);
    both(reviewAt(1, 16, 22, 30));
    sync("Sat 22:30 (LAN)");
    // Sunday: 周报 ticked on both apart, 背单词 on the laptop.
    both(reviewAt(1, 17, 19, 0));
    reviewTick(desk, kReviewReport);
    both(reviewAt(1, 17, 19, 30));
    reviewTick(laptop, kReviewReport);
    both(reviewAt(1, 17, 21, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 17, 22, 30));
    sync("Sun 22:30");
    // Monday: the desk starts again, one more sync.
    desk.clock.set(reviewAt(1, 18, 8, 0));
    desk.restart();
    both(reviewAt(1, 18, 8, 0));
    sync("Mon 08:00");
    both(reviewAt(1, 18, 9, 0));
    sync("Mon 09:00");

    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    for (ReviewComputer* c : {&laptop, &desk}) {
        SCOPED_TRACE(c->name);
        EXPECT_FALSE(c->holds(kReviewWords, QDate(2027, 1, 14))) << reviewDays(*c, kReviewWords).toStdString();
        EXPECT_FALSE(c->holds(kReviewReading, QDate(2027, 1, 12))) << reviewDays(*c, kReviewReading).toStdString();
        EXPECT_TRUE(c->holds(kReviewWords, QDate(2027, 1, 18))) << reviewDays(*c, kReviewWords).toStdString();
        EXPECT_TRUE(c->holds(kReviewReport, QDate(2027, 1, 24))) << reviewDays(*c, kReviewReport).toStdString();
        EXPECT_EQ(c->booked(kReviewWords), 45min);
    }
    for (const QString& s : {kReviewWords, kReviewReport, kReviewReading}) {
        EXPECT_EQ(reviewDays(laptop, s), reviewDays(desk, s)) << s.toStdString();
    }
    laptop.close();
    desk.close();
}

}  // namespace

namespace {

// The laptop and the desk tick 背单词 on Monday and Tuesday and sync; on Wednesday morning the
// student deletes Tuesday's ticked occurrence on the laptop, and the laptop is killed while it
// stores that: of its two writes (the list without it, the word that it was deleted), one did not
// land. Either the disk refused the word (the list was stored, the word was kept to be written
// again when the kill came), or the list's write was lost. The laptop starts again on what its
// disk holds, and the two sync. The deleted occurrence is back on neither computer, at the start
// or after the sync.
TEST(RepeatReviewKill, ADeletionHalfStoredByAKilledProgramStaysDeletedAtStartAndAfterSync)
{
    const ReviewScope review;
    for (const bool listLanded : {true, false}) {
        SCOPED_TRACE(listLanded ? "the list landed, the word did not" : "the word landed, the list did not");
        reviewZone("Asia/Shanghai");
        const std::vector<Task> tasks{reviewWords()};
        // The laptop's disk outlives its store.
        quarn::test::FaultFileSystem laptopDisk;
        ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
        ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
        laptop.db.fs = &laptopDisk;
        laptop.db.restart();
        laptop.start(tasks);
        desk.start(tasks);
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        both(reviewAt(1, 11, 21, 0));
        reviewTick(laptop, kReviewWords);
        both(reviewAt(1, 11, 22, 30));
        reviewSync(laptop, desk);
        both(reviewAt(1, 12, 21, 0));
        reviewTick(desk, kReviewWords);
        both(reviewAt(1, 12, 22, 30));
        reviewSync(laptop, desk);
        both(reviewAt(1, 13, 8, 0));
        ASSERT_EQ(laptop.days(kReviewWords).value(QDate(2027, 1, 12)), QStringList{QStringLiteral("01-12 22:00✓")});
        laptop.use();
        const QList<Task> listBefore = laptop.db.db->getTaskList();
        if (listLanded) {
            // The disk refuses every write of the tombstones from now until the kill.
            laptopDisk.inject({quarn::test::FaultFileSystem::Op::Write, "ombstones", true, 0, -1, ENOSPC, 0});
        }
        reviewDelete(laptop, kReviewWords, QDate(2027, 1, 12), TaskType::deadline);
        ASSERT_FALSE(laptop.holds(kReviewWords, QDate(2027, 1, 12)));
        // What the disk holds after the kill.
        laptop.use();
        if (listLanded) {
            ASSERT_GT(PendingWrites::count(), 0) << "the disk took the word";
            // Killed: what was kept to be written again is lost, and the disk takes writes again.
            PendingWrites::reset();
            laptopDisk.clearFaults();
        } else {
            runTask(laptop.db.db->setTaskList(listBefore));
        }
        laptop.clock.set(reviewAt(1, 13, 8, 5));
        laptop.restart();
        EXPECT_FALSE(laptop.holds(kReviewWords, QDate(2027, 1, 12))) << "at the start: " << reviewDays(laptop, kReviewWords).toStdString();
        both(reviewAt(1, 13, 9, 0));
        reviewSync(laptop, desk);
        both(reviewAt(1, 13, 10, 0));
        reviewSync(laptop, desk);
        for (ReviewComputer* c : {&laptop, &desk}) {
            EXPECT_FALSE(c->holds(kReviewWords, QDate(2027, 1, 12))) << c->name << " after the sync: " << reviewDays(*c, kReviewWords).toStdString();
            EXPECT_EQ(c->twice(kReviewWords), QStringList());
        }
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

}  // namespace

namespace {

// The laptop's backup is made on Tuesday night, after 背单词 was ticked on Monday and Tuesday and
// 晨读 rolled past Monday and Tuesday. On Wednesday the student deletes Tuesday's ticked 背单词,
// Monday's 晨读 past copy, and on Thursday Thursday's open 背单词 (to stop the words for a while),
// then syncs with the desk; on Friday the student imports Tuesday's backup on the laptop (or on
// the desk) and the two sync again. Nothing deleted is back, and no day has two.
TEST(RepeatReviewImport, ABackupMadeBeforeTheDeletionsBringsNoneBack)
{
    const ReviewScope review;
    for (const bool onDesk : {false, true}) {
        SCOPED_TRACE(onDesk ? "imported on the desk" : "imported on the laptop");
        reviewZone("Asia/Shanghai");
        const std::vector<Task> tasks{reviewWords(), reviewReading()};
        ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
        ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
        laptop.start(tasks);
        desk.start(tasks);
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        both(reviewAt(1, 11, 21, 0));
        reviewTick(laptop, kReviewWords);
        both(reviewAt(1, 12, 21, 0));
        reviewTick(laptop, kReviewWords);
        both(reviewAt(1, 12, 22, 30));
        reviewSync(laptop, desk);
        const DataBundle backup = laptop.bundle();
        both(reviewAt(1, 13, 8, 0));
        reviewDelete(laptop, kReviewWords, QDate(2027, 1, 12), TaskType::deadline);
        reviewDelete(laptop, kReviewReading, QDate(2027, 1, 11), TaskType::fixedlegacy);
        both(reviewAt(1, 13, 9, 0));
        reviewSync(laptop, desk);
        both(reviewAt(1, 13, 21, 0));
        reviewTick(desk, kReviewWords);
        both(reviewAt(1, 14, 8, 0));
        reviewSync(laptop, desk);
        reviewDelete(desk, kReviewWords, QDate(2027, 1, 14), TaskType::deadline);
        both(reviewAt(1, 14, 9, 0));
        reviewSync(laptop, desk);
        both(reviewAt(1, 15, 10, 0));
        ReviewComputer& importer = onDesk ? desk : laptop;
        IncomingMergeOptions import;
        import.import = true;
        importer.takeIn(backup, import);
        both(reviewAt(1, 15, 11, 0));
        reviewSync(laptop, desk);
        both(reviewAt(1, 16, 11, 0));
        reviewSync(laptop, desk);
        for (ReviewComputer* c : {&laptop, &desk}) {
            SCOPED_TRACE(c->name);
            EXPECT_FALSE(c->holds(kReviewWords, QDate(2027, 1, 12))) << reviewDays(*c, kReviewWords).toStdString();
            EXPECT_FALSE(c->holds(kReviewReading, QDate(2027, 1, 11))) << reviewDays(*c, kReviewReading).toStdString();
            for (int d = 14; d <= 20; ++d) {
                EXPECT_FALSE(c->holds(kReviewWords, QDate(2027, 1, d))) << reviewDays(*c, kReviewWords).toStdString();
            }
            EXPECT_EQ(reviewTwice({c}), QStringList());
        }
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

// Three computers (laptop, desk, the library's) each tick Tuesday's 背单词 without a sync between,
// so each has a Wednesday's of its own, and the student studies on each (10, 20 and 40 minutes).
// The syncs go round the ring (laptop and desk, desk and library, library and laptop) and round
// again: each holds one Wednesday's with every minute once.
TEST(RepeatReviewThree, EveryMinuteOnThreeComputersWednesdaysIsKeptOnce)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    const std::vector<Task> tasks{reviewWords()};
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer library("library", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start(tasks);
    desk.start(tasks);
    library.start(tasks);
    const auto all = [&](const DateTime& now) {
        for (ReviewComputer* c : {&laptop, &desk, &library}) {
            c->at(now);
        }
    };
    const QDate wednesday(2027, 1, 13);
    all(reviewAt(1, 11, 21, 0));
    reviewTick(laptop, kReviewWords);
    all(reviewAt(1, 11, 22, 0));
    reviewSync(laptop, desk);
    reviewSync(laptop, library);
    all(reviewAt(1, 12, 21, 0));
    reviewTick(laptop, kReviewWords);
    all(reviewAt(1, 12, 21, 10));
    reviewTick(desk, kReviewWords);
    all(reviewAt(1, 12, 21, 20));
    reviewTick(library, kReviewWords);
    all(reviewAt(1, 13, 8, 0));
    reviewStudy(laptop, kReviewWords, wednesday, 10min);
    reviewStudy(desk, kReviewWords, wednesday, 20min);
    reviewStudy(library, kReviewWords, wednesday, 40min);
    all(reviewAt(1, 13, 12, 0));
    reviewSync(laptop, desk);
    all(reviewAt(1, 13, 14, 0));
    reviewSync(desk, library);
    all(reviewAt(1, 13, 15, 0));
    reviewSync(library, laptop);
    all(reviewAt(1, 13, 16, 0));
    reviewSync(laptop, desk);
    reviewSync(desk, library);
    reviewSync(library, laptop);
    all(reviewAt(1, 13, 17, 0));
    reviewSync(laptop, desk);
    reviewSync(desk, library);
    for (ReviewComputer* c : {&laptop, &desk, &library}) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(c->days(kReviewWords).value(wednesday).size(), 1) << reviewDays(*c, kReviewWords).toStdString();
        EXPECT_EQ(c->booked(kReviewWords), 70min);
    }
    for (ReviewComputer* c : {&laptop, &desk, &library}) {
        c->close();
    }
}

}  // namespace

namespace {

struct ReviewChangeDay {
    const char* name;
    QDate day;     // the day Berlin's clock changes
    QTime due;     // when 背单词 is due, and 晨读 starts, each day
};

// Two computers in Berlin. 背单词 is due daily and 晨读 runs daily for half an hour at the same
// wall time, near midnight or in the small hours that the change skips or repeats. The day
// before the change, the day's 背单词 is ticked on both computers without a sync between (each
// goes on to the change day's of its own); the two sync; the change day's is ticked on the desk,
// and on the laptop (after a sync) the student deletes that ticked change day's 背单词 and 晨读's
// past copy of the change day; then the day after's is ticked on the laptop. After the syncs
// settle, neither computer holds a change day's 背单词 or 晨读, each holds one of every other day,
// and both show the same.
TEST(RepeatReviewChangeDays, TicksAndDeletionsOnBothChangeDaysLeaveOneADay)
{
    const ReviewScope review;
    const ReviewChangeDay rows[] = {
        {"spring, 02:30 (skipped)", QDate(2027, 3, 28), QTime(2, 30)},
        {"spring, 00:15", QDate(2027, 3, 28), QTime(0, 15)},
        {"spring, 23:45", QDate(2027, 3, 28), QTime(23, 45)},
        {"autumn, 02:30 (twice)", QDate(2027, 10, 31), QTime(2, 30)},
        {"autumn, 00:15", QDate(2027, 10, 31), QTime(0, 15)},
        {"autumn, 23:45", QDate(2027, 10, 31), QTime(23, 45)},
    };
    for (const ReviewChangeDay& row : rows) {
        SCOPED_TRACE(row.name);
        reviewZone("Europe/Berlin");
        const QDate before = row.day.addDays(-2);
        const DateTime first = DateTime::fromDateAndTime(before, row.due);
        Task words(first, Task::endlessRepeatEnd(), first);
        words.uid = QStringLiteral("words-1");
        words.summary = kReviewWords;
        words.repeatType = TaskRepeatType::days;
        words.repeatPeriod = 1;
        words.createdAt = DateTime::fromDateAndTime(before.addDays(-1), QTime(12, 0));
        words.updatedAt = words.createdAt;
        Task reading = activity(first, first + 30min, TaskRepeatType::days, 1);
        reading.uid = QStringLiteral("reading-1");
        reading.summary = kReviewReading;
        reading.createdAt = words.createdAt;
        reading.updatedAt = words.createdAt;
        const DateTime start = DateTime::fromDateAndTime(before.addDays(-1), QTime(12, 0));
        ReviewComputer laptop("laptop", "Europe/Berlin", start);
        ReviewComputer desk("desk", "Europe/Berlin", start);
        laptop.start({words, reading});
        desk.start({words, reading});
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        // An hour before each day's due time (the wall time as the day has it).
        const auto beforeDue = [&](const QDate& day) {
            return DateTime::fromDateAndTime(day, row.due) - 60min;
        };
        both(beforeDue(before));
        reviewTick(laptop, kReviewWords);
        both(beforeDue(before) + 40min);
        reviewSync(laptop, desk);
        const QDate dayBefore = row.day.addDays(-1);
        both(beforeDue(dayBefore));
        reviewTick(desk, kReviewWords);
        both(beforeDue(dayBefore) + 10min);
        reviewTick(laptop, kReviewWords);
        both(beforeDue(dayBefore) + 20min);
        reviewSync(laptop, desk);
        QStringList problems = reviewTwice({&laptop, &desk});
        both(beforeDue(row.day));
        reviewTick(desk, kReviewWords);
        both(beforeDue(row.day.addDays(1)) - 2h);
        reviewSync(laptop, desk);
        problems << reviewTwice({&laptop, &desk});
        reviewDelete(laptop, kReviewWords, row.day, TaskType::deadline);
        reviewDelete(laptop, kReviewReading, row.day, TaskType::fixedlegacy);
        both(beforeDue(row.day.addDays(1)));
        reviewTick(laptop, kReviewWords);
        both(beforeDue(row.day.addDays(1)) + 30min);
        reviewSync(laptop, desk);
        problems << reviewTwice({&laptop, &desk});
        both(beforeDue(row.day.addDays(2)) + 30min);
        reviewSync(laptop, desk);
        problems << reviewTwice({&laptop, &desk});
        EXPECT_EQ(problems, QStringList());
        for (ReviewComputer* c : {&laptop, &desk}) {
            SCOPED_TRACE(c->name);
            EXPECT_FALSE(c->holds(kReviewWords, row.day)) << reviewDays(*c, kReviewWords).toStdString();
            EXPECT_FALSE(c->holds(kReviewReading, row.day)) << reviewDays(*c, kReviewReading).toStdString();
            for (const QDate& d : {before, dayBefore, row.day.addDays(1), row.day.addDays(2)}) {
                EXPECT_TRUE(c->holds(kReviewWords, d)) << d.toString(Qt::ISODate).toStdString() << ": " << reviewDays(*c, kReviewWords).toStdString();
            }
        }
        EXPECT_EQ(reviewDays(laptop, kReviewWords), reviewDays(desk, kReviewWords));
        EXPECT_EQ(reviewDays(laptop, kReviewReading), reviewDays(desk, kReviewReading));
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

}  // namespace

namespace {

struct ReviewZoneRow {
    const char* name;
    const char* deskZone;
    const char* laptopZone;
    bool deskDeletes;
};

// The occurrences of 背单词 a computer holds due at `from` or later, as Shanghai reads them.
QStringList reviewWordsFrom(ReviewComputer& c, const DateTime& from)
{
    c.use();
    QStringList out;
    for (const Task& t : c.list.items()) {
        if (t.summary == kReviewWords && !(t.endTime < from)) {
            out << t.endTime.toUtc().toIso8601String() + QLatin1Char('/') + t.uid;
        }
    }
    return out;
}

// A desk computer in Shanghai and a laptop in New York (or Berlin), one student. 背单词 is due
// daily at 00:30 Shanghai time (the evening or morning before, on the other side). The day's
// occurrence is ticked on both computers without a sync between, so each goes on to a next
// occurrence of its own; then the student deletes that next occurrence on one computer, to end
// the repeat, and the two sync twice. Neither computer holds an occurrence from the deleted one on.
TEST(RepeatReviewZones, AnOpenOccurrenceDeletedInOneZoneEndsTheTwinTheOtherZoneMade)
{
    const ReviewScope review;
    const ReviewZoneRow rows[] = {
        {"Shanghai deletes, New York made a twin", "Asia/Shanghai", "America/New_York", true},
        {"New York deletes, Shanghai made a twin", "Asia/Shanghai", "America/New_York", false},
        {"Shanghai deletes, Berlin made a twin", "Asia/Shanghai", "Europe/Berlin", true},
        {"Berlin deletes, Shanghai made a twin", "Asia/Shanghai", "Europe/Berlin", false},
    };
    for (const ReviewZoneRow& row : rows) {
        SCOPED_TRACE(row.name);
        // 2027-01-12 00:30 in Shanghai.
        const DateTime first = DateTime::utc(2027, 1, 11, 16, 30);
        Task words(first, Task::endlessRepeatEnd(), first);
        words.uid = QStringLiteral("words-1");
        words.summary = kReviewWords;
        words.repeatType = TaskRepeatType::days;
        words.repeatPeriod = 1;
        words.createdAt = DateTime::utc(2027, 1, 10, 4, 0);
        words.updatedAt = words.createdAt;
        const DateTime start = DateTime::utc(2027, 1, 11, 4, 0);
        ReviewComputer desk("desk", row.deskZone, start);
        ReviewComputer laptop("laptop", row.laptopZone, start);
        desk.start({words});
        laptop.start({words});
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        both(DateTime::utc(2027, 1, 11, 16, 0));
        reviewTick(desk, kReviewWords);
        both(DateTime::utc(2027, 1, 11, 16, 10));
        reviewSync(laptop, desk);
        // The occurrence due 2027-01-13 00:30 Shanghai, ticked on both apart.
        both(DateTime::utc(2027, 1, 12, 16, 0));
        reviewTick(desk, kReviewWords);
        both(DateTime::utc(2027, 1, 12, 16, 10));
        reviewTick(laptop, kReviewWords);
        const DateTime next = DateTime::utc(2027, 1, 13, 16, 30);
        ASSERT_EQ(reviewWordsFrom(desk, next).size(), 1);
        ASSERT_EQ(reviewWordsFrom(laptop, next).size(), 1);
        both(DateTime::utc(2027, 1, 13, 0, 0));
        ReviewComputer& deleter = row.deskDeletes ? desk : laptop;
        deleter.use();
        deleter.edit([&](const Task& t) { return t.summary == kReviewWords && t.endTime == next; },
                     [](Task& t) {
                         t.status = TaskStatus::deleted;
                         t.markEdited();
                     });
        ASSERT_EQ(reviewWordsFrom(deleter, next), QStringList());
        both(DateTime::utc(2027, 1, 13, 1, 0));
        reviewSync(laptop, desk);
        both(DateTime::utc(2027, 1, 13, 2, 0));
        reviewSync(laptop, desk);
        both(DateTime::utc(2027, 1, 14, 2, 0));
        for (ReviewComputer* c : {&laptop, &desk}) {
            EXPECT_EQ(reviewWordsFrom(*c, next), QStringList()) << c->name << " (" << c->zone.constData() << ")";
        }
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

}  // namespace

namespace {

// 晨读 runs daily 07:00–07:30. On Monday morning the student reads with the focus timer on the
// laptop (15 minutes booked on 晨读), then on the desk (10 minutes), with no sync until the
// evening; by then each computer has rolled 晨读 past Monday, leaving a past copy of its own.
// After the sync each holds one Monday's 晨读 with the 25 minutes.
TEST(RepeatReviewMinutes, MinutesStudiedOnAnActivitysOccurrenceOnBothComputersAreAllKept)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    const std::vector<Task> tasks{reviewReading()};
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start(tasks);
    desk.start(tasks);
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    const QDate monday(2027, 1, 11);
    for (auto [c, at, spent] : {std::tuple{&laptop, 15, 15min}, std::tuple{&desk, 28, 10min}}) {
        both(reviewAt(1, 11, 7, at));
        c->use();
        ASSERT_TRUE(TaskTimeBooking::addTimeSpent(QStringLiteral("reading-1"), spent, std::nullopt));
        settleReview();
    }
    both(reviewAt(1, 11, 20, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 11, 20, 30));
    reviewSync(laptop, desk);
    for (ReviewComputer* c : {&laptop, &desk}) {
        EXPECT_EQ(c->booked(kReviewReading), 25min) << c->name << ": " << reviewDays(*c, kReviewReading).toStdString();
        EXPECT_EQ(c->days(kReviewReading).value(monday).size(), 1) << c->name;
    }
    laptop.close();
    desk.close();
}

// Three computers each book minutes on Monday's 晨读 (15, 10 and 20) with no sync until the
// evening, when each has rolled past Monday with a past copy of its own. The library takes the
// desk's data in first (the desk's copy gives way there), and the desk, not having taken the
// library's, books 5 more minutes on its own copy. The syncs then go round the ring twice: each
// holds one Monday's 晨读 with every minute once.
TEST(RepeatReviewMinutes, MinutesOnAnActivitysOccurrenceOnThreeComputersAreKeptOnce)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    const std::vector<Task> tasks{reviewReading()};
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer library("library", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start(tasks);
    desk.start(tasks);
    library.start(tasks);
    const auto all = [&](const DateTime& now) {
        for (ReviewComputer* c : {&laptop, &desk, &library}) {
            c->at(now);
        }
    };
    const QDate monday(2027, 1, 11);
    for (auto [c, at, spent] : {std::tuple{&laptop, 10, 15min}, std::tuple{&desk, 20, 10min}, std::tuple{&library, 25, 20min}}) {
        all(reviewAt(1, 11, 7, at));
        c->use();
        ASSERT_TRUE(TaskTimeBooking::addTimeSpent(QStringLiteral("reading-1"), spent, std::nullopt));
        settleReview();
    }
    all(reviewAt(1, 11, 20, 0));
    library.takeIn(desk.bundle());
    all(reviewAt(1, 11, 20, 10));
    Task* copy = desk.find(kReviewReading, monday, TaskType::fixedlegacy);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(TaskTimeBooking::addTimeSpent(copy->uid, 5min, std::nullopt));
    desk.controller->updateDeadlineList();
    settleReview();
    for (const auto& [hour, minute] : {std::pair{20, 30}, std::pair{21, 0}}) {
        all(reviewAt(1, 11, hour, minute));
        reviewSync(laptop, desk);
        reviewSync(desk, library);
        reviewSync(library, laptop);
    }
    for (ReviewComputer* c : {&laptop, &desk, &library}) {
        EXPECT_EQ(c->booked(kReviewReading), 50min) << c->name << ": " << reviewDays(*c, kReviewReading).toStdString();
        EXPECT_EQ(c->days(kReviewReading).value(monday).size(), 1) << c->name;
    }
    for (ReviewComputer* c : {&laptop, &desk, &library}) {
        c->close();
    }
}

}  // namespace

namespace {

// 背单词 ticked on Monday on the laptop, the two synced. On Tuesday at 08:00 the student ticks
// Tuesday's 背单词 on the laptop (it goes on to Wednesday's). At 10:00 the student, who meant to
// stop the words, deletes Tuesday's occurrence on the desk, not yet synced; then the two sync
// twice. The deletion came last: Tuesday's is gone on both, and the repeat does not go on from it
// (no Wednesday's). The tick and the deletion never met on one computer, so only their clocks
// order them: had the laptop's clock run a day ahead at the tick, the tick would win (the README
// says so under the order of changes).
TEST(RepeatReviewClock, AnOccurrenceDeletedAfterATickOnTheOtherComputerStaysDeleted)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start({reviewWords()});
    desk.start({reviewWords()});
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    both(reviewAt(1, 11, 21, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 11, 22, 30));
    reviewSync(laptop, desk);
    desk.at(reviewAt(1, 12, 8, 0));
    laptop.at(reviewAt(1, 12, 8, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 12, 9, 0));
    both(reviewAt(1, 12, 10, 0));
    reviewDelete(desk, kReviewWords, QDate(2027, 1, 12), TaskType::deadline);
    both(reviewAt(1, 12, 11, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 12, 12, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 13, 12, 0));
    for (ReviewComputer* c : {&laptop, &desk}) {
        EXPECT_EQ(reviewWordsFrom(*c, reviewAt(1, 12, 0)), QStringList()) << c->name;
    }
    laptop.close();
    desk.close();
    Locator::reset();
}

// Monday's 背单词 was ticked on two computers apart: on the desk in time (it went on to Tuesday's)
// and on another one days late, under a clock a day ahead (it went on to Wednesday's, stamped
// Thursday morning); both computers hold both by Tuesday 09:00. At 10:00 the student deletes
// Tuesday's on the desk, to stop the words. The deletion is the last word on every version the
// desk held, however far ahead the clock that stamped one ran: nothing of the words from Tuesday
// on stays on either computer.
TEST(RepeatReviewClock, ADeletionEndsTheTwinsItsComputerHeldStampedByAClockAhead)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    Task monday = reviewWords();
    monday.status = TaskStatus::completed;
    monday.updatedAt = reviewAt(1, 11, 21);
    monday.doneChangedAt = monday.updatedAt;
    const auto next = [&monday](const QString& uid, int day, const DateTime& made) {
        Task t = monday;
        t.uid = uid;
        t.fromUid = monday.uid;
        t.status = TaskStatus::running;
        t.startTime = reviewAt(1, day, 22);
        t.endTime = t.startTime;
        t.createdAt = made;
        t.updatedAt = made;
        t.doneChangedAt.reset();
        return t;
    };
    const std::vector<Task> tasks{monday, next(QStringLiteral("words-1~tue"), 12, reviewAt(1, 11, 21)),
                                  next(QStringLiteral("words-1~wed"), 13, reviewAt(1, 14, 8))};
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 12, 9));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 12, 9));
    laptop.start(tasks);
    desk.start(tasks);
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    both(reviewAt(1, 12, 10, 0));
    reviewDelete(desk, kReviewWords, QDate(2027, 1, 12), TaskType::deadline);
    both(reviewAt(1, 12, 11, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 12, 12, 0));
    reviewSync(laptop, desk);
    for (ReviewComputer* c : {&laptop, &desk}) {
        EXPECT_EQ(reviewWordsFrom(*c, reviewAt(1, 12, 0)), QStringList()) << c->name;
    }
    laptop.close();
    desk.close();
}

}  // namespace

namespace {

struct ReviewOldListRow {
    const char* name;
    bool deskDeletesSunday;  // the desk deletes Sunday's ticked occurrence before the ticks
    bool laptopEnds;         // the laptop deletes its Tuesday's open occurrence before the sync
};

// 背单词 as an earlier build stored it on both computers: occurrences with plain uids linked only
// by fromUid (Saturday "w" and Sunday ticked, Monday's open). The laptop clears the completed
// ones (Saturday's and Sunday's); the desk may delete Sunday's; Monday's is ticked on both
// without a sync between (each goes on to a Tuesday's of its own); the laptop may then delete its
// Tuesday's, to end the repeat. After the syncs each computer holds one Tuesday's, or none from
// Tuesday on when the laptop ended the repeat, and nothing it deleted.
TEST(RepeatReviewOldList, AnEarlierBuildsChainTickedOnBothComputersKeepsOneADay)
{
    const ReviewScope review;
    const ReviewOldListRow rows[] = {
        {"both tick Monday's", false, false},
        {"the desk deleted Sunday's", true, false},
        {"the laptop ends the repeat", false, true},
        {"the desk deleted Sunday's, the laptop ends the repeat", true, true},
    };
    for (const ReviewOldListRow& row : rows) {
        SCOPED_TRACE(row.name);
        reviewZone("Asia/Shanghai");
        const auto words = [](const QString& uid, std::optional<QString> from, int day, TaskStatus status) {
            Task t(reviewAt(1, day, 22), Task::endlessRepeatEnd(), reviewAt(1, day, 22));
            t.uid = uid;
            t.summary = kReviewWords;
            t.repeatType = TaskRepeatType::days;
            t.repeatPeriod = 1;
            t.fromUid = std::move(from);
            t.status = status;
            t.createdAt = reviewAt(1, day - 1, 21);
            t.updatedAt = status == TaskStatus::completed ? reviewAt(1, day, 21) : t.createdAt;
            return t;
        };
        const QString saturday = QStringLiteral("w");
        const QString sunday = QStringLiteral("3f0c6a1e-8b7d-4c2a-9e51-6d4b2a1c0f93");
        const QString monday = QStringLiteral("9a2e4c6b-1d3f-4e5a-8b7c-0d9e8f7a6b5c");
        const std::vector<Task> chain{words(saturday, std::nullopt, 9, TaskStatus::completed),
                                      words(sunday, saturday, 10, TaskStatus::completed),
                                      words(monday, sunday, 11, TaskStatus::running)};
        ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 8));
        ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 8));
        laptop.start(chain);
        desk.start(chain);
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        both(reviewAt(1, 11, 9, 0));
        laptop.use();
        laptop.controller->removeCompletedDeadline();
        settleReview();
        if (row.deskDeletesSunday) {
            reviewDelete(desk, kReviewWords, QDate(2027, 1, 10), TaskType::deadline);
        }
        both(reviewAt(1, 11, 21, 0));
        reviewTick(desk, kReviewWords);
        both(reviewAt(1, 11, 21, 30));
        reviewTick(laptop, kReviewWords);
        if (row.laptopEnds) {
            reviewDelete(laptop, kReviewWords, QDate(2027, 1, 12), TaskType::deadline);
        }
        both(reviewAt(1, 11, 22, 30));
        reviewSync(laptop, desk);
        both(reviewAt(1, 12, 8, 0));
        reviewSync(laptop, desk);
        both(reviewAt(1, 13, 8, 0));
        for (ReviewComputer* c : {&laptop, &desk}) {
            SCOPED_TRACE(c->name);
            const QStringList from = reviewWordsFrom(*c, reviewAt(1, 12, 0));
            EXPECT_EQ(from.size(), row.laptopEnds ? 0 : 1) << from.join(QLatin1Char(' ')).toStdString();
            EXPECT_FALSE(c->holds(kReviewWords, QDate(2027, 1, 9))) << reviewDays(*c, kReviewWords).toStdString();
            EXPECT_FALSE(c->holds(kReviewWords, QDate(2027, 1, 10))) << reviewDays(*c, kReviewWords).toStdString();
            EXPECT_EQ(reviewTwice({c}), QStringList());
        }
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

}  // namespace

namespace {

struct ReviewTickStep {
    bool onLaptop;
    bool done;    // ticked, or the tick taken back
    int minute;   // past Tuesday 21:00
    bool syncAfter;
};

struct ReviewTickRow {
    const char* name;
    std::vector<ReviewTickStep> steps;
    bool tuesdayDone;  // how Tuesday's ends, by the student's last action
};

// Tuesday's 背单词 ticked and the tick taken back on either computer, with or without a sync
// between, Monday's ticked and synced before. After the syncs settle both computers agree: Tuesday's
// is ticked as the student last left it, with one Wednesday's when it is ticked and none when
// it is open, and no day has two.
TEST(RepeatReviewTakenBack, ATickTakenBackOnEitherComputerLeavesTheLastWordAndOneNext)
{
    const ReviewScope review;
    const ReviewTickRow rows[] = {
        {"ticked on the laptop, taken back there", {{true, true, 0, false}, {true, false, 5, false}}, false},
        {"ticked on the laptop, synced, taken back on the desk", {{true, true, 0, true}, {false, false, 5, false}}, false},
        {"ticked on the laptop, synced, taken back on the desk, ticked again on the laptop",
         {{true, true, 0, true}, {false, false, 5, false}, {true, true, 10, false}}, true},
        {"ticked on both apart, taken back on the desk",
         {{true, true, 0, false}, {false, true, 5, false}, {false, false, 10, false}}, false},
        {"ticked on both apart, synced, taken back on the laptop, ticked again on the desk",
         {{true, true, 0, false}, {false, true, 5, true}, {true, false, 10, true}, {false, true, 15, false}}, true},
    };
    for (const ReviewTickRow& row : rows) {
        SCOPED_TRACE(row.name);
        reviewZone("Asia/Shanghai");
        ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
        ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
        laptop.start({reviewWords()});
        desk.start({reviewWords()});
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        both(reviewAt(1, 11, 21, 0));
        reviewTick(laptop, kReviewWords);
        both(reviewAt(1, 11, 22, 30));
        reviewSync(laptop, desk);
        const QDate tuesday(2027, 1, 12);
        for (const ReviewTickStep& s : row.steps) {
            both(reviewAt(1, 12, 21, s.minute));
            ReviewComputer& c = s.onLaptop ? laptop : desk;
            c.edit([&](const Task& t) { return t.summary == kReviewWords && t.endTime.toLocal().date() == tuesday; },
                   [&](Task& t) {
                       t.status = s.done ? TaskStatus::completed : TaskStatus::running;
                       t.markTicked();
                   });
            if (s.syncAfter) {
                both(reviewAt(1, 12, 21, s.minute + 1));
                reviewSync(laptop, desk);
            }
        }
        both(reviewAt(1, 12, 21, 40));
        reviewSync(laptop, desk);
        both(reviewAt(1, 12, 21, 50));
        reviewSync(laptop, desk);
        const QString tue = row.tuesdayDone ? QStringLiteral("01-12 22:00✓") : QStringLiteral("01-12 22:00");
        for (ReviewComputer* c : {&laptop, &desk}) {
            SCOPED_TRACE(c->name);
            EXPECT_EQ(c->days(kReviewWords).value(tuesday), QStringList{tue});
            EXPECT_EQ(c->days(kReviewWords).value(tuesday.addDays(1)).size(), row.tuesdayDone ? 1 : 0)
                << reviewDays(*c, kReviewWords).toStdString();
            EXPECT_EQ(reviewTwice({c}), QStringList());
        }
        EXPECT_EQ(reviewDays(laptop, kReviewWords), reviewDays(desk, kReviewWords));
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

}  // namespace

namespace {

// Three computers each tick Tuesday's 背单词 without a sync between (each goes on to a Wednesday's
// of its own). On Wednesday morning the student deletes Wednesday's open occurrence on the laptop,
// to end the repeat; the library meanwhile studies 15 minutes on its own Wednesday's (before the
// deletion). The word reaches the library only through the desk. After the syncs none of the three
// holds an occurrence from Wednesday on.
TEST(RepeatReviewThree, AnOpenOccurrenceDeletedOnOneOfThreeEndsTheTwinsOfTheOtherTwo)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    const std::vector<Task> tasks{reviewWords()};
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer library("library", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start(tasks);
    desk.start(tasks);
    library.start(tasks);
    const auto all = [&](const DateTime& now) {
        for (ReviewComputer* c : {&laptop, &desk, &library}) {
            c->at(now);
        }
    };
    all(reviewAt(1, 11, 21, 0));
    reviewTick(laptop, kReviewWords);
    all(reviewAt(1, 11, 22, 0));
    reviewSync(laptop, desk);
    reviewSync(desk, library);
    all(reviewAt(1, 12, 21, 0));
    reviewTick(library, kReviewWords);
    all(reviewAt(1, 12, 21, 10));
    reviewTick(desk, kReviewWords);
    all(reviewAt(1, 12, 21, 20));
    reviewTick(laptop, kReviewWords);
    all(reviewAt(1, 13, 7, 0));
    reviewStudy(library, kReviewWords, QDate(2027, 1, 13), 15min);
    all(reviewAt(1, 13, 8, 0));
    reviewDelete(laptop, kReviewWords, QDate(2027, 1, 13), TaskType::deadline);
    all(reviewAt(1, 13, 9, 0));
    reviewSync(laptop, desk);
    all(reviewAt(1, 13, 10, 0));
    reviewSync(desk, library);
    all(reviewAt(1, 13, 11, 0));
    reviewSync(library, laptop);
    reviewSync(laptop, desk);
    all(reviewAt(1, 14, 11, 0));
    for (ReviewComputer* c : {&laptop, &desk, &library}) {
        EXPECT_EQ(reviewWordsFrom(*c, reviewAt(1, 13, 0)), QStringList()) << c->name;
    }
    for (ReviewComputer* c : {&laptop, &desk, &library}) {
        c->close();
    }
}

}  // namespace

namespace {

// Both computers are on on Monday morning and each rolls 晨读 past Monday, leaving a past copy of
// its own. Before any sync the student deletes Monday's past copy on the laptop; then the two
// sync. Monday's 晨读 is back on neither computer, and Tuesday's is still there.
TEST(RepeatRecheckPastCopy, APastCopyDeletedBeforeItsTwinArrivedStaysDeleted)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start({reviewReading()});
    desk.start({reviewReading()});
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    const QDate monday(2027, 1, 11);
    both(reviewAt(1, 11, 8, 0));
    ASSERT_NE(laptop.find(kReviewReading, monday, TaskType::fixedlegacy), nullptr) << reviewDays(laptop, kReviewReading).toStdString();
    reviewDelete(laptop, kReviewReading, monday, TaskType::fixedlegacy);
    both(reviewAt(1, 11, 9, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 11, 10, 0));
    reviewSync(laptop, desk);
    for (ReviewComputer* c : {&laptop, &desk}) {
        SCOPED_TRACE(c->name);
        EXPECT_FALSE(c->holds(kReviewReading, monday)) << reviewDays(*c, kReviewReading).toStdString();
        EXPECT_TRUE(c->holds(kReviewReading, monday.addDays(1))) << reviewDays(*c, kReviewReading).toStdString();
        EXPECT_EQ(reviewTwice({c}), QStringList());
    }
    laptop.close();
    desk.close();
}

// 背单词 ticked on Monday and Tuesday on the laptop (synced with the desk after each). On Tuesday
// night the student clears the completed tasks on the laptop; the desk, not yet synced, has
// studied 10 minutes on Wednesday's. After the syncs neither computer holds Monday's or Tuesday's,
// each holds one Wednesday's with the 10 minutes.
TEST(RepeatRecheckClear, CompletedOccurrencesClearedOnOneComputerStayCleared)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start({reviewWords()});
    desk.start({reviewWords()});
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    both(reviewAt(1, 11, 21, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 11, 22, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 12, 21, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 12, 21, 30));
    reviewSync(laptop, desk);
    both(reviewAt(1, 12, 22, 30));
    laptop.use();
    laptop.controller->removeCompletedDeadline();
    settleReview();
    reviewStudy(desk, kReviewWords, QDate(2027, 1, 13), 10min);
    both(reviewAt(1, 12, 23, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 13, 8, 0));
    reviewSync(laptop, desk);
    desk.clock.set(reviewAt(1, 13, 9, 0));
    desk.restart();
    for (ReviewComputer* c : {&laptop, &desk}) {
        SCOPED_TRACE(c->name);
        EXPECT_FALSE(c->holds(kReviewWords, QDate(2027, 1, 11))) << reviewDays(*c, kReviewWords).toStdString();
        EXPECT_FALSE(c->holds(kReviewWords, QDate(2027, 1, 12))) << reviewDays(*c, kReviewWords).toStdString();
        EXPECT_EQ(c->days(kReviewWords).value(QDate(2027, 1, 13)).size(), 1) << reviewDays(*c, kReviewWords).toStdString();
        EXPECT_EQ(c->booked(kReviewWords), 10min);
    }
    laptop.close();
    desk.close();
}

// A plain task (交作业, due Wednesday) and 背单词. The laptop's backup is made on Monday night; on
// Tuesday the student deletes 交作业 on the laptop and the two sync. On Wednesday the student
// imports Monday's backup on the desk (or a fresh one made on the laptop right after the
// deletion), and the two sync. 交作业 is back on neither computer; 背单词 is as it was (Monday's
// ticked, Tuesday's open).
TEST(RepeatRecheckImport, APlainTaskDeletedStaysDeletedAfterAnImport)
{
    const ReviewScope review;
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "a fresh backup" : "Monday's backup");
        reviewZone("Asia/Shanghai");
        Task homework = deadline(reviewAt(1, 13, 18));
        homework.uid = QStringLiteral("homework-1");
        homework.summary = QStringLiteral("交作业");
        homework.createdAt = reviewAt(1, 10, 9);
        homework.updatedAt = homework.createdAt;
        const std::vector<Task> tasks{reviewWords(), homework};
        ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
        ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
        laptop.start(tasks);
        desk.start(tasks);
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        both(reviewAt(1, 11, 21, 0));
        reviewTick(laptop, kReviewWords);
        both(reviewAt(1, 11, 22, 0));
        reviewSync(laptop, desk);
        DataBundle backup = laptop.bundle();
        both(reviewAt(1, 12, 8, 0));
        laptop.edit([](const Task& t) { return t.uid == QStringLiteral("homework-1"); },
                    [](Task& t) {
                        t.status = TaskStatus::deleted;
                        t.markEdited();
                    });
        if (fresh) {
            backup = laptop.bundle();
        }
        both(reviewAt(1, 12, 9, 0));
        reviewSync(laptop, desk);
        both(reviewAt(1, 13, 8, 0));
        IncomingMergeOptions import;
        import.import = true;
        desk.takeIn(backup, import);
        both(reviewAt(1, 13, 9, 0));
        reviewSync(laptop, desk);
        for (ReviewComputer* c : {&laptop, &desk}) {
            SCOPED_TRACE(c->name);
            c->use();
            for (const Task& t : c->list.items()) {
                EXPECT_NE(t.uid, QStringLiteral("homework-1")) << "交作业 is back, status " << int(t.status);
            }
            EXPECT_EQ(reviewDays(*c, kReviewWords), QStringLiteral("01-11 22:00✓ 01-12 22:00"));
            EXPECT_EQ(reviewTwice({c}), QStringList());
        }
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

// The laptop's clock runs a day ahead on Tuesday (the student set the date wrong): the upkeep
// there moves on, and 背单词 Tuesday's is ticked under that clock. The student sets the clock back
// to Tuesday 21:30 and the two sync; then both go on to Wednesday and Thursday. Each day holds one
// occurrence on each computer.
TEST(RepeatRecheckClock, AClockSetADayAheadAndBackLeavesOneADay)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start({reviewWords(), reviewReading()});
    desk.start({reviewWords(), reviewReading()});
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    both(reviewAt(1, 11, 21, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 11, 22, 0));
    reviewSync(laptop, desk);
    desk.at(reviewAt(1, 12, 21, 0));
    laptop.at(reviewAt(1, 13, 21, 0));
    reviewTick(laptop, kReviewWords);
    laptop.at(reviewAt(1, 12, 21, 30));
    desk.at(reviewAt(1, 12, 21, 30));
    reviewSync(laptop, desk);
    both(reviewAt(1, 13, 21, 0));
    reviewTick(desk, kReviewWords);
    both(reviewAt(1, 14, 8, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 14, 9, 0));
    reviewSync(laptop, desk);
    EXPECT_EQ(reviewTwice({&laptop, &desk}), QStringList());
    for (ReviewComputer* c : {&laptop, &desk}) {
        SCOPED_TRACE(c->name);
        for (int d = 11; d <= 14; ++d) {
            EXPECT_TRUE(c->holds(kReviewWords, QDate(2027, 1, d))) << d << ": " << reviewDays(*c, kReviewWords).toStdString();
        }
    }
    EXPECT_EQ(reviewDays(laptop, kReviewWords), reviewDays(desk, kReviewWords));
    EXPECT_EQ(reviewDays(laptop, kReviewReading), reviewDays(desk, kReviewReading));
    laptop.close();
    desk.close();
}

}  // namespace

namespace {

struct RecheckTickRow {
    const char* name;
    int syncHour;  // Tuesday, when the two sync after the desk's tick at 21:00
    int syncMinute;
};

// Monday's 背单词 ticked on the laptop and synced. On Tuesday the student ticks Tuesday's on the
// desk at 21:00; the laptop stays on (unticked there) and the two sync before 22:00, or after the
// due time has passed on the laptop. Either way both computers then show Tuesday's ticked and one
// Wednesday's: the tick is the student's last word on Tuesday's.
TEST(RepeatRecheckTick, ATickOnOneComputerOutlivesTheDueTimePassingOnTheOther)
{
    const ReviewScope review;
    const RecheckTickRow rows[] = {
        {"synced at 21:30", 21, 30},
        {"synced at 22:30, after the due time", 22, 30},
        {"synced on Wednesday morning", 24 + 8, 0},
        {"synced at 22:00, the due time", 22, 0},
    };
    for (const RecheckTickRow& row : rows) {
        SCOPED_TRACE(row.name);
        reviewZone("Asia/Shanghai");
        ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
        ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
        laptop.start({reviewWords()});
        desk.start({reviewWords()});
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        both(reviewAt(1, 11, 21, 0));
        reviewTick(laptop, kReviewWords);
        both(reviewAt(1, 11, 22, 0));
        reviewSync(laptop, desk);
        both(reviewAt(1, 12, 21, 0));
        reviewTick(desk, kReviewWords);
        ASSERT_EQ(reviewDays(desk, kReviewWords), QStringLiteral("01-11 22:00✓ 01-12 22:00✓ 01-13 22:00"));
        both(reviewAt(1, 12, 0, 0) + std::chrono::hours(row.syncHour) + std::chrono::minutes(row.syncMinute));
        reviewSync(laptop, desk);
        both(reviewAt(1, 13, 9, 0));
        reviewSync(laptop, desk);
        for (ReviewComputer* c : {&laptop, &desk}) {
            EXPECT_EQ(reviewDays(*c, kReviewWords), QStringLiteral("01-11 22:00✓ 01-12 22:00✓ 01-13 22:00")) << c->name;
        }
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

}  // namespace

namespace {

// On Tuesday evening the student ticks Tuesday's 背单词 on the laptop by mistake (it goes on to
// Wednesday's), studies 15 minutes on Wednesday's, notices and takes the tick back; then the
// laptop syncs with the desk. The 15 minutes the student studied are still counted on both.
TEST(RepeatRecheckTakenBack, MinutesOnTheNextOccurrenceOutliveATickTakenBack)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start({reviewWords()});
    desk.start({reviewWords()});
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    both(reviewAt(1, 11, 21, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 11, 22, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 12, 19, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 12, 19, 5));
    reviewStudy(laptop, kReviewWords, QDate(2027, 1, 13), 15min);
    both(reviewAt(1, 12, 19, 30));
    reviewUntick(laptop, kReviewWords, QDate(2027, 1, 12));
    both(reviewAt(1, 12, 20, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 12, 20, 30));
    reviewSync(laptop, desk);
    for (ReviewComputer* c : {&laptop, &desk}) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(c->booked(kReviewWords), 15min) << reviewDays(*c, kReviewWords).toStdString();
        EXPECT_EQ(c->days(kReviewWords).value(QDate(2027, 1, 12)), QStringList{QStringLiteral("01-12 22:00")});
        EXPECT_EQ(reviewTwice({c}), QStringList());
    }
    laptop.close();
    desk.close();
}

}  // namespace

namespace {

// Two computers in Berlin, 背单词 due daily at 22:00, 晨读 daily 07:00–07:30. On the Saturday
// before the spring change (2027-03-27) and again before the autumn one (2027-10-30) Saturday's
// 背单词 is ticked on both computers without a sync between (each goes on to a Sunday's of its
// own) and the student studies on each computer's Sunday's (10 and 20 minutes) and on 晨读 on
// Sunday morning (5 and 15 minutes); on Sunday evening the two sync. Each holds one Sunday's
// 背单词 with 30 minutes and one Sunday's 晨读 with 20.
TEST(RepeatRecheckChangeDay, MinutesOnTwinsOfTheChangeDayAreKeptOnce)
{
    const ReviewScope review;
    for (const QDate sunday : {QDate(2027, 3, 28), QDate(2027, 10, 31)}) {
        SCOPED_TRACE(sunday.toString(Qt::ISODate).toStdString());
        reviewZone("Europe/Berlin");
        const QDate saturday = sunday.addDays(-1);
        const auto at = [](const QDate& d, int h, int m = 0) { return DateTime::fromDateAndTime(d, QTime(h, m)); };
        Task words(at(saturday, 22), Task::endlessRepeatEnd(), at(saturday, 22));
        words.uid = QStringLiteral("words-1");
        words.summary = kReviewWords;
        words.repeatType = TaskRepeatType::days;
        words.repeatPeriod = 1;
        words.createdAt = at(saturday.addDays(-1), 12);
        words.updatedAt = words.createdAt;
        Task reading = activity(at(saturday, 7), at(saturday, 7, 30), TaskRepeatType::days, 1);
        reading.uid = QStringLiteral("reading-1");
        reading.summary = kReviewReading;
        reading.createdAt = words.createdAt;
        reading.updatedAt = words.createdAt;
        ReviewComputer laptop("laptop", "Europe/Berlin", at(saturday, 6));
        ReviewComputer desk("desk", "Europe/Berlin", at(saturday, 6));
        laptop.start({words, reading});
        desk.start({words, reading});
        const auto both = [&](const DateTime& now) {
            laptop.at(now);
            desk.at(now);
        };
        both(at(saturday, 21, 0));
        reviewTick(laptop, kReviewWords);
        both(at(saturday, 21, 30));
        reviewTick(desk, kReviewWords);
        both(at(sunday, 7, 10));
        for (auto [c, spent] : {std::pair{&laptop, 5min}, std::pair{&desk, 15min}}) {
            c->use();
            ASSERT_TRUE(TaskTimeBooking::addTimeSpent(QStringLiteral("reading-1"), spent, std::nullopt));
            settleReview();
        }
        both(at(sunday, 9, 0));
        reviewStudy(laptop, kReviewWords, sunday, 10min);
        reviewStudy(desk, kReviewWords, sunday, 20min);
        both(at(sunday, 20, 0));
        reviewSync(laptop, desk);
        both(at(sunday, 20, 30));
        reviewSync(laptop, desk);
        for (ReviewComputer* c : {&laptop, &desk}) {
            SCOPED_TRACE(c->name);
            EXPECT_EQ(c->days(kReviewWords).value(sunday).size(), 1) << reviewDays(*c, kReviewWords).toStdString();
            EXPECT_EQ(c->days(kReviewReading).value(sunday).size(), 1) << reviewDays(*c, kReviewReading).toStdString();
            EXPECT_EQ(c->booked(kReviewWords), 30min) << reviewDays(*c, kReviewWords).toStdString();
            EXPECT_EQ(c->booked(kReviewReading), 20min) << reviewDays(*c, kReviewReading).toStdString();
            EXPECT_EQ(reviewTwice({c}), QStringList());
        }
        EXPECT_EQ(reviewDays(laptop, kReviewReading), reviewDays(desk, kReviewReading));
        laptop.close();
        desk.close();
        Locator::reset();
    }
}

}  // namespace

namespace {

// The desk is off from Monday night to Saturday. On Tuesday the laptop ticks Tuesday's 背单词 and
// the student then deletes Wednesday's (the words stop) and, on Wednesday after 07:30, 晨读's open
// occurrence (Thursday's, the reading stops); the laptop is restarted on Friday. On Saturday the
// desk starts (its upkeep rolls 晨读 on from Monday) and the two sync twice. Neither computer holds
// 背单词 from Wednesday on or 晨读 from Thursday on, and what came before is kept.
TEST(RepeatRecheckAway, SeriesEndedWhileTheOtherComputerWasOffStayEnded)
{
    const ReviewScope review;
    reviewZone("Asia/Shanghai");
    const std::vector<Task> tasks{reviewWords(), reviewReading()};
    ReviewComputer laptop("laptop", "Asia/Shanghai", reviewAt(1, 11, 6));
    ReviewComputer desk("desk", "Asia/Shanghai", reviewAt(1, 11, 6));
    laptop.start(tasks);
    desk.start(tasks);
    const auto both = [&](const DateTime& now) {
        laptop.at(now);
        desk.at(now);
    };
    both(reviewAt(1, 11, 21, 0));
    reviewTick(laptop, kReviewWords);
    both(reviewAt(1, 11, 22, 0));
    reviewSync(laptop, desk);
    desk.close();
    laptop.at(reviewAt(1, 12, 21, 0));
    reviewTick(laptop, kReviewWords);
    laptop.at(reviewAt(1, 12, 21, 10));
    reviewDelete(laptop, kReviewWords, QDate(2027, 1, 13), TaskType::deadline);
    laptop.at(reviewAt(1, 13, 8, 0));
    ASSERT_NE(laptop.find(kReviewReading, QDate(2027, 1, 14), TaskType::fixed), nullptr) << reviewDays(laptop, kReviewReading).toStdString();
    reviewDelete(laptop, kReviewReading, QDate(2027, 1, 14), TaskType::fixed);
    const QString readingBefore = reviewDays(laptop, kReviewReading);
    laptop.clock.set(reviewAt(1, 15, 9, 0));
    laptop.restart();
    laptop.at(reviewAt(1, 16, 9, 0));
    desk.clock.set(reviewAt(1, 16, 9, 0));
    desk.restart();
    reviewSync(laptop, desk);
    both(reviewAt(1, 16, 10, 0));
    reviewSync(laptop, desk);
    both(reviewAt(1, 17, 10, 0));
    for (ReviewComputer* c : {&laptop, &desk}) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(reviewDays(*c, kReviewWords), QStringLiteral("01-11 22:00✓ 01-12 22:00✓"));
        EXPECT_EQ(reviewDays(*c, kReviewReading), readingBefore);
    }
    laptop.close();
    desk.close();
}

}  // namespace
