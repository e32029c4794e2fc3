/*
 * Checks the file work behind the refresh lock and the foreground lease, against real files in
 * scratch folders and a clock that stands still unless moved. The tests create a lock or lease
 * through the store, or write one by hand, set its file time back, and then look at the answer,
 * the file left on disk and the logged lines. Age is the difference between the installed clock
 * and the file time or the time in the content, so these must be set before the store is asked.
 */
#include "services/refresh_coordination_store.h"
#include "services/refresh_coordinator.h"
#include "utils/clock.h"
#include "utils/path_util.h"

#include "common/test_support.h"
#include "coordination_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace coordination_test {

namespace {

// The microseconds are not zero, so the expected texts below show that times are written with all
// six fractional digits.
const DateTime kStoreNow = DateTime::utc(2026, 3, 2, 1, 15, 30, 123, 456);

// The manual clock is installed before each test body, so that ages come from the test and not
// from the machine's time; it is taken out again before the fixture and its clock are destroyed.
class RefreshCoordinationStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&clock); }
    void TearDown() override { Clock::install(nullptr); }

    QString key(const QString& account = QStringLiteral("2023123456")) const
    {
        return RefreshCoordinator::accountKey(account);
    }
    QString folder() const { return scratch.file(QStringLiteral("velkaro_refresh_locks")); }
    QByteArray pid() const { return QByteArray::number(QCoreApplication::applicationPid()); }

    ScratchDir scratch;
    ManualClock clock{kStoreNow};
    CoordinationLog log;
};

// A clock that rewrites a file every time it is asked, keeping the file's old time: the
// staleness check asks the time between its two reads, so the second read sees other content.
class RewritingClock final : public Clock {
public:
    RewritingClock(DateTime now, QString file) : m_now(now), m_file(std::move(file)) {}
    DateTime current() const override
    {
        if (QFileInfo::exists(m_file)) {
            // Writing changes the file time, so the old one is read first and restored after; the
            // lock goes on looking old and only its content differs.
            const DateTime kept = fileTime(m_file);
            writeFile(m_file, QByteArrayLiteral("{\"refreshId\":\"renewed-") + QByteArray::number(++m_writes) + "\"}");
            setFileTime(m_file, kept);
        }
        return m_now;
    }

private:
    DateTime m_now;
    QString m_file;
    mutable int m_writes = 0;
};

}  // namespace

TEST_F(RefreshCoordinationStoreTest, TakesTheLockWithItsContentAndRefusesASecondHolder)
{
    RefreshCoordinationStore store(folder());
    // The key is the hexadecimal SHA-256 of the account name; this is the well-known digest of
    // "abc".
    EXPECT_EQ(RefreshCoordinator::accountKey(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    const auto lock = store.tryAcquire(key(), RefreshOrigin::background, QStringLiteral("hg9nt6p5mo-553e0x"));
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(*lock, store.lockFile(key()));
    EXPECT_EQ(QFileInfo(*lock).fileName(), QStringLiteral("scholar-") + key().left(16) + QStringLiteral(".lock"));
    EXPECT_EQ(readFile(*lock), QByteArrayLiteral("{\"refreshId\":\"hg9nt6p5mo-553e0x\",\"origin\":\"background\","
                                                 "\"processId\":") + pid() +
                                   QByteArrayLiteral(",\"createdAt\":\"2026-03-02T01:15:30.123456Z\"}"));
    EXPECT_EQ(fileTime(*lock), kStoreNow);

    // Every operation of the account shares the file; a fresh lock is not taken over.
    const QByteArray before = readFile(*lock);
    // Ten seconds is well inside the thirty a lock may stay unchanged, so the second attempt gets
    // no lock and must leave the content as it was.
    clock.advance(10s);
    EXPECT_FALSE(store.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("other")).has_value());
    EXPECT_EQ(readFile(*lock), before);
    // Another account has a file of its own.
    EXPECT_TRUE(store.tryAcquire(key(QStringLiteral("2023999999")), RefreshOrigin::foreground, QStringLiteral("x")));
    EXPECT_EQ(log.count(QStringLiteral("staleLockRemoved")), 0);
}

TEST_F(RefreshCoordinationStoreTest, RemovesOnlyLocksUnchangedForMoreThanThirtySeconds)
{
    struct Case {
        std::chrono::milliseconds age;
        bool removed;
    };
    // The limit itself still counts as alive: 30 s is kept and 30.001 s is removed.
    for (const Case& c : {Case{29s, false}, Case{30s, false}, Case{30001ms, true}, Case{31s, true}}) {
        SCOPED_TRACE(c.age.count());
        ScratchDir dir;
        RefreshCoordinationStore store(dir.path());
        CoordinationLog caseLog;
        ASSERT_TRUE(store.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("dead-holder")));
        // The clock stands at kStoreNow, so moving the file time back gives the lock exactly this
        // age.
        setFileTime(store.lockFile(key()), kStoreNow - c.age);

        // The attempt that finds an abandoned lock removes it but still answers none.
        EXPECT_FALSE(store.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("next")).has_value());
        EXPECT_EQ(QFileInfo::exists(store.lockFile(key())), !c.removed);
        EXPECT_EQ(caseLog.count(QStringLiteral("staleLockRemoved")), c.removed ? 1 : 0);
        if (c.removed) {
            EXPECT_TRUE(caseLog.has(QStringLiteral("staleLockRemoved"), QStringLiteral("已清理超过心跳期限的遗留刷新锁")));
            // With the file gone, the following attempt creates it anew; taking over an abandoned
            // lock thus needs two attempts.
            EXPECT_TRUE(store.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("next")).has_value());
        }
    }
}

TEST_F(RefreshCoordinationStoreTest, KeepsALockRewrittenDuringTheStalenessCheck)
{
    RefreshCoordinationStore store(folder());
    ASSERT_TRUE(store.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("holder")));
    const QString lock = store.lockFile(key());
    // At 60 s the lock would be removed on its age alone, so only the changed content can save it.
    setFileTime(lock, kStoreNow - 60s);

    RewritingClock rewriting(kStoreNow, lock);
    Clock::install(&rewriting);
    EXPECT_FALSE(store.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("next")).has_value());
    // The rewriting clock is a local of this test, so the fixture's clock goes back in before it
    // is destroyed.
    Clock::install(&clock);

    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_EQ(log.count(QStringLiteral("staleLockRemoved")), 0);
}

TEST_F(RefreshCoordinationStoreTest, RenewsAndReleasesOnlyItsOwnLock)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool owned;
    };
    const QByteArray own = "{\"refreshId\":\"mine\",\"origin\":\"foreground\",\"processId\":1,\"createdAt\":\"x\"}";
    // Content that names another holder, cannot be parsed, or has no text id counts as not owned,
    // even when the word mine stands in it.
    const std::vector<Case> cases = {
        {"own", own, true},
        {"another holder", "{\"refreshId\":\"theirs\",\"origin\":\"foreground\"}", false},
        {"invalid JSON", "{\"refreshId\":\"mine\"", false},
        {"not an object", "[\"mine\"]", false},
        {"id not text", "{\"refreshId\":7}", false},
    };
    RefreshCoordinationStore store(scratch.path());
    const QString lock = store.lockFile(key());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(lock, c.content);
        // Twenty seconds back, so that a renewal shows: an owned file jumps to kStoreNow, any
        // other stays where it was.
        setFileTime(lock, kStoreNow - 20s);

        store.renewIfOwned(lock, QStringLiteral("mine"));
        EXPECT_EQ(fileTime(lock).millisecondsSinceEpoch(),
                  (c.owned ? kStoreNow : kStoreNow - 20s).millisecondsSinceEpoch());

        store.releaseIfOwned(lock, QStringLiteral("mine"));
        EXPECT_EQ(QFileInfo::exists(lock), !c.owned);
    }
    // A lock that is already gone is no error.
    store.renewIfOwned(lock, QStringLiteral("mine"));
    store.releaseIfOwned(lock, QStringLiteral("mine"));
}

// Only "the file already exists" means that someone holds the lock; everything else that stops
// the creation is reported, so that a waiting caller does not poll for ever.
TEST_F(RefreshCoordinationStoreTest, ReportsEveryOtherFailureToCreateTheLock)
{
    // A regular file where the folder should be.
    writeFile(scratch.file(QStringLiteral("occupied")), "x");
    RefreshCoordinationStore underFile(PathUtil::join(scratch.file(QStringLiteral("occupied")), QStringLiteral("locks")));
    EXPECT_THROW(underFile.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("r")), RefreshLockFileError);

    // The folder can be made, but the file in it cannot be created (its path is too long).
    QString deep = scratch.path();
    // Names of at most 200 characters stay within the usual limit for one name, while the whole
    // path reaches about 4080. The lock name adds 8 + 16 + 5 = 29 characters and a separator,
    // which passes the 4096 of Linux.
    while (deep.size() < 4080) {
        deep = PathUtil::join(deep, QString(std::min<qsizetype>(200, 4080 - deep.size()), QLatin1Char('d')));
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    RefreshCoordinationStore tooLong(deep);
    EXPECT_THROW(tooLong.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("r")), RefreshLockFileError);

    // Something that is not a lock file under the lock's name would never go stale.
    RefreshCoordinationStore store(folder());
    // A folder takes the lock's name here. Creation fails because the name exists, yet the answer
    // must be an error and not "busy".
    ASSERT_TRUE(QDir().mkpath(store.lockFile(key())));
    EXPECT_THROW(store.tryAcquire(key(), RefreshOrigin::foreground, QStringLiteral("r")), RefreshLockFileError);
}

TEST_F(RefreshCoordinationStoreTest, JudgesTheLeaseByItsTimeOrElseByTheFileTime)
{
    struct Case {
        const char* name;
        QByteArray content;
        // Age of the file itself, which decides only when the content gives no usable time.
        std::chrono::seconds fileAge;
        bool active;
    };
    // A negative value gives a time ahead of the clock: -3600s is one hour later than kStoreNow.
    auto updatedAt = [](std::chrono::seconds ago) {
        return QByteArrayLiteral("{\"ownerId\":\"1-2\",\"processId\":1,\"updatedAt\":\"") +
               (kStoreNow - ago).toIso8601String().toUtf8() + "\"}";
    };
    // File age and written time disagree on purpose in some cases. A fresh file with a 31 s old
    // time is expired, and a 60 s old file with a future time is active, so the written time wins.
    const std::vector<Case> cases = {
        {"30 s old", updatedAt(30s), 0s, true},
        {"31 s old", updatedAt(31s), 0s, false},
        {"in the future", updatedAt(-3600s), 60s, true},
        {"no time, fresh file", "{\"ownerId\":\"1-2\"}", 10s, true},
        {"no time, old file", "{\"ownerId\":\"1-2\"}", 40s, false},
        {"unparsable time", "{\"updatedAt\":\"yesterday\"}", 5s, true},
        {"time not text", "{\"updatedAt\":12345}", 40s, false},
        {"malformed JSON", "{\"updatedAt\":", 5s, true},
    };
    RefreshCoordinationStore store(scratch.path());
    const QString lease = store.foregroundLeaseFile();
    EXPECT_FALSE(store.hasActiveForeground());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(lease, c.content);
        setFileTime(lease, kStoreNow - c.fileAge);
        EXPECT_EQ(store.hasActiveForeground(), c.active);
        // The reader removes a lease it found expired.
        EXPECT_EQ(QFileInfo::exists(lease), c.active);
    }
}

TEST_F(RefreshCoordinationStoreTest, SetsTheLeaseAndDropsOnlyItsOwn)
{
    RefreshCoordinationStore store(folder());
    // The id joins the process id and the clock's microseconds when the store was made.
    EXPECT_EQ(store.ownerId(), QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(kStoreNow.microsecondsSinceEpoch()));
    store.setForegroundActive(true);
    const QString lease = store.foregroundLeaseFile();
    EXPECT_EQ(QFileInfo(lease).fileName(), QStringLiteral("foreground.lease"));
    EXPECT_EQ(readFile(lease), QByteArrayLiteral("{\"ownerId\":\"") + store.ownerId().toUtf8() +
                                   "\",\"processId\":" + pid() + ",\"updatedAt\":\"2026-03-02T01:15:30.123456Z\"}");
    EXPECT_TRUE(store.hasActiveForeground());

    // A lease written by another process stays when this one leaves the foreground.
    clock.advance(1s);
    // Both stores live in one process, so their ids differ only through the second the clock has
    // moved.
    RefreshCoordinationStore other(folder());
    other.setForegroundActive(true);
    store.setForegroundActive(false);
    EXPECT_TRUE(QFileInfo::exists(lease));
    other.setForegroundActive(false);
    EXPECT_FALSE(QFileInfo::exists(lease));
    other.setForegroundActive(false);  // nothing to drop

    // The parent of this folder becomes a regular file on the next line, so the lease cannot be
    // written there.
    RefreshCoordinationStore blocked(PathUtil::join(lease + QStringLiteral("-file"), QStringLiteral("x")));
    writeFile(lease + QStringLiteral("-file"), "x");
    EXPECT_THROW(blocked.setForegroundActive(true), RefreshLockFileError);
}

}  // namespace coordination_test
