#include "common/qt_print.h"
#include "common/seed_range.h"

#include "database/db_test_env.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_merge.h"
#include "mod/backup/incoming_merge.h"
#include "mod/focus/focus_anchor.h"
#include "mod/focus/focus_deletion.h"
#include "mod/focus/focus_runtime.h"
#include "mod/focus/focus_settling.h"
#include "mod/focus/focus_stats.h"
#include "mod/focus/focus_suspend_store.h"
#include "mod/task/recording_notifications.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "page/focus/focus_entry.h"
#include "page/focus/focus_home_controller.h"
#include "page/focus/focus_page_controller.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace std::chrono_literals;

// ---- two computers ---------------------------------------------------------------------------

namespace {

const DateTime kTwoNow = DateTime::local(2024, 5, 6, 14, 0);

// Runs what the event loop holds until it has been idle a few rounds: the detached store writes,
// settlements and bookings of a page or a tab, which all finish without waiting on a timer.
void drainEvents()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int quiet = 0, round = 0; quiet < 3 && round < 10000; ++round) {
        QCoreApplication::sendPostedEvents();
        quiet = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

Task twoTask(const QString& uid, const QString& title, microseconds spent)
{
    const DateTime end = DateTime::local(2024, 6, 20, 23, 59);
    Task t(end, end, DateTime::local(2024, 5, 1, 9));
    t.uid = uid;
    t.summary = title;
    t.timeSpent = spent;
    t.createdAt = kTwoNow.addDays(-1);
    return t;
}

// One installation of the program on one computer: its own store, live list, task controller and
// timers; the clock is the world's, shared by all. use() makes it the program this process is.
struct FocusInstall {
    explicit FocusInstall(ManualClock& clock) : timers(clock) { run.start(); }
    void use()
    {
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        Locator::put(std::shared_ptr<DateTimeHolder>(&lastUpdate, [](DateTimeHolder*) {}), SharedTags::taskListLastUpdate);
        if (!controller) {
            controller = std::make_unique<TaskController>();
        }
        Locator::put(std::shared_ptr<TaskController>(controller.get(), [](TaskController*) {}));
        TimerSource::install(&timers);
    }
    DatabaseHelper& db() { return *run.db; }
    std::optional<FocusSession> stored(const QString& uid) { return run.db->getFocusSession(uid); }
    microseconds booked(const QString& taskUid) const
    {
        for (const Task& t : list.items()) {
            if (t.uid == taskUid) {
                return t.timeSpent;
            }
        }
        return -1s;
    }
    // Tasks added here and stored, as the task pages store them.
    void addTasks(std::initializer_list<Task> tasks)
    {
        use();
        for (const Task& t : tasks) {
            list.add(t);
        }
        controller->updateDeadlineList();
        controller->updateDeadlineListTime();
    }
    // The bundle this install would send or export now, as its file reads back.
    DataBundle bundle()
    {
        drainEvents();
        use();
        const std::vector<Task>& items = list.items();
        const DataBundle built = runTask(DataBackup::currentBundle(db(), QList<Task>(items.cbegin(), items.cend())));
        std::optional<DataBundle> read = DataBundle::decode(built.encode());
        EXPECT_TRUE(read);
        return read.value_or(DataBundle());
    }
    // What the "导入数据" action does once the student said "导入".
    MergeResult import(const DataBundle& backup)
    {
        use();
        const MergeResult result = runTask(DataBackup::importBundle(db(), list, backup));
        drainEvents();
        return result;
    }
    // The focus tab opening, as at each start of the program.
    void openTab(FocusHomeController& tab)
    {
        use();
        runTask(tab._open());
        drainEvents();
    }

    DbRun run;
    TaskList list;
    DateTimeHolder lastUpdate;
    ManualTimerSource timers;
    std::unique_ptr<TaskController> controller;
};

// `from` sends its bundle to `to`, which merges it as WebDAV and the local network merge it and
// stays the program this process is.
void syncBundle(FocusInstall& from, FocusInstall& to)
{
    const DataBundle sent = from.bundle();
    to.use();
    runTask(mergeIncomingBundle(sent));
    drainEvents();
}

// Leaves a page as the program's end leaves it without a word (killed, or the power gone): the
// page stops, its session as last flushed and its anchor stay, and a run suspended before stays
// suspended. The page's own disposal would suspend it, so what it wrote is taken back.
void cutOff(FocusInstall& install, std::unique_ptr<FocusPageController>& page)
{
    install.use();
    drainEvents();
    const std::optional<SuspendedFocus> before = FocusSuspendStore::suspendedFocus(install.db());
    // What the page wrote of its run and its clock last: the disposal writes both again, paused,
    // and with a start read anew when it sees the wall clock set since the last tick.
    const std::optional<FocusSession> record = install.stored(page->session().uid);
    const std::optional<FocusAnchor> anchor = FocusAnchorStore::load();
    page->dispose();
    drainEvents();
    page.reset();
    if (record) {
        runTask(install.db().saveFocusSession(*record));
    }
    if (before) {
        runTask(FocusSuspendStore::saveSuspendedFocus(install.db(), *before));
    } else {
        runTask(FocusSuspendStore::clearSuspendedFocus(install.db()));
    }
    if (anchor) {
        FocusAnchorStore::save(*anchor);
    } else {
        FocusAnchorStore::clear();
    }
    drainEvents();
}

// Two installations of the program, "here" and on the dorm computer, synchronised through the
// bundle as its JSON travels and merged as WebDAV and the local network merge it. The
// before-import backups go to a scratch home.
class FocusTwoComputersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        Clock::install(&clock);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        FocusRuntime::set(FocusRunState::idle);
    }
    void TearDown() override
    {
        drainEvents();
        for (FocusInstall* install : installs()) {
            install->use();
            EXPECT_TRUE(TaskBoxWrites::flush(2s));
        }
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        FocusPageFlag::setOpen(false);
        qputenv("HOME", m_savedHome);
    }
    virtual std::vector<FocusInstall*> installs() { return {&here, &dorm}; }
    void sync(FocusInstall& from, FocusInstall& to) { syncBundle(from, to); }
    // What a computer does with open sessions: the tab opening (adoption) and a minute's run of
    // its own (settling what it left behind). Neither offers, settles nor books anything here.
    void openFocusOn(FocusInstall& install, const char* when)
    {
        SCOPED_TRACE(when);
        FocusHomeController tab;
        install.openTab(tab);
        EXPECT_FALSE(tab.hasSuspended());
        EXPECT_EQ(tab.notice(), QString());
        FocusPageController page;
        page.open();
        EXPECT_EQ(page.staleNotice(), QString());
        install.timers.advance(1min);
        page.finish();
        drainEvents();
        EXPECT_FALSE(FocusSuspendStore::suspendedFocus(install.db()));
    }
    void openFocusHere(const char* when) { openFocusOn(here, when); }

    ScratchDir home;
    ManualClock clock{kTwoNow};
    RecordingNotifications notifications;
    FocusInstall here{clock};
    FocusInstall dorm{clock};

private:
    QByteArray m_savedHome;
};

}  // namespace

// A run going on at the dorm computer reaches this one labelled "电脑", as every copy labels its
// own: here it is neither settled, nor offered as the run to resume, nor booked. Finished there,
// its time is booked there once and arrives here once.
TEST_F(FocusTwoComputersTest, ARunGoingOnAtTheOtherComputerIsLeftToIt)
{
    const Task paper = twoTask(QStringLiteral("t-paper"), QStringLiteral("写报告"), 120min);
    dorm.addTasks({paper});
    sync(dorm, here);
    ASSERT_EQ(here.booked(paper.uid), 120min);

    dorm.use();
    FocusPageController far;
    far.setTask(paper);
    far.open();
    dorm.timers.advance(20min);
    sync(dorm, here);
    const QString uid = far.session().uid;
    ASSERT_TRUE(here.stored(uid));
    EXPECT_FALSE(here.stored(uid)->endedAt);
    EXPECT_EQ(FocusDevice::labelOf(here.db(), uid), QStringLiteral("电脑"));

    openFocusHere("while it runs there");
    EXPECT_FALSE(here.stored(uid)->endedAt);
    EXPECT_EQ(here.stored(uid)->focusedTime, 20min);
    EXPECT_EQ(here.booked(paper.uid), 120min);
    sync(here, dorm);
    EXPECT_FALSE(dorm.stored(uid)->endedAt);

    dorm.use();
    dorm.timers.advance(4min);  // with the minute that passed meanwhile: 25 minutes of work
    far.finish();
    drainEvents();
    EXPECT_EQ(dorm.booked(paper.uid), 145min);
    sync(dorm, here);
    ASSERT_TRUE(here.stored(uid)->endedAt);
    EXPECT_TRUE(here.stored(uid)->completed);
    EXPECT_EQ(here.stored(uid)->focusedTime, 25min);
    EXPECT_EQ(here.booked(paper.uid), 145min);

    openFocusHere("after it was finished there");
    EXPECT_EQ(here.booked(paper.uid), 145min);
    sync(here, dorm);
    EXPECT_EQ(dorm.booked(paper.uid), 145min);
    EXPECT_EQ(dorm.stored(uid), here.stored(uid));
}

// This computer's store was last written by a copy from before it kept its own open runs apart:
// it holds a run of its own that the program's end cut off (its anchor names it) and the dorm
// computer's run, synced while it went on there, labelled "电脑" alike. Only its own run is
// offered here and booked here; the dorm's is left to the dorm, which books it once (145 min on
// both computers, not 166).
TEST_F(FocusTwoComputersTest, AStoreFromBeforeTheOwnListTakesOnlyTheRunsItsRecordsName)
{
    const Task paper = twoTask(QStringLiteral("t-paper"), QStringLiteral("写报告"), 120min);
    const Task essay = twoTask(QStringLiteral("t-essay"), QStringLiteral("读论文"), 60min);
    dorm.addTasks({paper, essay});
    sync(dorm, here);

    here.use();
    auto mine = std::make_unique<FocusPageController>();
    mine->setTask(essay);
    mine->open();
    here.timers.advance(5min);
    const QString mineUid = mine->session().uid;
    cutOff(here, mine);

    dorm.use();
    FocusPageController far;
    far.setTask(paper);
    far.open();
    dorm.timers.advance(20min);
    sync(dorm, here);
    const QString farUid = far.session().uid;
    ASSERT_FALSE(here.stored(farUid)->endedAt);
    // As the older copy left the store: no list of its own open runs.
    runTask(DatabaseHelper::deleteAndWait(here.db().optionsBox(), QString::fromLatin1(FocusDevice::kOwnOpenKey)));

    FocusHomeController tab;
    here.openTab(tab);
    EXPECT_TRUE(tab.hasSuspended());
    EXPECT_EQ(tab.notice(), QStringLiteral("上次专注（5 分）中途被系统打断了，已经保留在这里，可以继续"));
    ASSERT_TRUE(FocusSuspendStore::suspendedFocus(here.db()));
    EXPECT_EQ(FocusSuspendStore::suspendedFocus(here.db())->uid, mineUid);
    EXPECT_EQ(FocusDevice::ownOpenUids(here.db()), QSet<QString>{mineUid});

    // Resumed and finished here: a page that opens settles nothing else.
    FocusPageController resumed;
    resumed.setSuspended(FocusSuspendStore::suspendedFocus(here.db()));
    resumed.open();
    EXPECT_EQ(resumed.session().uid, mineUid);
    EXPECT_EQ(resumed.staleNotice(), QString());
    resumed.togglePause();
    here.timers.advance(4min);
    resumed.finish();
    drainEvents();
    EXPECT_EQ(here.booked(essay.uid), 69min);
    EXPECT_FALSE(here.stored(farUid)->endedAt);
    EXPECT_EQ(here.booked(paper.uid), 120min);

    dorm.use();
    dorm.timers.advance(1min);  // with the minutes that passed meanwhile: 25 minutes of work
    far.finish();
    drainEvents();
    EXPECT_EQ(dorm.booked(paper.uid), 145min);
    sync(dorm, here);
    openFocusHere("after the dorm's run was finished there");
    sync(here, dorm);
    for (FocusInstall* install : {&here, &dorm}) {
        EXPECT_EQ(install->booked(paper.uid), 145min);
        EXPECT_EQ(install->booked(essay.uid), 69min);
        EXPECT_EQ(install->stored(farUid)->focusedTime, 25min);
        EXPECT_EQ(install->stored(mineUid)->focusedTime, 9min);
    }
    EXPECT_EQ(dorm.stored(farUid), here.stored(farUid));
    EXPECT_EQ(dorm.stored(mineUid), here.stored(mineUid));
}

namespace {

// The dorm computer reinstalled: a fresh install on it, beside the two.
class FocusReinstallTest : public FocusTwoComputersTest {
protected:
    std::vector<FocusInstall*> installs() override { return {&here, &dorm, &fresh}; }

    FocusInstall fresh{clock};
};

}  // namespace

// The dorm computer's backup holds its own run, left suspended after 20 minutes, and this
// computer's run, still going on here. Restored on the reinstalled dorm computer, its own run is
// settled there at once, as interrupted when its record ends, and booked there once; this
// computer's run is left to this computer. Thirteen hours later nothing more is offered, settled
// or booked; importing the backup again changes nothing; and both sides end alike.
TEST_F(FocusReinstallTest, ABackupWithAnOpenRunIsBookedOnceOnTheComputerItIsRestoredOn)
{
    const Task paper = twoTask(QStringLiteral("t-paper"), QStringLiteral("写报告"), 120min);
    const Task essay = twoTask(QStringLiteral("t-essay"), QStringLiteral("读论文"), 60min);
    dorm.addTasks({paper, essay});
    sync(dorm, here);

    here.use();
    FocusPageController mine;
    mine.setTask(essay);
    mine.open();
    here.timers.advance(10min);
    sync(here, dorm);

    dorm.use();
    FocusPageController left;
    left.setTask(paper);
    left.open();
    const DateTime leftStart = left.session().startedAt;
    dorm.timers.advance(20min);
    left.togglePause();
    left.goBack();
    drainEvents();
    ASSERT_TRUE(FocusSuspendStore::suspendedFocus(dorm.db()));
    const QString leftUid = left.session().uid;
    const DataBundle backup = dorm.bundle();
    ASSERT_TRUE(backup.focusSenderOpenUids);
    EXPECT_EQ(*backup.focusSenderOpenUids, QStringList{leftUid});
    sync(dorm, here);

    const MergeResult imported = fresh.import(backup);
    EXPECT_EQ(imported.added, 2);
    const std::optional<FocusSession> settled = fresh.stored(leftUid);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->endedAt, leftStart + 20min);
    EXPECT_FALSE(settled->completed);
    EXPECT_EQ(settled->focusedTime, 20min);
    EXPECT_EQ(fresh.booked(paper.uid), 140min);
    EXPECT_FALSE(fresh.stored(mine.session().uid)->endedAt);
    EXPECT_TRUE(FocusDevice::ownOpenUids(fresh.db()).isEmpty());

    // This computer finishes its own run meanwhile.
    here.use();
    here.timers.advance(1min);
    mine.finish();
    drainEvents();
    const microseconds mineWork = here.stored(mine.session().uid)->focusedTime;
    ASSERT_GE(mineWork, 30min);
    EXPECT_EQ(here.booked(essay.uid), 60min + mineWork);

    clock.advance(13h);
    openFocusOn(fresh, "13 hours later");
    EXPECT_EQ(fresh.booked(paper.uid), 140min);
    fresh.import(backup);
    EXPECT_EQ(fresh.stored(leftUid), settled);
    EXPECT_EQ(fresh.booked(paper.uid), 140min);

    sync(fresh, here);
    EXPECT_EQ(here.stored(leftUid), settled);
    openFocusHere("after the settled run arrived");
    sync(here, fresh);
    for (FocusInstall* install : {&here, &fresh}) {
        EXPECT_EQ(install->booked(paper.uid), 140min);
        EXPECT_EQ(install->booked(essay.uid), 60min + mineWork);
        EXPECT_EQ(install->stored(leftUid), settled);
    }
    EXPECT_EQ(here.stored(mine.session().uid), fresh.stored(mine.session().uid));
}

// A backup of this very install brings back a run this install started, whose record the store
// lost: it is this install's again, offered on the card and booked once when it is finished,
// whether its suspended run still names it or only the backup says whose it is.
TEST_F(FocusReinstallTest, ABackupOfThisInstallGivesItsOwnRunBackToIt)
{
    const Task paper = twoTask(QStringLiteral("t-paper"), QStringLiteral("写报告"), 120min);
    struct Case {
        const char* name;
        bool keepSuspendedRun;
        QString notice;
    };
    const Case cases[] = {
        {"its suspended run still names it", true, QString()},
        {"only the backup says so", false, QStringLiteral("上次专注（20 分）中途被系统打断了，已经保留在这里，可以继续")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusInstall computer(clock);
        computer.addTasks({paper});
        auto page = std::make_unique<FocusPageController>();
        page->setTask(paper);
        page->open();
        computer.timers.advance(20min);
        page->togglePause();
        page->goBack();
        drainEvents();
        const QString uid = page->session().uid;
        page.reset();
        const DataBundle backup = computer.bundle();
        // Lost as a damaged box loses it (never deleted by the student), and with it the list
        // of this install's open runs; the suspended run stays or is lost too.
        runTask(DatabaseHelper::deleteAndWait(computer.db().focusBox(), uid));
        runTask(DatabaseHelper::deleteAndWait(computer.db().optionsBox(), QString::fromLatin1(FocusDevice::kOwnOpenKey)));
        if (!c.keepSuspendedRun) {
            runTask(FocusSuspendStore::clearSuspendedFocus(computer.db()));
        }
        ASSERT_FALSE(computer.stored(uid));

        computer.import(backup);
        ASSERT_TRUE(computer.stored(uid));
        EXPECT_FALSE(computer.stored(uid)->endedAt);
        EXPECT_EQ(FocusDevice::ownOpenUids(computer.db()), QSet<QString>{uid});
        EXPECT_EQ(computer.booked(paper.uid), 120min);
        FocusHomeController tab;
        computer.openTab(tab);
        EXPECT_TRUE(tab.hasSuspended());
        EXPECT_EQ(tab.notice(), c.notice);
        FocusPageController resumed;
        resumed.setSuspended(FocusSuspendStore::suspendedFocus(computer.db()));
        resumed.open();
        EXPECT_EQ(resumed.session().uid, uid);
        resumed.togglePause();
        computer.timers.advance(5min);
        resumed.finish();
        drainEvents();
        EXPECT_EQ(computer.booked(paper.uid), 145min);
        computer.use();
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        Locator::reset();
        TimerSource::install(nullptr);
    }
}

// A backup of a copy from before the bundle said whose open runs they are: every open run it
// brings in is settled on the import, once, and the same backup restored on a second computer
// writes the same settled run, so the two end with it booked once.
TEST_F(FocusReinstallTest, AnOlderCopysBackupIsSettledAlikeWhereverItIsRestored)
{
    const Task paper = twoTask(QStringLiteral("t-paper"), QStringLiteral("写报告"), 120min);
    dorm.addTasks({paper});
    dorm.use();
    FocusPageController left;
    left.setTask(paper);
    left.open();
    dorm.timers.advance(20min);
    left.togglePause();
    left.goBack();
    drainEvents();
    DataBundle backup = dorm.bundle();
    backup.focusSenderOpenUids.reset();
    const QString uid = left.session().uid;

    fresh.import(backup);
    here.import(backup);
    for (FocusInstall* install : {&fresh, &here}) {
        ASSERT_TRUE(install->stored(uid));
        EXPECT_TRUE(install->stored(uid)->endedAt);
        EXPECT_EQ(install->booked(paper.uid), 140min);
    }
    EXPECT_EQ(fresh.stored(uid), here.stored(uid));
    sync(fresh, here);
    sync(here, fresh);
    EXPECT_EQ(here.booked(paper.uid), 140min);
    EXPECT_EQ(fresh.booked(paper.uid), 140min);
}

// The dorm computer's export imported here while its run still goes on there. With 20 minutes in
// its record, the import settles the run as the backup holds it and books it here; when that
// arrives at the dorm, the page there goes on, what it saves never reopens the run, and finishing
// it books only the minutes it ran beyond the imported copy, ended after that copy. With only
// seconds in it, the import does not take the run: settled, it would be deleted, and the deletion
// would remove the dorm's record of the whole run. Either way both computers end with the dorm's
// record and the run's 25 minutes booked once.
TEST_F(FocusTwoComputersTest, ARunImportedWhileItGoesOnElsewhereIsBookedOnceWithEveryMinuteItRan)
{
    struct Case {
        const char* name;
        milliseconds beforeExport;
        microseconds bookedByImport;
    };
    const Case cases[] = {{"exported after 20 minutes", 20min, 20min}, {"exported as it started", 5s, 0min}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Task paper = twoTask(QStringLiteral("t-paper-%1").arg(n++), QStringLiteral("写报告"), 120min);
        dorm.addTasks({paper});
        sync(dorm, here);

        dorm.use();
        FocusPageController far;
        far.setTask(paper);
        far.open();
        dorm.timers.advance(c.beforeExport);
        const DataBundle export_ = dorm.bundle();
        here.import(export_);
        const QString uid = far.session().uid;
        const std::optional<FocusSession> imported = here.stored(uid);
        EXPECT_EQ(imported.has_value(), c.bookedByImport > 0us);
        EXPECT_EQ(here.booked(paper.uid), 120min + c.bookedByImport);

        sync(here, dorm);
        EXPECT_EQ(dorm.booked(paper.uid), 120min + c.bookedByImport);
        dorm.use();
        dorm.timers.advance(25min - c.beforeExport);
        far.finish();
        drainEvents();
        const std::optional<FocusSession> finished = dorm.stored(uid);
        ASSERT_TRUE(finished && finished->endedAt);
        EXPECT_EQ(finished->focusedTime, 25min);
        EXPECT_TRUE(finished->completed);
        if (imported) {
            EXPECT_GT(*finished->endedAt, *imported->endedAt);
        }
        EXPECT_EQ(dorm.booked(paper.uid), 145min);
        sync(dorm, here);
        EXPECT_EQ(here.stored(uid), finished);
        EXPECT_EQ(here.booked(paper.uid), 145min);
        openFocusHere("after the dorm's record arrived");
        sync(here, dorm);
        EXPECT_EQ(dorm.stored(uid), finished);
        EXPECT_EQ(dorm.booked(paper.uid), 145min);
    }
}

// A run finished here and then deleted from the statistics (which gave its time back) stays
// deleted when an older backup that still holds it open is imported: it is neither offered nor
// booked again, whether the backup says the run was this install's or, from an older copy, says
// nothing.
TEST_F(FocusTwoComputersTest, ABackupDoesNotBringBackARunDeletedHere)
{
    const Task paper = twoTask(QStringLiteral("t-paper"), QStringLiteral("写报告"), 120min);
    struct Case {
        const char* name;
        bool saysWhose;
    };
    const Case cases[] = {{"this install's backup", true}, {"its older copy's backup", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusInstall computer(clock);
        computer.addTasks({paper});
        auto page = std::make_unique<FocusPageController>();
        page->setTask(paper);
        page->open();
        computer.timers.advance(20min);
        page->togglePause();
        page->goBack();
        drainEvents();
        const QString uid = page->session().uid;
        page.reset();
        DataBundle backup = computer.bundle();
        ASSERT_TRUE(backup.focusSenderOpenUids);
        if (!c.saysWhose) {
            backup.focusSenderOpenUids.reset();
        }

        FocusPageController resumed;
        resumed.setSuspended(FocusSuspendStore::suspendedFocus(computer.db()));
        resumed.open();
        resumed.togglePause();
        computer.timers.advance(5min);
        resumed.finish();
        drainEvents();
        ASSERT_EQ(computer.booked(paper.uid), 145min);
        runTask(deleteFocusSessionWithTask(&computer.db(), *computer.stored(uid)));
        drainEvents();
        ASSERT_EQ(computer.booked(paper.uid), 120min);

        computer.import(backup);
        EXPECT_FALSE(computer.stored(uid));
        EXPECT_EQ(computer.booked(paper.uid), 120min);
        FocusHomeController tab;
        computer.openTab(tab);
        EXPECT_FALSE(tab.hasSuspended());
        EXPECT_EQ(tab.notice(), QString());
        clock.advance(13h);
        FocusHomeController later;
        computer.openTab(later);
        EXPECT_FALSE(later.hasSuspended());
        EXPECT_EQ(computer.booked(paper.uid), 120min);
        computer.use();
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        Locator::reset();
        TimerSource::install(nullptr);
    }
}

// ---- the whole class: two computers at random --------------------------------------------------

namespace {

// One seeded run of two computers' focus timers: runs started, worked on, paused and left, cut
// off by the program's end, resumed, finished; focus tabs opened; syncs both ways; a computer's
// store turned into one from before the own list; a computer reinstalled from its own backup;
// the other computer's export of the moment, or an earlier export of a computer's own, imported;
// finished runs deleted from the statistics. Every run is for a task of its own, so what a task
// gains is what its run booked.
//
// The invariant, checked at every step and at the end: a run is booked once, on the computer
// that ran it (a reinstalled computer is the one that ran the runs of its backup), except that
// importing the other computer's export books a run it holds open there, once, on the importing
// computer, and the page that ran it books at most the work beyond that; an import of a
// computer's own export books nothing; after the last runs are finished, the tabs opened 13
// hours later and both sides synced, every run is settled (but one too short to keep that an
// install gone since left open), both computers hold the same sessions, and each task holds its
// starting time plus the work of its settled run (none once the run was deleted; for a run an
// import booked, maybe the work of the copy it booked, since a task is merged whole).
class TwoComputerFocusRun {
public:
    TwoComputerFocusRun(ManualClock& clock, quint32 seed, int steps) : m_clock(clock), m_random(seed), m_steps(steps)
    {
        for (auto& install : m_installs) {
            install = std::make_unique<FocusInstall>(clock);
        }
    }
    ~TwoComputerFocusRun()
    {
        for (int x = 0; x < 2; ++x) {
            if (m_pages[x]) {
                m_installs[x]->use();
                m_pages[x]->finish();
                drainEvents();
                m_pages[x].reset();
            }
            m_installs[x]->use();
            TaskBoxWrites::flush(2s);
        }
        Locator::reset();
        TimerSource::install(nullptr);
        FocusPageFlag::setOpen(false);
    }

    // Empty when the invariant held; otherwise what broke it, after the steps that led there.
    QString run(std::map<std::string, int>& figures)
    {
        std::vector<Task> tasks;
        for (int i = 0; i < kTasks; ++i) {
            Task t = twoTask(QStringLiteral("t-%1").arg(i), QStringLiteral("任务 %1").arg(i), minutes(100 + i));
            tasks.push_back(t);
            m_base.insert(t.uid, t.timeSpent);
        }
        m_installs[0]->use();
        for (const Task& t : tasks) {
            m_installs[0]->list.add(t);
        }
        m_installs[0]->controller->updateDeadlineList();
        m_installs[0]->controller->updateDeadlineListTime();
        syncBundle(*m_installs[0], *m_installs[1]);
        m_tasks = tasks;

        for (int step = 0; step < m_steps && m_problem.isEmpty(); ++step) {
            randomStep(figures);
        }
        if (m_problem.isEmpty()) {
            finishAll();
        }
        return m_problem.isEmpty() ? QString() : m_log.join(u'\n') + QStringLiteral("\n=> ") + m_problem;
    }

private:
    static constexpr int kTasks = 14;

    FocusInstall& at(int x) { return *m_installs[x]; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    void note(const QString& line) { m_log.append(line); }
    void fail(const QString& why)
    {
        if (m_problem.isEmpty()) {
            m_problem = why;
        }
    }

    QMap<QString, microseconds> spentOn(int x)
    {
        QMap<QString, microseconds> out;
        for (const Task& t : at(x).list.items()) {
            out.insert(t.uid, t.timeSpent);
        }
        return out;
    }
    // What computer x booked between two looks at its list, each gain checked against its run.
    void checkBookings(int x, const QMap<QString, microseconds>& before)
    {
        const QMap<QString, microseconds> after = spentOn(x);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const microseconds gained = it.value() - before.value(it.key(), it.value());
            if (gained == 0us) {
                continue;
            }
            const auto run = m_runOfTask.constFind(it.key());
            if (run == m_runOfTask.cend()) {
                fail(QStringLiteral("%1 gained time on %2, which no run is for").arg(x).arg(it.key()));
                continue;
            }
            Run& r = m_runs[*run];
            if (gained < 0us) {
                fail(QStringLiteral("computer %1 took time off %2 without a deletion").arg(x).arg(r.uid));
                continue;
            }
            ++r.bookings;
            if (r.runner != x) {
                fail(QStringLiteral("computer %1 booked %2 (%3 s), which computer %4 ran")
                         .arg(x).arg(r.uid).arg(duration_cast<seconds>(gained).count()).arg(r.runner));
            }
            if (r.bookings > 1) {
                fail(QStringLiteral("%1 booked a second time, on computer %2").arg(r.uid).arg(x));
            }
        }
    }
    // Runs `action` as something computer x does (not a merge), checking what it booked.
    template <class F>
    void onComputer(int x, F action)
    {
        const QMap<QString, microseconds> before = spentOn(x);
        at(x).use();
        action();
        drainEvents();
        checkBookings(x, before);
    }
    // Time passes for both computers, their pages ticking as it goes.
    void pass(milliseconds d)
    {
        for (milliseconds done = 0ms; done < d;) {
            const milliseconds slice = std::min(d - done, milliseconds(30s));
            at(0).use();
            at(0).timers.advance(slice / 2);
            at(1).use();
            at(1).timers.advance(slice - slice / 2);
            done += slice;
        }
        drainEvents();
    }

    // A click never lands on the very microsecond the page last saved its record, where a copy
    // of that record settled from an export ends: on this stepped clock it could, and the two
    // settled copies, alike but for who ended them, would tie.
    void clickLater(int x)
    {
        const FocusSession& saved = m_pages[x]->session();
        if (focusRecordedEnd(saved) == m_clock.now()) {
            pass(1s);
        }
    }

    void randomStep(std::map<std::string, int>& figures)
    {
        const int x = pick(2);
        const int y = 1 - x;
        switch (pick(12)) {
        case 0:
        case 1:
            if (!m_pages[x] && m_nextTask < kTasks) {
                ++figures["starts"];
                const Task& task = m_tasks[static_cast<std::size_t>(m_nextTask++)];
                onComputer(x, [&] {
                    m_pages[x] = std::make_unique<FocusPageController>();
                    m_pages[x]->setTask(task);
                    m_pages[x]->open();
                });
                m_runOfTask.insert(task.uid, m_runs.size());
                m_runs.push_back(Run{m_pages[x]->session().uid, task.uid, x, m_generation[x]});
                note(QStringLiteral("%1 starts %2 for %3").arg(x).arg(m_pages[x]->session().uid, task.uid));
                return;
            }
            break;
        case 2: {
            static constexpr milliseconds kSpans[] = {5s, 20s, 2min, 7min, 26min};
            const milliseconds span = kSpans[pick(5)];
            note(QStringLiteral("%1 s pass").arg(duration_cast<seconds>(span).count()));
            pass(span);
            return;
        }
        case 3:
            if (m_pages[x]) {
                ++figures["finishes"];
                note(QStringLiteral("%1 finishes %2").arg(x).arg(m_pages[x]->session().uid));
                clickLater(x);
                onComputer(x, [&] { m_pages[x]->finish(); });
                m_pages[x].reset();
                return;
            }
            break;
        case 4:
            if (m_pages[x]) {
                ++figures["suspends"];
                note(QStringLiteral("%1 pauses and leaves %2").arg(x).arg(m_pages[x]->session().uid));
                onComputer(x, [&] {
                    if (m_pages[x]->phaseText() != QStringLiteral("中断中")) {
                        m_pages[x]->togglePause();
                    }
                    m_pages[x]->goBack();
                });
                m_pages[x].reset();
                return;
            }
            break;
        case 5:
            if (m_pages[x]) {
                ++figures["cut off"];
                note(QStringLiteral("%1 is cut off running %2").arg(x).arg(m_pages[x]->session().uid));
                onComputer(x, [&] { cutOff(at(x), m_pages[x]); });
                return;
            }
            break;
        case 6:
            if (!m_pages[x]) {
                ++figures["tabs"];
                note(QStringLiteral("%1 starts and opens its focus tab").arg(x));
                onComputer(x, [&] {
                    FocusHomeController tab;
                    runTask(tab._open());
                    drainEvents();
                    if (tab.hasSuspended() && pick(2) == 0) {
                        const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(at(x).db());
                        ++figures["resumes"];
                        m_pages[x] = std::make_unique<FocusPageController>();
                        m_pages[x]->setSuspended(suspended);
                        m_pages[x]->open();
                        m_pages[x]->togglePause();
                        note(QStringLiteral("%1 resumes %2").arg(x).arg(m_pages[x]->session().uid));
                    }
                });
                return;
            }
            break;
        case 7:
        case 8:
            ++figures["syncs"];
            note(QStringLiteral("%1 syncs to %2").arg(x).arg(y));
            syncBundle(at(x), at(y));
            return;
        case 9:
            if (!m_pages[x]) {
                if (pick(2) == 0) {
                    legacy(x, figures);
                } else {
                    reinstall(x, figures);
                }
                return;
            }
            break;
        case 10:
            if (!m_pages[x]) {
                importBackup(x, figures);
                return;
            }
            break;
        case 11:
            if (deleteFinishedRun(x, figures)) {
                return;
            }
            break;
        }
        note(QStringLiteral("10 s pass"));
        pass(10s);
    }

    // The store as a copy from before the own list left it, with the runs it started open: what
    // its records name (a run of its own that they do not name would have been lost by that copy
    // too, so such a moment is not one it could have left).
    void legacy(int x, std::map<std::string, int>& figures)
    {
        DatabaseHelper& db = at(x).db();
        const QSet<QString> own = FocusDevice::ownOpenUids(db);
        if (!FocusDevice::namedByOwnRecords(db).contains(own)) {
            return;
        }
        ++figures["older stores"];
        note(QStringLiteral("%1's store is one from before the own list").arg(x));
        runTask(DatabaseHelper::deleteAndWait(db.optionsBox(), QString::fromLatin1(FocusDevice::kOwnOpenKey)));
    }

    // The computer exports its data, is reinstalled and imports the export.
    void reinstall(int x, std::map<std::string, int>& figures)
    {
        ++figures["reinstalls"];
        note(QStringLiteral("%1 is reinstalled from its export").arg(x));
        const QMap<QString, microseconds> before = spentOn(x);
        const DataBundle backup = at(x).bundle();
        at(x).use();
        TaskBoxWrites::flush(2s);
        auto fresh = std::make_unique<FocusInstall>(m_clock);
        fresh->import(backup);
        m_installs[x] = std::move(fresh);
        ++m_generation[x];
        checkBookings(x, before);
    }

    // The computer imports the other's export of this moment, or an earlier export of its own
    // (each import first keeps an export of the importing computer for a later one).
    void importBackup(int x, std::map<std::string, int>& figures)
    {
        const int y = 1 - x;
        const bool own = !m_exports[x].empty() && pick(2) == 0;
        const DataBundle backup =
            own ? m_exports[x][static_cast<std::size_t>(pick(static_cast<int>(m_exports[x].size())))] : at(y).bundle();
        m_exports[x].push_back(at(x).bundle());
        ++figures[own ? "own imports" : "imports"];
        note(own ? QStringLiteral("%1 imports an earlier export of its own").arg(x)
                 : QStringLiteral("%1 imports %2's export").arg(x).arg(y));
        QSet<QString> held;
        for (const FocusSession& s : at(x).db().getFocusSessions()) {
            held.insert(s.uid);
        }
        QSet<QString> broughtOpen;
        for (const FocusSession& s : backup.focusSessions) {
            if (!s.endedAt && !held.contains(s.uid)) {
                broughtOpen.insert(s.uid);
            }
        }
        // What the merge alone leaves: a task of the backup changed later than this computer's
        // copy replaces it, with what its own computer booked.
        QMap<QString, microseconds> before = spentOn(x);
        for (const Task& t : at(x).list.items()) {
            for (const Task& theirs : backup.tasks) {
                if (theirs.uid == t.uid && DataMerge::changeTime(theirs) > DataMerge::changeTime(t)) {
                    before.insert(t.uid, theirs.timeSpent);
                }
            }
        }
        at(x).import(backup);
        const QMap<QString, microseconds> after = spentOn(x);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (it.value() == before.value(it.key(), it.value())) {
                continue;
            }
            const auto run = m_runOfTask.constFind(it.key());
            Run* r = run == m_runOfTask.cend() ? nullptr : &m_runs[*run];
            if (own || !r || !broughtOpen.contains(r->uid) || r->importBooked || it.value() < before.value(it.key())) {
                fail(QStringLiteral("the import on %1 changed the time of %2").arg(x).arg(it.key()));
                continue;
            }
            r->importBooked = true;
            r->importedWork = it.value() - before.value(it.key());
        }
    }

    // The student deletes from computer x's statistics a finished run that no computer still
    // holds open, runs on a page or keeps suspended: its time is given back.
    bool deleteFinishedRun(int x, std::map<std::string, int>& figures)
    {
        const int y = 1 - x;
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < m_runs.size(); ++i) {
            const Run& r = m_runs[i];
            const std::optional<FocusSession> here = at(x).stored(r.uid);
            const std::optional<FocusSession> there = at(y).stored(r.uid);
            bool busy = r.deleted || r.importBooked || !here || !here->endedAt || (there && !there->endedAt);
            for (int c = 0; c < 2 && !busy; ++c) {
                const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(at(c).db());
                busy = (m_pages[c] && m_pages[c]->session().uid == r.uid) || (suspended && suspended->uid == r.uid);
            }
            if (!busy) {
                candidates.push_back(i);
            }
        }
        if (candidates.empty()) {
            return false;
        }
        Run& r = m_runs[candidates[static_cast<std::size_t>(pick(static_cast<int>(candidates.size())))]];
        ++figures["deletions"];
        note(QStringLiteral("%1 deletes %2").arg(x).arg(r.uid));
        r.deleted = true;
        // A moment after the last booking: at the same instant the merge could not tell the
        // task given back from the booked one.
        pass(5s);
        at(x).use();
        runTask(deleteFocusSessionWithTask(&at(x).db(), *at(x).stored(r.uid)));
        drainEvents();
        return true;
    }

    void finishAll()
    {
        note(QStringLiteral("the last runs are finished, the tabs open every 13 hours until no run is open, both sync"));
        for (int x = 0; x < 2; ++x) {
            if (m_pages[x]) {
                clickLater(x);
                onComputer(x, [&] { m_pages[x]->finish(); });
                m_pages[x].reset();
            }
        }
        // Each opening settles the suspended run (over 12 h) and adopts the next one left, or
        // takes over a run cut off while it ran: the 13 hours away on the same start of the
        // machine are counted on it, and it waits from then, to be settled at the next opening.
        for (int round = 0; round < 10; ++round) {
            m_clock.advance(13h);
            bool open = false;
            for (int x = 0; x < 2; ++x) {
                if (!FocusDevice::ownOpenUids(at(x).db()).isEmpty()) {
                    open = true;
                    onComputer(x, [&] {
                        FocusHomeController tab;
                        runTask(tab._open());
                    });
                }
            }
            if (!open) {
                break;
            }
        }
        syncBundle(at(0), at(1));
        syncBundle(at(1), at(0));
        syncBundle(at(0), at(1));
        if (!m_problem.isEmpty()) {
            return;
        }
        for (int x = 0; x < 2; ++x) {
            const QMap<QString, microseconds> spent = spentOn(x);
            for (const Run& r : m_runs) {
                const std::optional<FocusSession> s = at(x).stored(r.uid);
                // Only a run too short to keep, left open by an install that is gone, stays open:
                // nobody settles it (settled, it would be deleted and book nothing).
                const bool leftShort = s && !s->endedAt && r.generation != m_generation[r.runner] &&
                    duration_cast<seconds>(s->focusedTime) < kFocusMinimumKept;
                if (s && !s->endedAt && !leftShort) {
                    fail(QStringLiteral("%1 is still open on computer %2").arg(r.uid).arg(x));
                }
                if (s && r.deleted) {
                    fail(QStringLiteral("%1 was deleted but is back on computer %2").arg(r.uid).arg(x));
                }
                const bool settled = s && s->endedAt;
                const microseconds expected = m_base.value(r.taskUid) + (settled ? s->focusedTime : 0us);
                // A task takes one computer's copy whole: when the import booked the run as the
                // export held it while its own computer settled it in full, the task holds one of
                // the two, never both.
                const bool eitherCopy = r.importBooked && settled && spent.value(r.taskUid) == m_base.value(r.taskUid) + r.importedWork;
                if (spent.value(r.taskUid) != expected && !eitherCopy) {
                    fail(QStringLiteral("computer %1 holds %2 s on %3, its run %4 settled with %5 s")
                             .arg(x)
                             .arg(duration_cast<seconds>(spent.value(r.taskUid) - m_base.value(r.taskUid)).count())
                             .arg(r.taskUid, r.uid)
                             .arg(s ? duration_cast<seconds>(s->focusedTime).count() : 0));
                }
                if (r.importBooked ? r.bookings > 1 : r.bookings != (settled || r.deleted ? 1 : 0)) {
                    fail(QStringLiteral("%1 was booked %2 times").arg(r.uid).arg(r.bookings));
                }
            }
        }
        QMap<QString, FocusSession> sessions[2];
        for (int x = 0; x < 2; ++x) {
            for (const FocusSession& s : at(x).db().getFocusSessions()) {
                sessions[x].insert(s.uid, s);
            }
        }
        for (const QString& uid : QSet<QString>(sessions[0].keyBegin(), sessions[0].keyEnd()) +
                 QSet<QString>(sessions[1].keyBegin(), sessions[1].keyEnd())) {
            const auto describe = [&](int x) {
                const auto it = sessions[x].constFind(uid);
                return it == sessions[x].cend() ? QStringLiteral("none")
                                                : QStringLiteral("%1 s, %2")
                                                      .arg(duration_cast<seconds>(it->focusedTime).count())
                                                      .arg(it->endedAt ? it->endedAt->toIso8601String() : QStringLiteral("open"));
            };
            if (sessions[0].value(uid) != sessions[1].value(uid) || sessions[0].contains(uid) != sessions[1].contains(uid)) {
                fail(QStringLiteral("the two computers hold different sessions %1: %2 and %3").arg(uid, describe(0), describe(1)));
            }
        }
    }

    struct Run {
        QString uid;
        QString taskUid;
        int runner = 0;
        // Which install of that computer started it (each reinstall is the next one).
        int generation = 0;
        // Bookings by the computer that ran it; one more, by the other, when it imported an
        // export that held the run open.
        int bookings = 0;
        bool importBooked = false;
        microseconds importedWork{0};
        bool deleted = false;
    };

    ManualClock& m_clock;
    std::mt19937 m_random;
    int m_steps;
    std::unique_ptr<FocusInstall> m_installs[2];
    std::unique_ptr<FocusPageController> m_pages[2];
    std::vector<Task> m_tasks;
    int m_nextTask = 0;
    QMap<QString, microseconds> m_base;
    QMap<QString, std::size_t> m_runOfTask;
    std::vector<Run> m_runs;
    std::vector<DataBundle> m_exports[2];
    int m_generation[2] = {0, 0};
    QStringList m_log;
    QString m_problem;
};

// ---- the same runs on wrong clocks and in two zones, against the right clock ----------------

// A weekend's end of a student's focus runs on two computers, drawn from a seed and lived twice:
// once with both computers' clocks right and both in the student's zone (the reference), once
// with each computer's wall clock stepped ahead or back by an hour to three days and set right
// later (already wrong when the program starts, while a run goes on, while the program is away
// or between runs), the dorm computer in another zone (and now and then moved to a third one
// while the program runs), over a daylight-saving change (spring or autumn) and a week's end.
// Runs are started, killed with the program (now and then with the machine started again) and
// taken over by the program's start-up replay, paused and left and resumed from the tab, and
// finished while the clock of their computer is
// right; the computers sync both ways at random moments. A run that a restart of the machine
// interrupts is started and killed on a right clock, and after the restart its clock is only
// stepped to set right a clock wrong at the restart: across a restart the program has only the
// wall clock to count the time away, cannot tell which of the readings before and after was
// wrong nor a correction from a wrong setting, and takes the first step it sees for the
// correction.
//
// At the end, with all clocks right and both computers synced, each computer holds in both lives
// the same runs (start, end, work, rest, rounds), the same minutes booked on each task, and the
// same focus minutes on each day and week read in the student's zone.
struct ClockedFault {
    int computer = 0;
    DateTime from;
    DateTime to;
    minutes offset{0};
};

enum class ClockedKind { start, kill, restart, leave, resume, finish, sync, zoneChange };

struct ClockedEvent {
    DateTime at;
    ClockedKind kind = ClockedKind::sync;
    int computer = 0;
    int run = -1;
    // restart: the machine started again (a new boot), not only the program.
    bool reboot = false;
};

struct ClockedRunPlan {
    int computer = 0;
    DateTime start;
    DateTime finish;
    std::optional<DateTime> kill;
    std::optional<DateTime> restart;
    bool reboot = false;
    // Paused and left, then resumed from the focus tab.
    std::optional<DateTime> leave;
    std::optional<DateTime> resume;
};

constexpr minutes kClockedStep{5};
const char* const kClockedZones[] = {"Asia/Shanghai", "Europe/Berlin"};

DateTime clockedUtc(int year, int month, int day, int hour, int minute = 0)
{
    return DateTime::fromMillisecondsSinceEpoch(
        QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch());
}

void useClockedZone(const QByteArray& zone)
{
    if (qgetenv("TZ") != zone) {
        qputenv("TZ", zone);
        tzset();
    }
}

struct ClockedScenario {
    quint32 seed = 0;
    DateTime start;
    DateTime end;
    // The student's zone (the first computer's) and the dorm computer's.
    QByteArray zone[2];
    // The dorm computer's system zone changes to this at zoneChange, if it does.
    QByteArray movesTo;
    std::vector<ClockedRunPlan> runs;
    std::vector<ClockedEvent> events;
    std::vector<ClockedFault> faults;

    minutes offsetAt(int computer, const DateTime& real) const
    {
        for (const ClockedFault& f : faults) {
            if (f.computer == computer && !(real < f.from) && real < f.to) {
                return f.offset;
            }
        }
        return 0min;
    }
    QString describe() const
    {
        QString out = QStringLiteral("clocks: %1 to %2, here in %3, dorm in %4")
                          .arg(start.toUtc().toIso8601String(), end.toUtc().toIso8601String(), QString::fromLatin1(zone[0]),
                               QString::fromLatin1(zone[1]));
        for (const ClockedEvent& e : events) {
            if (e.kind == ClockedKind::zoneChange) {
                out += QStringLiteral(" (moved to %1 at %2)").arg(QString::fromLatin1(movesTo), e.at.toUtc().toIso8601String());
            }
        }
        for (const ClockedFault& f : faults) {
            out += QStringLiteral("\n  computer %1's clock off by %2 min from %3 to %4")
                       .arg(f.computer)
                       .arg(f.offset.count())
                       .arg(f.from.toUtc().toIso8601String(), f.to.toUtc().toIso8601String());
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const ClockedRunPlan& r = runs[i];
            out += QStringLiteral("\n  run %1 on %2: %3 to %4").arg(i).arg(r.computer).arg(r.start.toUtc().toIso8601String(),
                                                                                           r.finish.toUtc().toIso8601String());
            if (r.kill) {
                out += QStringLiteral(", killed %1, started again %2%3")
                           .arg(r.kill->toUtc().toIso8601String(), r.restart->toUtc().toIso8601String(),
                                r.reboot ? QStringLiteral(" after the machine's restart") : QString());
            }
            if (r.leave) {
                out += QStringLiteral(", paused and left %1, resumed %2").arg(r.leave->toUtc().toIso8601String(), r.resume->toUtc().toIso8601String());
            }
        }
        return out;
    }
};

class ClockedScenarioMaker {
public:
    explicit ClockedScenarioMaker(quint32 seed)
        : m_rng(seed * 2654435761u + 0x5eedu), m_leaveRng(seed ^ 0x1ea7eu), m_offRng(seed ^ 0x0ff0ffu)
    {
        m_s.seed = seed;
    }

    ClockedScenario make()
    {
        const bool spring = pick(2) == 0;
        // Both windows hold Europe's change (Sunday 01:00 UTC) and the Monday after it.
        m_s.start = spring ? clockedUtc(2024, 3, 30, 16) : clockedUtc(2024, 10, 26, 16);
        m_s.end = m_s.start + 40h;
        const DateTime change = spring ? clockedUtc(2024, 3, 31, 1) : clockedUtc(2024, 10, 27, 1);
        const int student = pick(2);
        m_s.zone[0] = kClockedZones[student];
        m_s.zone[1] = kClockedZones[1 - student];
        runs(change);
        faults();
        for (std::size_t i = 0; i < m_s.runs.size(); ++i) {
            const ClockedRunPlan& r = m_s.runs[i];
            const int run = static_cast<int>(i);
            m_s.events.push_back({r.start, ClockedKind::start, r.computer, run});
            if (r.kill) {
                m_s.events.push_back({*r.kill, ClockedKind::kill, r.computer, run});
                m_s.events.push_back({*r.restart, ClockedKind::restart, r.computer, run, r.reboot});
            }
            if (r.leave) {
                m_s.events.push_back({*r.leave, ClockedKind::leave, r.computer, run});
                m_s.events.push_back({*r.resume, ClockedKind::resume, r.computer, run});
            }
            m_s.events.push_back({r.finish, ClockedKind::finish, r.computer, run});
        }
        for (int i = 0, n = 3 + pick(8); i < n; ++i) {
            m_s.events.push_back({onGrid(pick(int(minutesFromStart(m_s.end - 1h)))), ClockedKind::sync, pick(2)});
        }
        if (pick(3) == 0) {
            // The dorm computer's zone set to a third one, on either side of the change.
            m_s.movesTo = m_s.zone[1] == "Europe/Berlin" ? QByteArray("Europe/London") : QByteArray("Europe/Berlin");
            m_s.events.push_back({change + minutes((pick(2) == 0 ? -1 : 1) * (30 + 10 * pick(30))), ClockedKind::zoneChange, 1});
        }
        std::stable_sort(m_s.events.begin(), m_s.events.end(),
                         [](const ClockedEvent& a, const ClockedEvent& b) { return a.at < b.at; });
        return m_s;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    int pickLeave(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_leaveRng); }
    int pickOff(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_offRng); }
    std::int64_t minutesFromStart(const DateTime& t) const { return duration_cast<minutes>(t - m_s.start).count(); }
    DateTime onGrid(int minute) const { return m_s.start + kClockedStep * (minute / kClockedStep.count()); }

    // Runs on each computer one after the other, 10 minutes to 2 hours and a half long, one of
    // them over the daylight-saving change now and then; some killed and started again 10 to 40
    // minutes later, or with the machine stopped, 10 minutes to 10 hours later (the time off drawn
    // apart, as far as the window's end allows); some paused and left and resumed from the tab up
    // to an hour later.
    void runs(const DateTime& change)
    {
        DateTime free[2] = {m_s.start + 15min, m_s.start + 15min};
        const int count = 3 + pick(4);
        const int overChange = pick(3) == 0 ? pick(count) : -1;
        for (int i = 0; i < count; ++i) {
            ClockedRunPlan r;
            r.computer = pick(2);
            DateTime begin = free[r.computer] + kClockedStep * (2 + pick(36));
            if (i == overChange && free[r.computer] < change - 3h) {
                begin = change - kClockedStep * (1 + pick(20));
            }
            const DateTime finish = begin + kClockedStep * (2 + pick(30));
            if (!(finish + 2h < m_s.end)) {
                break;
            }
            r.start = begin;
            r.finish = finish;
            if (pick(5) < 2 && finish - begin >= 25min) {
                const int span = int((finish - begin) / kClockedStep);
                r.kill = begin + kClockedStep * (1 + pick(span - 3));
                r.restart = *r.kill + kClockedStep * (2 + pick(7));
                r.reboot = pick(3) == 0;
                if (r.reboot) {
                    const DateTime latest = m_s.end - 2h - 10min - kClockedStep;
                    const DateTime off = *r.kill + kClockedStep * (2 + pickOff(120));
                    r.restart = std::max(*r.restart, std::min(off, onGrid(int(minutesFromStart(latest)))));
                }
                r.finish = std::max(finish, *r.restart + 10min);
            } else if (pickLeave(4) == 0 && finish - begin >= 25min) {
                // Drawn apart, within the run: the rest of the scenario is as without it.
                const int span = int((finish - begin) / kClockedStep);
                r.leave = begin + kClockedStep * (1 + pickLeave(span - 3));
                r.resume = std::min(*r.leave + kClockedStep * (1 + pickLeave(12)), finish - 10min);
            }
            free[r.computer] = r.finish + 5min;
            m_s.runs.push_back(r);
        }
    }

    bool faultFits(const ClockedFault& f) const
    {
        for (const ClockedFault& g : m_s.faults) {
            if (g.computer == f.computer && !(f.to + 30min < g.from) && !(g.to + 30min < f.from)) {
                return false;
            }
        }
        for (const ClockedRunPlan& r : m_s.runs) {
            if (r.computer != f.computer) {
                continue;
            }
            const auto wrongAt = [&](const DateTime& t, minutes margin) { return !(t < f.from - margin) && !(f.to + margin < t); };
            // Every run is finished on a right clock.
            if (wrongAt(r.finish, 10min)) {
                return false;
            }
            if (r.reboot) {
                // Started and killed on a right clock, and after the restart no step but the
                // correction of a clock wrong at it.
                if (wrongAt(r.start, 5min) || wrongAt(*r.kill, 10min) || (*r.restart < f.from && f.from < r.finish + 5min)) {
                    return false;
                }
            }
        }
        return true;
    }

    // One to four faults a computer, each an hour to three days either way; the first computer's
    // clock now and then already wrong as the program starts.
    void faults()
    {
        for (int computer = 0; computer < 2; ++computer) {
            const int wanted = 1 + pick(4);
            for (int tries = 0, made = 0; made < wanted && tries < 60; ++tries) {
                ClockedFault f;
                f.computer = computer;
                const bool atStart = made == 0 && pick(3) == 0;
                f.from = atStart ? m_s.start : onGrid(pick(int(minutesFromStart(m_s.end - 3h))));
                f.to = f.from + kClockedStep * (2 + pick(72));
                const int size = 6 + pick(72 * 6);
                f.offset = minutes(10 * (pick(3) == 0 ? -std::min(size, 60) : size));
                if (pick(4) == 0) {
                    f.offset = minutes(-10 * size);
                }
                if (faultFits(f)) {
                    m_s.faults.push_back(f);
                    ++made;
                }
            }
        }
        // Now and then a clock wrong as a run is left and set right before it is resumed.
        for (const ClockedRunPlan& r : m_s.runs) {
            if (!r.leave || pickLeave(2) == 0 || !(*r.leave + kClockedStep < *r.resume)) {
                continue;
            }
            ClockedFault f;
            f.computer = r.computer;
            f.from = r.start + kClockedStep * (pickLeave(int((*r.leave - r.start) / kClockedStep) + 2) - 1);
            f.to = *r.leave + kClockedStep * (1 + pickLeave(int((*r.resume - *r.leave) / kClockedStep) - 1));
            const int size = 6 + pickLeave(72 * 6);
            f.offset = minutes(10 * (pickLeave(3) == 0 ? -size : size));
            if (faultFits(f)) {
                m_s.faults.push_back(f);
            }
        }
    }

    std::mt19937 m_rng;
    std::mt19937 m_leaveRng;
    std::mt19937 m_offRng;
    ClockedScenario m_s;
};

// One computer in a clocked life: its own wall clock and zone beside its install.
struct ClockedComputer {
    explicit ClockedComputer(DateTime start) : clock(start), install(clock) {}
    void use()
    {
        useClockedZone(zone);
        Clock::install(&clock);
        install.use();
    }
    ManualClock clock;
    FocusInstall install;
    QByteArray zone;
    std::unique_ptr<FocusPageController> page;
    bool up = true;
};

// What a computer shows at the end of a life.
struct ClockedRecord {
    QMap<QString, QString> runs;
    QMap<QString, qint64> booked;
    QMap<QString, qint64> minutesOn;
};

// One life of a scenario: the reference (`wrong` false) or the one on the wrong clocks.
class ClockedLife {
public:
    ClockedLife(const ClockedScenario& s, bool wrong) : m_s(s), m_wrong(wrong)
    {
        for (int c = 0; c < 2; ++c) {
            m_computers[c] = std::make_unique<ClockedComputer>(s.start);
            m_computers[c]->zone = wrong ? s.zone[c] : s.zone[0];
        }
    }
    ~ClockedLife()
    {
        for (int c = 0; c < 2; ++c) {
            ClockedComputer& pc = *m_computers[c];
            pc.use();
            FocusPageFlag::setOpen(bool(pc.page));
            if (pc.page) {
                pc.page->finish();
                drainEvents();
                pc.page.reset();
            }
            TaskBoxWrites::flush(2s);
        }
        setFocusPageShower(nullptr);
        FocusPageFlag::setOpen(false);
        Locator::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    // Both computers' records at the end, or the problem met on the way.
    bool live(std::array<ClockedRecord, 2>& out)
    {
        for (std::size_t i = 0; i < m_s.runs.size(); ++i) {
            Task t(m_s.end + 720h, m_s.end + 720h, m_s.end + 720h);
            t.uid = QStringLiteral("r-%1").arg(i);
            t.summary = QStringLiteral("专注 %1").arg(i);
            t.createdAt = m_s.start - 24h;
            t.updatedAt = t.createdAt;
            t.timeSpent = minutes(100 + int(i));
            m_tasks.push_back(t);
        }
        m_real = m_s.start;
        applyFaults();
        at(0).use();
        for (const Task& t : m_tasks) {
            at(0).install.list.add(t);
        }
        at(0).install.controller->updateDeadlineList();
        send(0, 1);
        std::size_t next = 0;
        while (m_real < m_s.end && m_problem.isEmpty()) {
            applyFaults();
            for (; next < m_s.events.size() && !(m_real < m_s.events[next].at) && m_problem.isEmpty(); ++next) {
                apply(m_s.events[next]);
            }
            pass();
        }
        for (int c = 0; c < 2 && m_problem.isEmpty(); ++c) {
            if (at(c).page) {
                m_problem = QStringLiteral("computer %1 still runs %2 at the end").arg(c).arg(at(c).page->session().uid);
            }
        }
        if (!m_problem.isEmpty()) {
            return false;
        }
        send(0, 1);
        send(1, 0);
        send(0, 1);
        for (int c = 0; c < 2; ++c) {
            out[std::size_t(c)] = record(c);
        }
        return true;
    }
    QString problem() const { return m_problem; }

private:
    ClockedComputer& at(int c) { return *m_computers[c]; }

    // Computer c is the program this process is (the focus page flag is each program's own).
    void become(int c)
    {
        at(c).use();
        FocusPageFlag::setOpen(bool(at(c).page));
    }
    void applyFaults()
    {
        for (int c = 0; c < 2; ++c) {
            const minutes offset = m_wrong ? m_s.offsetAt(c, m_real) : 0min;
            if (offset != m_offset[c]) {
                m_offset[c] = offset;
                at(c).clock.set(m_real + offset);
            }
        }
    }
    void pass()
    {
        for (int c = 0; c < 2; ++c) {
            become(c);
            at(c).install.timers.advance(kClockedStep);
            drainEvents();
        }
        m_real = m_real + kClockedStep;
    }
    void send(int from, int to)
    {
        become(from);
        const DataBundle sent = at(from).install.bundle();
        become(to);
        runTask(mergeIncomingBundle(sent));
        drainEvents();
    }

    void apply(const ClockedEvent& e)
    {
        ClockedComputer& pc = at(e.computer);
        switch (e.kind) {
        case ClockedKind::start:
            become(e.computer);
            pc.page = std::make_unique<FocusPageController>();
            pc.page->setTask(m_tasks[std::size_t(e.run)]);
            pc.page->open();
            drainEvents();
            break;
        case ClockedKind::kill:
            become(e.computer);
            if (pc.page) {
                cutOff(pc.install, pc.page);
            }
            pc.up = false;
            break;
        case ClockedKind::restart: {
            if (e.reboot) {
                pc.clock.restart(m_real + m_offset[e.computer]);
            }
            become(e.computer);
            pc.up = true;
            setFocusPageShower([&pc](FocusPageRequest r) -> QCoro::Task<bool> {
                pc.page = std::make_unique<FocusPageController>();
                pc.page->setSuspended(r.suspended);
                pc.page->setAutoResume(r.autoResume);
                pc.page->open();
                co_return true;
            });
            runTask(autoResumeInterruptedFocus());
            drainEvents();
            setFocusPageShower(nullptr);
            if (!pc.page) {
                m_problem = QStringLiteral("computer %1 did not take run %2 over when it started again").arg(e.computer).arg(e.run);
            }
            break;
        }
        case ClockedKind::leave:
            become(e.computer);
            if (pc.page) {
                pc.page->togglePause();
                pc.page->goBack();
                drainEvents();
                pc.page.reset();
                FocusPageFlag::setOpen(false);
            }
            break;
        case ClockedKind::resume: {
            become(e.computer);
            FocusHomeController tab;
            runTask(tab._open());
            drainEvents();
            const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(pc.install.db());
            if (!tab.hasSuspended() || !suspended) {
                m_problem = QStringLiteral("computer %1's tab does not offer run %2 to resume").arg(e.computer).arg(e.run);
                break;
            }
            pc.page = std::make_unique<FocusPageController>();
            pc.page->setSuspended(suspended);
            pc.page->open();
            pc.page->togglePause();
            drainEvents();
            break;
        }
        case ClockedKind::finish: {
            become(e.computer);
            if (!pc.page) {
                m_problem = QStringLiteral("computer %1 has no page to finish run %2 on").arg(e.computer).arg(e.run);
                break;
            }
            // What the page shows as the run is finished is what is booked: on the run and on its
            // task, which held its own minutes before.
            const microseconds shown = pc.page->engine()->focused();
            const std::int64_t shownRounds = pc.page->engine()->rounds();
            const QString shownText = pc.page->focusedText();
            const QString uid = pc.page->session().uid;
            pc.page->finish();
            drainEvents();
            pc.page.reset();
            FocusPageFlag::setOpen(false);
            const std::optional<FocusSession> booked = pc.install.stored(uid);
            const Task& task = m_tasks[std::size_t(e.run)];
            const microseconds onTask = pc.install.booked(task.uid) - task.timeSpent;
            if (!booked || booked->focusedTime != shown || booked->rounds != shownRounds || onTask != shown) {
                m_problem = QStringLiteral("computer %1's page showed run %2 at %3 (%4 s, %5 rounds), but booked %6 s and %7 rounds "
                                           "on the run and %8 s on its task")
                                .arg(e.computer)
                                .arg(e.run)
                                .arg(shownText)
                                .arg(duration_cast<seconds>(shown).count())
                                .arg(shownRounds)
                                .arg(booked ? duration_cast<seconds>(booked->focusedTime).count() : -1)
                                .arg(booked ? booked->rounds : -1)
                                .arg(duration_cast<seconds>(onTask).count());
            }
            break;
        }
        case ClockedKind::sync:
            // Only between programs that are up.
            if (at(0).up && at(1).up) {
                send(e.computer, 1 - e.computer);
            }
            break;
        case ClockedKind::zoneChange:
            if (m_wrong) {
                pc.zone = m_s.movesTo;
            }
            break;
        }
    }

    ClockedRecord record(int c)
    {
        become(c);
        drainEvents();
        // Read in the student's zone, whichever the computer is in.
        useClockedZone(m_s.zone[0]);
        ClockedRecord r;
        const QList<FocusSession> sessions = at(c).install.db().getFocusSessions();
        for (const FocusSession& s : sessions) {
            r.runs.insert(s.taskUid.value_or(s.label),
                          QStringLiteral("%1 to %2, work %3 s, rest %4 s, %5 rounds%6")
                              .arg(s.startedAt.toUtc().toIso8601String(),
                                   s.endedAt ? s.endedAt->toUtc().toIso8601String() : QStringLiteral("open"))
                              .arg(duration_cast<seconds>(s.focusedTime).count())
                              .arg(duration_cast<seconds>(s.restTime).count())
                              .arg(s.rounds)
                              .arg(s.completed ? QStringLiteral(", completed") : QString()));
        }
        for (const Task& t : at(c).install.list.items()) {
            r.booked.insert(t.uid, duration_cast<seconds>(t.timeSpent).count());
        }
        for (DateTime day = FocusStats::dayOf(m_s.start); day < m_s.end; day = FocusStats::nextDayOf(day)) {
            r.minutesOn.insert(QStringLiteral("day %1").arg(day.toIso8601String()),
                               duration_cast<seconds>(FocusStats::totalBetween(sessions, day, FocusStats::nextDayOf(day))).count());
            const DateTime week = FocusStats::startOfWeek(day);
            r.minutesOn.insert(QStringLiteral("week %1").arg(week.toIso8601String()),
                               duration_cast<seconds>(FocusStats::totalBetween(sessions, week, week.addDays(7))).count());
        }
        return r;
    }

    const ClockedScenario& m_s;
    const bool m_wrong;
    std::unique_ptr<ClockedComputer> m_computers[2];
    std::vector<Task> m_tasks;
    DateTime m_real;
    minutes m_offset[2] = {0min, 0min};
    QString m_problem;
};

template <class V>
void compareClockedMaps(const QMap<QString, V>& right, const QMap<QString, V>& wrong, const QString& what, QStringList& out)
{
    QSet<QString> keys(right.keyBegin(), right.keyEnd());
    keys.unite(QSet<QString>(wrong.keyBegin(), wrong.keyEnd()));
    QStringList sorted(keys.cbegin(), keys.cend());
    sorted.sort();
    for (const QString& key : sorted) {
        if (right.contains(key) != wrong.contains(key) || right.value(key) != wrong.value(key)) {
            out << QStringLiteral("%1 %2\n    right: %3\n    wrong: %4")
                       .arg(what, key, right.contains(key) ? QVariant::fromValue(right.value(key)).toString() : QStringLiteral("(none)"),
                            wrong.contains(key) ? QVariant::fromValue(wrong.value(key)).toString() : QStringLiteral("(none)"));
        }
    }
}

// Empty when both lives of the seed's scenario end alike; otherwise what differs, after the
// scenario.
QString clockedRun(quint32 seed, std::map<std::string, int>& figures)
{
    const ClockedScenario s = ClockedScenarioMaker(seed).make();
    const QByteArray savedZone = qgetenv("TZ");
    std::array<ClockedRecord, 2> right;
    std::array<ClockedRecord, 2> wrong;
    QStringList problems;
    {
        ClockedLife life(s, false);
        if (!life.live(right)) {
            problems << QStringLiteral("on the right clock: ") + life.problem();
        }
    }
    {
        ClockedLife life(s, true);
        if (!life.live(wrong)) {
            problems << QStringLiteral("on the wrong clocks: ") + life.problem();
        }
    }
    useClockedZone(savedZone);
    figures["clock faults"] += int(s.faults.size());
    figures["clocked runs"] += int(s.runs.size());
    for (const ClockedRunPlan& r : s.runs) {
        figures["kills"] += r.kill ? 1 : 0;
        figures["reboots"] += r.reboot ? 1 : 0;
        figures["minutes off"] += r.reboot ? int(duration_cast<minutes>(*r.restart - *r.kill).count()) : 0;
    }
    figures["zone moves"] += s.movesTo.isEmpty() ? 0 : 1;
    for (const ClockedRunPlan& r : s.runs) {
        figures["left and resumed"] += r.leave ? 1 : 0;
    }
    if (problems.isEmpty()) {
        for (int c = 0; c < 2; ++c) {
            const QString on = QStringLiteral("on computer %1:").arg(c);
            compareClockedMaps(right[std::size_t(c)].runs, wrong[std::size_t(c)].runs, on + QStringLiteral(" run for"), problems);
            compareClockedMaps(right[std::size_t(c)].booked, wrong[std::size_t(c)].booked, on + QStringLiteral(" seconds booked on"), problems);
            compareClockedMaps(right[std::size_t(c)].minutesOn, wrong[std::size_t(c)].minutesOn, on + QStringLiteral(" focus seconds of"), problems);
        }
        compareClockedMaps(wrong[0].runs, wrong[1].runs, QStringLiteral("the two computers (wrong clocks) differ on"), problems);
    }
    return problems.isEmpty() ? QString() : s.describe() + QStringLiteral("\n=> ") + problems.join(u'\n');
}

class FocusTwoComputersPropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        Clock::install(&clock);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        FocusRuntime::set(FocusRunState::idle);
    }
    void TearDown() override
    {
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        FocusPageFlag::setOpen(false);
        qputenv("HOME", m_savedHome);
    }

    ScratchDir home;
    ManualClock clock{kTwoNow};
    RecordingNotifications notifications;

private:
    QByteArray m_savedHome;
};

}  // namespace

// Each seed draws a run of the two computers at random and a scenario of runs on wrong clocks
// and in two zones lived beside a right-clock one. Fixed seeds; MIRAVET_FOCUS_SEEDS=first:count
// and MIRAVET_FOCUS_STEPS (of the first) run others.
TEST_F(FocusTwoComputersPropertyTest, EveryRunIsBookedOnceOnTheComputerThatRanIt)
{
    // 32, 102 and 224 import an export taken as a run started, bring back a run deleted since and
    // import a computer's own export that held such a run open. On the wrong clocks, 11 and 52
    // leave a run while the clock is wrong and resume it once it is set right (52's clock was
    // days behind), and 155 kills a run in Berlin's repeated autumn hour and starts the machine
    // again.
    const std::vector<quint32> seeds = seedsFrom<quint32>("MIRAVET_FOCUS_SEEDS", {1, 2, 3, 4, 5, 6, 11, 32, 52, 102, 155, 224});
    const int steps = qEnvironmentVariableIsSet("MIRAVET_FOCUS_STEPS") ? qEnvironmentVariableIntValue("MIRAVET_FOCUS_STEPS") : 60;
    std::map<std::string, int> figures;
    QElapsedTimer timer;
    timer.start();
    for (const quint32 seed : seeds) {
        QString problem;
        {
            TwoComputerFocusRun run(clock, seed, steps);
            problem = run.run(figures);
        }
        EXPECT_TRUE(problem.isEmpty()) << "seed " << seed << ":\n" << problem.toStdString();
        const QString clocked = clockedRun(seed, figures);
        Clock::install(&clock);
        EXPECT_TRUE(clocked.isEmpty()) << "seed " << seed << ", " << clocked.toStdString();
    }
    std::ostringstream line;
    for (const auto& [name, count] : figures) {
        line << ", " << name << " " << count;
    }
    std::printf("[property] seeds %zu, steps %d each%s, %.1f s\n", seeds.size(), steps, line.str().c_str(),
                timer.elapsed() / 1000.0);
}
