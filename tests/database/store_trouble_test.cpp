// What a start does with data it cannot simply open: a settings box that cannot be opened once
// (its settings come back whole, and nothing start-up defaulted counts as a change), values and
// forms a newer build wrote, a box file the student may not read, and a disk that takes no file
// locks (each told for what it is, nothing moved).
#include "database/db_test_env.h"

#include "database/adapters/stored_values.h"
#include "mod/backup/change_ledger.h"
#include "mod/database_mod_ext.h"
#include "quarn/forwarding_file_system.h"
#include "services/user_notice.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>

namespace {

// The real file system, except for the refusals a test names: opening a box file, or taking any
// lock.
class TroubledFileSystem final : public quarn::test::ForwardingFileSystem {
public:
    // Opening a file whose name ends so, in a mode that writes (or in any mode with `anyMode`),
    // fails with `osError` for the next `times` tries.
    void refuseOpen(const std::string& ending, int osError, int times, bool anyMode = false)
    {
        m_refusals[ending] = Refusal{osError, times, anyMode};
    }
    // Every lock fails as on a disk without a lock service.
    bool noLocks = false;

    quarn::Result<std::unique_ptr<quarn::File>> open(const std::string& path, OpenMode mode) override
    {
        for (auto& [ending, refusal] : m_refusals) {
            const bool named = path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
            if (named && refusal.times > 0 && (refusal.anyMode || mode != OpenMode::Read)) {
                --refusal.times;
                return quarn::QuarnError(quarn::QuarnError::Kind::Io, "Cannot open file, path = '" + path + "'",
                                         refusal.osError);
            }
        }
        auto inner = real().open(path, mode);
        if (!inner || !noLocks) {
            return inner;
        }
        return std::unique_ptr<quarn::File>(new LocklessFile(std::move(inner.value())));
    }

private:
    struct Refusal {
        int osError = 0;
        int times = 0;
        bool anyMode = false;
    };

    class LocklessFile final : public quarn::File {
    public:
        explicit LocklessFile(std::unique_ptr<quarn::File> inner) : m_inner(std::move(inner)) {}
        quarn::Result<size_t> readAt(int64_t o, uint8_t* b, size_t n) override { return m_inner->readAt(o, b, n); }
        quarn::Status writeAt(int64_t o, const uint8_t* d, size_t n) override { return m_inner->writeAt(o, d, n); }
        quarn::Result<std::unique_ptr<quarn::MappedRegion>> mapAll() override { return m_inner->mapAll(); }
        quarn::Status truncate(int64_t l) override { return m_inner->truncate(l); }
        quarn::Result<int64_t> length() override { return m_inner->length(); }
        quarn::Status sync() override { return m_inner->sync(); }
        // What flock answers on an NFS mount whose lock service does not run.
        quarn::Status tryLock() override
        {
            return quarn::QuarnError::noLocks("lock failed (the file system takes no locks)", ENOLCK);
        }
        quarn::Result<quarn::FileId> id() override { return m_inner->id(); }
        quarn::Status close() override { return m_inner->close(); }

    private:
        std::unique_ptr<quarn::File> m_inner;
    };

    std::map<std::string, Refusal> m_refusals;
};

class StoreTrouble : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserNotice::install([this](const QString& text) { notices << text; });
        run.fs = &fs;
    }
    void TearDown() override
    {
        run.stop();
        UserNotice::install({});
    }

    // The student's own settings, noted by the change ledger as a start notes them.
    void saveStudentSettings()
    {
        DatabaseHelper& db = run.start();
        // The ledger as an earlier start left it; what follows are the student's changes.
        ChangeLedger::noteLocalChanges(db);
        runTask(db.setBrightnessMode(BrightnessMode::dark));
        runTask(db.setHideHomeGpa(true));
        CourseIdMap row;
        row.id1 = QStringLiteral("MATH101");
        row.id2 = QStringLiteral("高数");
        row.comment = QStringLiteral("A");
        runTask(db.setCourseIdMappingList({row}));
        db.setFocusWorkMinutes(45);
        db.setReminderLeadMinutes(10);
        stamps = ChangeLedger::stampsOf(ChangeLedger::noteLocalChanges(db));
        deviceId = db.getDeviceId();
        run.stop();
    }

    // `changedMeanwhile`: settings the student changed since, whose stamps are theirs.
    void expectStudentSettings(DatabaseHelper& db, const char* when, const QStringList& changedMeanwhile = {})
    {
        ASSERT_FALSE(stamps.settings.isEmpty());
        EXPECT_EQ(db.getBrightnessMode(), BrightnessMode::dark) << when;
        EXPECT_TRUE(db.getHideHomeGpa()) << when;
        ASSERT_EQ(db.getCourseIdMappingList().size(), 1) << when;
        EXPECT_EQ(db.getCourseIdMappingList().first().id1, QStringLiteral("MATH101")) << when;
        EXPECT_EQ(db.getFocusWorkMinutes(), 45) << when;
        EXPECT_EQ(db.getReminderLeadMinutes(), 10) << when;
        EXPECT_EQ(db.getDeviceId(), deviceId) << when;
        // The ledger still holds what the student changed, when they changed it: nothing the
        // start stored for itself is a change a sync would carry.
        ItemStamps now = ChangeLedger::stampsOf(ChangeLedger::noteLocalChanges(db));
        for (const QString& key : changedMeanwhile) {
            EXPECT_TRUE(now.settings.contains(key)) << when;
            now.settings.remove(key);
        }
        EXPECT_EQ(now.settings, stamps.settings) << when;
        EXPECT_EQ(now.courseIdMapping, stamps.courseIdMapping) << when;
    }

    // What the start stores as it comes up: the window's brightness, the settings record, the
    // change ledger and the pages' own options.
    static void comeUp(DatabaseHelper& db)
    {
        db.getBrightnessMode();
        db.getOption();
        ChangeLedger::noteLocalChanges(db);
        db.getFocusWorkMinutes();
        db.getFocusRestMinutes();
        db.getReminderLeadMinutes();
        DatabaseModExt::getTagLibrary(db);
        db.getDeviceId();
    }

    QStringList filesNow() const { return run.files(); }

    DbRun run;
    TroubledFileSystem fs;
    QStringList notices;
    ItemStamps stamps;
    QString deviceId;
};

}  // namespace

// The settings file is read-only for one start (restored from a backup medium), or a network home
// refuses it once: the box is set aside and opens empty, and everything it held is back before
// the start reads a setting; at the next start too.
TEST_F(StoreTrouble, SettingsBoxThatCannotBeOpenedOnceComesBackWhole)
{
    saveStudentSettings();
    fs.refuseOpen("/dboptions.quarn", EACCES, 1);
    DatabaseHelper& db = run.start();
    ASSERT_EQ(run.filesMatching(QStringLiteral("dboptions.quarn.unreadable-*")).size(), 1) << "it was set aside";
    comeUp(db);
    expectStudentSettings(db, "the start that could not open it");
    expectStudentSettings(run.restart(), "the next start");
}

// The student box cannot be opened at one start (the same causes): the student record is read
// whole at that very start, as start-up reads it once for the window, and so at the next start.
TEST_F(StoreTrouble, StudentBoxThatCannotBeOpenedOnceIsReadWholeAtThatStart)
{
    DatabaseHelper& first = run.start();
    Scholar scholar;
    scholar.isLoggedIn = true;
    scholar.username = QStringLiteral("3917253846");
    scholar.password = QStringLiteral("pw");
    scholar.semesters.append(Semester(QStringLiteral("2025-2026-2")));
    runTask(first.setScholar(scholar));
    run.stop();

    const auto expectWhole = [&scholar](DatabaseHelper& db, const char* when) {
        const Scholar read = runTask(db.getScholar());
        EXPECT_TRUE(read.isLoggedIn) << when;
        EXPECT_EQ(read.username, scholar.username) << when;
        ASSERT_EQ(read.semesters.size(), 1) << when;
        EXPECT_EQ(read.semesters.first().name, QStringLiteral("2025-2026-2")) << when;
    };
    fs.refuseOpen("/dbuser.quarn", EACCES, 1);
    DatabaseHelper& db = run.start();
    ASSERT_EQ(run.filesMatching(QStringLiteral("dbuser.quarn.unreadable-*")).size(), 1) << "it was set aside";
    expectWhole(db, "the start that could not open it");
    runTask(db.salvageTasksFromBackupOnce());  // what start-up runs once the window is up
    expectWhole(run.restart(), "the next start");
}

// The copy cannot be read at the start that set the box aside (here: its reading box is held):
// that start comes up with the defaults, and when the copy comes back its settings win over them,
// while a setting the student changed meanwhile keeps the student's value.
TEST_F(StoreTrouble, DefaultsStoredWhileTheCopyWaitsGiveWayToIt)
{
    saveStudentSettings();
    // The box the salvage reads a copy through is held elsewhere for this start.
    const QString salvageLock = QDir(run.folder()).filePath(QStringLiteral("dbsalvage.lock"));
    const int held = ::open(QFile::encodeName(salvageLock).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    fs.refuseOpen("/dboptions.quarn", EIO, 1);
    DatabaseHelper& db = run.start();
    comeUp(db);
    EXPECT_EQ(db.getBrightnessMode(), BrightnessMode::system) << "the copy waits: the defaults show";
    db.setFocusRestMinutes(20);  // the student's own change while the copy waits
    ::close(held);

    runTask(db.salvageTasksFromBackupOnce());
    expectStudentSettings(db, "once the copy is back", {QStringLiteral("focusRestMinutes")});
    EXPECT_EQ(db.getFocusRestMinutes(), 20) << "the student's own change stays";
    stamps = ChangeLedger::stampsOf(ChangeLedger::noteLocalChanges(db));
    expectStudentSettings(run.restart(), "the next start");
    EXPECT_EQ(run.db->getFocusRestMinutes(), 20);
}

// Values a newer build stored: a choice this build does not have, a setting in a form it does not
// know. The start comes up with the defaults in their place, tells the student which setting,
// leaves the stored values as they are, and stamps nothing a sync would carry.
TEST_F(StoreTrouble, NewerBuildsSettingsShowAsDefaultsAndStayStored)
{
    DatabaseHelper& first = run.start();
    ChangeLedger::noteLocalChanges(first);
    runTask(DatabaseHelper::putAndWait(first.optionsBox(), QStringLiteral("gpaStrategy"), quarn::Value(int64_t(4))));
    runTask(DatabaseHelper::putAndWait(first.optionsBox(), QStringLiteral("brightnessMode"), quarn::Value(int64_t(3))));
    runTask(DatabaseHelper::putAndWait(first.optionsBox(), QStringLiteral("focusWorkMinutes"), quarn::Value("25m")));
    DatabaseHelper& db = run.restart();
    comeUp(db);
    EXPECT_EQ(db.getGpaStrategy(), GpaStrategy::best);
    EXPECT_EQ(db.getBrightnessMode(), BrightnessMode::system);
    EXPECT_EQ(db.getFocusWorkMinutes(), 60);
    const auto stored = [&db](const char* key) { return *DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(key)); };
    EXPECT_EQ(stored("gpaStrategy"), quarn::Value(int64_t(4)));
    EXPECT_EQ(stored("brightnessMode"), quarn::Value(int64_t(3)));
    EXPECT_EQ(stored("focusWorkMinutes"), quarn::Value("25m"));
    const QString told = notices.join(QLatin1Char('\n'));
    EXPECT_TRUE(told.contains(QStringLiteral("GPA 计算方式")) && told.contains(QStringLiteral("外观")) &&
                told.contains(QStringLiteral("专注时长")) && told.contains(QStringLiteral("更新版本")))
        << told.toStdString();
    const ItemMap items = ChangeLedger::noteLocalChanges(db);
    for (const char* key : {"brightnessMode", "focusWorkMinutes"}) {
        const auto it = items.find(ItemKey{ItemKind::setting, QString::fromLatin1(key)});
        EXPECT_TRUE(it == items.end() || !it->second.stamp) << key << " was stamped as a change";
    }
}

// Record lists a newer build keeps in another form: the start stops and names the data, and every
// file stays as it is.
TEST_F(StoreTrouble, NewerBuildsListFormsStopTheStartAndStayAsTheyAre)
{
    struct Case {
        const char* box;
        const char* key;
        quarn::Value value;
        const char* label;
    };
    const Case cases[] = {
        {DatabaseHelper::kTaskBox, "deadlineList", quarn::Value(quarn::ValueMap{}), "「待办」"},
        {DatabaseHelper::kFlowBox, "flowList", quarn::Value("v2"), "「日程」"},
        {DatabaseHelper::kScholarBox, "user", quarn::Value(int64_t(2)), "「学业数据」"},
        {DatabaseHelper::kOptionsBox, "courseIdMappingList", quarn::Value("rows"), "「设置」"},
    };
    for (const Case& c : cases) {
        run.stop();
        for (const QString& name : run.files()) {
            QFile::remove(run.dir.file(name));
        }
        DatabaseHelper& db = run.start();
        auto box = db.quarn().getBoxWithoutCheckInternal(QString::fromLatin1(c.box).toLower().toStdString());
        runTask(DatabaseHelper::putAndWait(box, QString::fromLatin1(c.key), c.value));
        run.stop();
        const QStringList before = filesNow();
        const QByteArray bytes = run.bytes(QString::fromLatin1(c.box).toLower() + QStringLiteral(".quarn"));
        try {
            run.start();
            ADD_FAILURE() << c.key << ": the start went on";
        } catch (const DatabaseUnreadableBoxError& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.label)) && text.contains(QStringLiteral("更新版本")) &&
                        text.contains(QStringLiteral("没有改动")))
                << text.toStdString();
        }
        run.stop();
        EXPECT_EQ(filesNow(), before) << c.key;
        if (QString::fromLatin1(c.box) != QLatin1String(DatabaseHelper::kOptionsBox)) {
            // (The options box also holds the opener's marks of this start.)
            EXPECT_EQ(run.bytes(QString::fromLatin1(c.box).toLower() + QStringLiteral(".quarn")), bytes) << c.key;
        }
    }
}

// A box file the student may not read (copied in with another user's rights), or whose lock file
// they may not write: the start stops with the permissions sentence naming the data and the
// folder, and nothing is set aside.
TEST_F(StoreTrouble, UnreadableBoxFileIsToldAndNotMoved)
{
    for (const char* ending : {"/dbuser.quarn", "/dbuser.lock"}) {
        run.start();
        run.stop();
        if (QString::fromLatin1(ending).endsWith(QStringLiteral(".lock"))) {
            // The lock file came along with the copied folder.
            QFile lock(run.dir.file(QStringLiteral("dbuser.lock")));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.close();
        }
        const QStringList before = filesNow();
        fs.refuseOpen(ending, EACCES, 100, true);
        try {
            run.start();
            ADD_FAILURE() << ending << ": the start went on";
        } catch (const DatabaseNoPermissionError& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(QStringLiteral("权限")) && text.contains(QDir::toNativeSeparators(run.folder())))
                << text.toStdString();
        }
        run.stop();
        fs.refuseOpen(ending, EACCES, 0);
        EXPECT_EQ(filesNow(), before) << ending;
    }
}

// A home on a disk that takes no file locks (NFS without its lock service; here the store's file
// system layer answers every lock with ENOLCK): every start says the data folder must be on a disk
// with file locks, and no intact box is ever set aside.
TEST_F(StoreTrouble, DiskWithoutLocksIsToldAndNoBoxIsSetAside)
{
    saveStudentSettings();
    // (The empty lock file the opening made for its try is no box.)
    const auto boxFiles = [this] { return run.filesMatching(QStringLiteral("*.quarn*")); };
    const QStringList before = boxFiles();
    fs.noLocks = true;
    for (int start = 0; start < 2; ++start) {
        try {
            run.start();
            ADD_FAILURE() << "the start went on";
        } catch (const DatabaseNoLocksError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("支持文件锁"))) << e.what();
        }
        run.stop();
        EXPECT_EQ(boxFiles(), before) << "start " << start;
    }
    fs.noLocks = false;
    expectStudentSettings(run.start(), "on a disk with locks again");
}
