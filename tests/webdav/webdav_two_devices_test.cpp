// Two devices in two processes syncing through one real WebDAV server, each through a relay of
// its own that can hold one of its requests, so runs overlap as on two machines on slow lines.
#include "common/qt_print.h"
#include "../common/test_time_scale.h"
#include "dav_account.h"
#include "dav_device.h"
#include "dav_server.h"
#include "holding_proxy.h"
#include "mod/sync/remote_manifest.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_sync.h"
#include "run_sync.h"
#include "sync_profile.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <set>


namespace {

using Kind = DavServer::Kind;

// A server as the devices meet it: one of the three kinds, with its entity tags passed on by the
// relays or stripped (a server that gives none).
struct DavVariant {
    Kind kind;
    bool stripTags = false;
};

void PrintTo(const DavVariant& variant, std::ostream* os)
{
    *os << DavServer::nameOf(variant.kind).toStdString() << (variant.stripTags ? " without entity tags" : "");
}

std::string variantName(const ::testing::TestParamInfo<DavVariant>& info)
{
    return DavServer::nameOf(info.param.kind).toStdString() + (info.param.stripTags ? "NoTags" : "");
}

class WebDavTwoDevicesTest : public ::testing::TestWithParam<DavVariant> {
protected:
    static void TearDownTestSuite() { s_servers.clear(); }

    void SetUp() override
    {
        if (const std::optional<QString> why = DavServer::unavailable(GetParam().kind)) {
            GTEST_SKIP() << why->toStdString();
        }
        QString error;
        server = s_servers.get(GetParam().kind, &error);
        ASSERT_NE(server, nullptr) << error.toStdString();
        server->clearData();
        proxyA = std::make_unique<HoldingProxy>(server->port(), GetParam().stripTags);
        proxyB = std::make_unique<HoldingProxy>(server->port(), GetParam().stripTags);
        start(a, *homeA, *proxyA);
        start(b, *homeB, *proxyB);
    }

    // Starts (or restarts) a device on its home and connects it through its relay.
    void start(std::unique_ptr<DavDevice>& device, const QTemporaryDir& home, const HoldingProxy& proxy)
    {
        device.reset();
        device = std::make_unique<DavDevice>(QStringLiteral(MIRAVET_DAV_DEVICE), home.path());
        ASSERT_TRUE(device->ready);
        ASSERT_EQ(device->command(QStringLiteral("connect ") + proxy.baseUrl()), QStringLiteral("ok"));
    }
    void run(DavDevice& device, const QString& line) { ASSERT_EQ(device.command(line), QStringLiteral("ok")) << line.toStdString(); }
    QString onDisk(const QString& relative) const { return server->dataPath() + QLatin1Char('/') + relative; }
    // Both devices sync twice, in turn.
    void settle()
    {
        for (int i = 0; i < 2; ++i) {
            for (DavDevice* device : {a.get(), b.get()}) {
                const DavDevice::Synced r = device->sync();
                EXPECT_FALSE(r.failed) << r.message.toStdString();
            }
        }
    }
    // After two more syncs each, both devices hold the same tasks, every one of `uids` among them.
    void expectBothHoldAfterSettling(std::initializer_list<const char*> uids)
    {
        settle();
        const QString tasks = a->tasks();
        for (const char* uid : uids) {
            EXPECT_TRUE(tasks.contains(QString::fromLatin1(uid) + QLatin1Char('=')))
                << uid << " missing: " << tasks.toStdString();
        }
        EXPECT_EQ(b->tasks(), tasks);
    }

    DavServer* server = nullptr;
    std::unique_ptr<QTemporaryDir> homeA = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QTemporaryDir> homeB = std::make_unique<QTemporaryDir>();
    std::unique_ptr<HoldingProxy> proxyA;
    std::unique_ptr<HoldingProxy> proxyB;
    std::unique_ptr<DavDevice> a;
    std::unique_ptr<DavDevice> b;

private:
    static inline DavServerPool s_servers;
};

TEST_P(WebDavTwoDevicesTest, ATaskAddedWhileAPullRunsReachesTheOtherDevice)
{
    run(*a, QStringLiteral("add a1"));
    EXPECT_EQ(a->sync().action, QStringLiteral("push"));
    b->sync();
    run(*b, QStringLiteral("add b1"));
    EXPECT_EQ(b->sync().action, QStringLiteral("push"));

    // A pulls B's change; while the bundle is on its way, A gets a task of its own.
    proxyA->holdNext(QStringLiteral("GET"), QStringLiteral("Miravet/bundle.json"));
    a->send(QStringLiteral("sync"));
    ASSERT_TRUE(proxyA->waitHeld());
    run(*a, QStringLiteral("add a2"));
    proxyA->release();
    // What A holds beyond the pulled bundle goes up in the same run.
    const DavDevice::Synced pulled = a->synced();
    EXPECT_FALSE(pulled.failed) << pulled.message.toStdString();
    EXPECT_EQ(pulled.action, QStringLiteral("merge")) << pulled.message.toStdString();

    EXPECT_EQ(b->sync().action, QStringLiteral("pull"));
    EXPECT_TRUE(b->tasks().contains(QStringLiteral("a2="))) << b->tasks().toStdString();
    EXPECT_EQ(a->tasks(), b->tasks());
    EXPECT_EQ(a->sync().action, QStringLiteral("upToDate"));
    EXPECT_EQ(b->sync().action, QStringLiteral("upToDate"));
}

TEST_P(WebDavTwoDevicesTest, TwoOverlappingPushesBothArriveOnBothDevices)
{
    run(*a, QStringLiteral("add base"));
    a->sync();
    b->sync();
    run(*a, QStringLiteral("add a1"));
    run(*b, QStringLiteral("add b1"));
    run(*b, QStringLiteral("edit base 由B改过"));

    // Both runs have read the folder and wait in their upload of the bundle (on Apache, whose
    // versions are weak for a second after the writes just made, each first waits for firm
    // ones).
    proxyA->holdNext(QStringLiteral("PUT"), QStringLiteral("Miravet/bundle.json"));
    proxyB->holdNext(QStringLiteral("PUT"), QStringLiteral("Miravet/bundle.json"));
    a->send(QStringLiteral("sync"));
    b->send(QStringLiteral("sync"));
    ASSERT_TRUE(proxyA->waitHeld());
    ASSERT_TRUE(proxyB->waitHeld());
    proxyB->release();
    const DavDevice::Synced first = b->synced();
    EXPECT_FALSE(first.failed) << first.message.toStdString();
    EXPECT_EQ(first.action, QStringLiteral("push"));
    AccessLogWindow window(*server);
    proxyA->release();
    const DavDevice::Synced second = a->synced();
    const QStringList lines = window.take();
    EXPECT_TRUE(lines.contains(QStringLiteral("PUT /dav/Miravet/bundle.json 412"))) << lines.join('\n').toStdString();
    EXPECT_FALSE(second.failed) << second.message.toStdString();
    // A's upload was refused as B's had replaced the bundle it saw; A ran again and merged.
    EXPECT_EQ(second.action, QStringLiteral("merge")) << second.message.toStdString();

    EXPECT_EQ(b->sync().action, QStringLiteral("pull"));
    EXPECT_EQ(a->sync().action, QStringLiteral("upToDate"));
    const QString expected = a->tasks();
    EXPECT_TRUE(expected.contains(QStringLiteral("a1="))) << expected.toStdString();
    EXPECT_TRUE(expected.contains(QStringLiteral("b1="))) << expected.toStdString();
    EXPECT_TRUE(expected.contains(QStringLiteral("base=由B改过/"))) << expected.toStdString();
    EXPECT_EQ(b->tasks(), expected);
}

// Two runs' uploads overlap; the refused one runs again at once, while the other device's
// writes are less than a second old (weak on Apache), and its manifest write waits while the
// other device adds a task and runs whole. The manifest write must still carry a real condition:
// unconditioned, it would lay this device's manifest over the other's newer bundle, and each
// device would go on taking the folder for its own.
TEST_P(WebDavTwoDevicesTest, ARerunHeldWhileTheOtherDeviceRunsWholeLosesNoTask)
{
    run(*a, QStringLiteral("add base"));
    a->sync();
    b->sync();
    run(*a, QStringLiteral("add a1"));
    run(*b, QStringLiteral("add b1"));
    proxyA->holdNext(QStringLiteral("PUT"), QStringLiteral("Miravet/bundle.json"));
    proxyB->holdNext(QStringLiteral("PUT"), QStringLiteral("Miravet/bundle.json"));
    a->send(QStringLiteral("sync"));
    b->send(QStringLiteral("sync"));
    ASSERT_TRUE(proxyA->waitHeld());
    ASSERT_TRUE(proxyB->waitHeld());
    proxyB->release();
    EXPECT_EQ(b->synced().action, QStringLiteral("push"));

    // A's upload is refused; its rerun merges B's push and waits in its manifest write.
    proxyA->holdAfterRefusal(QStringLiteral("PUT"), QStringLiteral("Miravet/meta.json"));
    proxyA->release();
    ASSERT_TRUE(proxyA->waitHeld(stateWaitMs()));
    EXPECT_EQ(proxyA->refusalHolds(), 1);
    run(*b, QStringLiteral("add b2"));
    const DavDevice::Synced whole = b->sync();
    EXPECT_FALSE(whole.failed) << whole.message.toStdString();
    proxyA->release();
    const DavDevice::Synced rerun = a->synced();
    EXPECT_FALSE(rerun.failed) << rerun.message.toStdString();

    expectBothHoldAfterSettling({"base", "a1", "b1", "b2"});
}

// A pushes and runs again within a second, while its own writes are still weak on Apache; B
// merges and pushes while A's manifest write waits. A's manifest must not land over B's push.
TEST_P(WebDavTwoDevicesTest, ARunWithinASecondOfItsOwnPushLosesNothingTheOtherDeviceSentMeanwhile)
{
    run(*a, QStringLiteral("add base"));
    settle();
    run(*a, QStringLiteral("add a1"));
    EXPECT_EQ(a->sync().action, QStringLiteral("push"));
    run(*a, QStringLiteral("add a2"));
    run(*b, QStringLiteral("add b1"));
    proxyA->holdNext(QStringLiteral("PUT"), QStringLiteral("Miravet/meta.json"));
    a->send(QStringLiteral("sync"));
    ASSERT_TRUE(proxyA->waitHeld());
    const DavDevice::Synced merged = b->sync();
    EXPECT_FALSE(merged.failed) << merged.message.toStdString();
    EXPECT_EQ(merged.action, QStringLiteral("merge"));
    proxyA->release();
    const DavDevice::Synced pushed = a->synced();
    EXPECT_FALSE(pushed.failed) << pushed.message.toStdString();

    expectBothHoldAfterSettling({"base", "a1", "a2", "b1"});
}

// A folder mixed by hand as the interleavings above mixed it on servers that gave no real
// condition: A's manifest over B's bundle, while A alone holds a1. The next run of either device
// repairs it (a manifest naming the bundle it lies on), and both end with every task. B finds a
// manifest it never saw and pulls a bundle it does not name; A finds its own manifest, but
// another bundle under it than the one that manifest named.
TEST_P(WebDavTwoDevicesTest, AManifestOverAnotherBundleIsRepairedByTheNextRunOfEitherDevice)
{
    WebDavClient direct(server->baseUrl(), kDavUser, kDavPassword);
    const QString meta = QStringLiteral("Miravet/meta.json");
    const QString bundle = QStringLiteral("Miravet/bundle.json");
    for (const bool aRunsFirst : {true, false}) {
        SCOPED_TRACE(aRunsFirst ? "A runs first" : "B runs first");
        server->clearData();
        a.reset();
        b.reset();
        homeA = std::make_unique<QTemporaryDir>();
        homeB = std::make_unique<QTemporaryDir>();
        start(a, *homeA, *proxyA);
        start(b, *homeB, *proxyB);
        run(*a, QStringLiteral("add base"));
        settle();
        const QByteArray baseBundle = readFile(onDisk(bundle));
        const QByteArray baseMeta = readFile(onDisk(meta));

        // A pushes a1; the folder is then put back by hand, and B pushes b1 over it: A's push is
        // gone from the folder, and only A holds a1.
        run(*a, QStringLiteral("add a1"));
        EXPECT_EQ(a->sync().action, QStringLiteral("push"));
        const QByteArray metaOfA = readFile(onDisk(meta));
        runSync(direct.put(bundle, baseBundle));
        runSync(direct.put(meta, baseMeta));
        run(*b, QStringLiteral("add b1"));
        EXPECT_EQ(b->sync().action, QStringLiteral("push"));

        // A's manifest over B's bundle.
        runSync(direct.put(meta, metaOfA));
        ASSERT_NE(RemoteManifest::decode(readFile(onDisk(meta)))->revision,
                  WebDavSync::contentRevision(readFile(onDisk(bundle))));

        DavDevice& first = aRunsFirst ? *a : *b;
        const DavDevice::Synced repaired = first.sync();
        EXPECT_FALSE(repaired.failed) << repaired.message.toStdString();
        EXPECT_EQ(repaired.action, QStringLiteral("merge")) << repaired.message.toStdString();
        EXPECT_EQ(RemoteManifest::decode(readFile(onDisk(meta)))->revision,
                  WebDavSync::contentRevision(readFile(onDisk(bundle))));

        expectBothHoldAfterSettling({"base", "a1", "b1"});
    }
}

// The bundle the manifest names, damaged where it lies: stored cut short by a server that
// answered its upload as stored (with the tag of what it stored, where the server names one in
// that reply), replaced by bytes that are no bundle, or removed. The device that wrote it writes
// it again in its next run instead of finding nothing to do; a device that never held it fails
// until then (it cannot know what the bundle held) and then takes it in; a device that had
// merged it writes it again as well. Idle runs afterwards find nothing to do and upload nothing.
TEST_P(WebDavTwoDevicesTest, ADamagedBundleIsWrittenAgainByADeviceThatHoldsIt)
{
    WebDavClient direct(server->baseUrl(), kDavUser, kDavPassword);
    const QString bundle = QStringLiteral("Miravet/bundle.json");
    const auto puts = [this] {
        qsizetype n = 0;
        for (const HoldingProxy* relay : {proxyA.get(), proxyB.get()}) {
            for (const QByteArray& line : relay->seen()) {
                n += line.startsWith("PUT ") ? 1 : 0;
            }
        }
        return n;
    };
    enum class Damage { storedShort, storedEmpty, replacedByBinary, replacedByText, removed };
    const struct {
        const char* what;
        Damage damage;
        // The other device had merged the bundle before it was damaged, and runs first.
        bool bothHoldIt;
    } cases[] = {
        {"stored cut short", Damage::storedShort, false},
        {"stored empty", Damage::storedEmpty, false},
        {"replaced by bytes that are no text", Damage::replacedByBinary, false},
        {"replaced by text that is no bundle", Damage::replacedByText, false},
        {"removed", Damage::removed, false},
        {"replaced, both hold it", Damage::replacedByBinary, true},
        {"removed, both hold it", Damage::removed, true},
    };
    run(*a, QStringLiteral("add base"));
    settle();
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString uid = QStringLiteral("d%1").arg(++step);
        run(*a, QStringLiteral("add ") + uid);
        if (c.damage == Damage::storedShort || c.damage == Damage::storedEmpty) {
            proxyA->storeNextPutShort(bundle, c.damage == Damage::storedShort ? 100 : 0);
        }
        const DavDevice::Synced pushed = a->sync();
        ASSERT_FALSE(pushed.failed) << pushed.message.toStdString();
        ASSERT_FALSE(proxyA->shortPutArmed());
        if (c.bothHoldIt) {
            // B merges the bundle before it is damaged on the server.
            ASSERT_EQ(b->sync().action, QStringLiteral("pull"));
        }
        if (c.damage == Damage::replacedByBinary) {
            runSync(direct.put(bundle, QByteArray("\xff\xfe garbage \xc3", 13)));
        } else if (c.damage == Damage::replacedByText) {
            runSync(direct.put(bundle, QByteArray("<html>this is no bundle</html>")));
        } else if (c.damage == Damage::removed) {
            runSync(direct.remove(bundle));
        }
        ASSERT_NE(RemoteManifest::decode(readFile(onDisk(QStringLiteral("Miravet/meta.json"))))->revision,
                  WebDavSync::contentRevision(readFile(onDisk(bundle))));

        if (c.bothHoldIt) {
            const DavDevice::Synced rewritten = b->sync();
            EXPECT_FALSE(rewritten.failed) << rewritten.message.toStdString();
            EXPECT_EQ(rewritten.action, QStringLiteral("push")) << rewritten.message.toStdString();
            EXPECT_EQ(a->sync().action, QStringLiteral("pull"));
        } else {
            const DavDevice::Synced waiting = b->sync();
            EXPECT_TRUE(waiting.failed) << waiting.message.toStdString();
            EXPECT_EQ(waiting.message, QStringLiteral("同步失败：网盘上的数据文件缺失或已损坏"));
            const DavDevice::Synced rewritten = a->sync();
            EXPECT_FALSE(rewritten.failed) << rewritten.message.toStdString();
            EXPECT_EQ(rewritten.action, QStringLiteral("push")) << rewritten.message.toStdString();
            const DavDevice::Synced taken = b->sync();
            EXPECT_FALSE(taken.failed) << taken.message.toStdString();
            EXPECT_EQ(taken.action, QStringLiteral("pull")) << taken.message.toStdString();
        }
        EXPECT_EQ(RemoteManifest::decode(readFile(onDisk(QStringLiteral("Miravet/meta.json"))))->revision,
                  WebDavSync::contentRevision(readFile(onDisk(bundle))));
        EXPECT_TRUE(b->tasks().contains(uid + QLatin1Char('='))) << b->tasks().toStdString();
        EXPECT_EQ(a->tasks(), b->tasks());

        // Settled: nothing to do, nothing sent (on Apache once its tags are firm).
        QThread::msleep(1100);
        for (DavDevice* device : {a.get(), b.get()}) {
            device->sync();
        }
        const qsizetype before = puts();
        for (DavDevice* device : {a.get(), b.get(), a.get(), b.get()}) {
            const DavDevice::Synced idle = device->sync();
            EXPECT_EQ(idle.action, QStringLiteral("upToDate")) << idle.message.toStdString();
            EXPECT_FALSE(idle.failed) << idle.message.toStdString();
        }
        EXPECT_EQ(puts(), before);
    }
}

// The names of PUT requests into "Miravet/files" that went through a relay, as asked.
QStringList filePuts(const HoldingProxy& relay)
{
    QStringList names;
    const QByteArray prefix = "PUT /dav/Miravet/files/";
    for (const QByteArray& line : relay.seen()) {
        if (line.startsWith(prefix)) {
            names << QUrl::fromPercentEncoding(line.mid(prefix.size(), line.indexOf(' ', prefix.size()) - prefix.size()));
        }
    }
    return names;
}

// Attachment names that a naive cut or a server's own spelling of names breaks, each reaching the
// other device once, whether the server stores a name as asked, composed, decomposed (as a
// file system that keeps names decomposed does) or in lower case: the uploader sends each file
// once, the other device fetches each once and sends none, and idle runs send nothing.
TEST_P(WebDavTwoDevicesTest, AttachmentNamesReachTheOtherDeviceOnceHoweverTheServerStoresThem)
{
    QStringList names;
    const QString grin = QStringLiteral("😀");
    // An emoji at every place around the cut, with an extension (the name part is cut at 56
    // units before it) and without (at 60).
    for (int lead = 50; lead <= 57; ++lead) {
        names << QString(lead, QLatin1Char('x')) + grin.repeated(6) + QStringLiteral(".pdf");
    }
    for (int lead = 56; lead <= 61; ++lead) {
        names << QString(lead, QLatin1Char('y')) + grin.repeated(6);
    }
    // Letters with combining marks across the cut; names differing only in composition, and
    // only in case.
    names << QString(55, QLatin1Char('z')) + QStringLiteral("e\u0301\u0302").repeated(4) + QStringLiteral(".txt")
          << QStringLiteral("Résumé.txt").normalized(QString::NormalizationForm_C)
          << QStringLiteral("Résumé.txt").normalized(QString::NormalizationForm_D)
          << QStringLiteral("Report.pdf") << QStringLiteral("report.pdf") << QStringLiteral("报告😀 终稿.pdf");
    // Names of 255 bytes, the most a file system allows.
    names << QStringLiteral("报").repeated(85) << QString(251, QLatin1Char('a')) + QStringLiteral(".pdf")
          << grin.repeated(63) + QStringLiteral("abc");
    for (const QString& name : std::as_const(names)) {
        ASSERT_LE(name.toUtf8().size(), 255) << name.toStdString();
    }

    const struct {
        const char* what;
        std::function<QString(const QString&)> rename;
    } servers[] = {
        {"as asked", nullptr},
        {"composed", [](const QString& n) { return n.normalized(QString::NormalizationForm_C); }},
        {"decomposed", [](const QString& n) { return n.normalized(QString::NormalizationForm_D); }},
        {"in lower case", [](const QString& n) { return n.toLower(); }},
    };
    for (const auto& storing : servers) {
        SCOPED_TRACE(storing.what);
        server->clearData();
        a.reset();
        b.reset();
        homeA = std::make_unique<QTemporaryDir>();
        homeB = std::make_unique<QTemporaryDir>();
        proxyA = std::make_unique<HoldingProxy>(server->port(), GetParam().stripTags);
        proxyB = std::make_unique<HoldingProxy>(server->port(), GetParam().stripTags);
        proxyA->storeNamesAs(storing.rename);
        proxyB->storeNamesAs(storing.rename);
        start(a, *homeA, *proxyA);
        start(b, *homeB, *proxyB);
        run(*a, QStringLiteral("files-on"));
        run(*b, QStringLiteral("files-on"));
        run(*a, QStringLiteral("add t1"));
        for (const QString& name : std::as_const(names)) {
            run(*a, QStringLiteral("attach t1 ") + name);
        }

        const DavDevice::Synced sent = a->sync();
        EXPECT_FALSE(sent.failed) << sent.message.toStdString();
        EXPECT_EQ(filePuts(*proxyA).size(), names.size()) << filePuts(*proxyA).join('\n').toStdString();
        const DavDevice::Synced fetched = b->sync();
        EXPECT_FALSE(fetched.failed) << fetched.message.toStdString();
        EXPECT_TRUE(fetched.message.contains(QStringLiteral("取回 %1 个文件").arg(names.size()))) << fetched.message.toStdString();
        EXPECT_EQ(b->command(QStringLiteral("attached"), QStringLiteral("attached")),
                  QStringLiteral("attached\t%1\t").arg(names.size()));

        for (DavDevice* device : {a.get(), b.get(), a.get(), b.get()}) {
            const DavDevice::Synced idle = device->sync();
            EXPECT_FALSE(idle.failed) << idle.message.toStdString();
        }
        // Each file went up once, from A; B sent none of what it fetched.
        EXPECT_EQ(filePuts(*proxyA).size(), names.size()) << filePuts(*proxyA).join('\n').toStdString();
        EXPECT_EQ(filePuts(*proxyB), QStringList()) << filePuts(*proxyB).join('\n').toStdString();
        EXPECT_EQ(QDir(onDisk(QStringLiteral("Miravet/files"))).entryList(QDir::Files).size(), names.size());
        EXPECT_EQ(b->command(QStringLiteral("attached"), QStringLiteral("attached")),
                  QStringLiteral("attached\t%1\t").arg(names.size()));
    }
}

// A file lost from the folder after its upload (a restore of the folder from before it): the
// device that sent it sends it again, and the device whose record points at it fetches it in its
// next run, though neither run has anything else to do.
TEST_P(WebDavTwoDevicesTest, AnAttachmentLostFromTheFolderIsSentAgainAndFetched)
{
    WebDavClient direct(server->baseUrl(), kDavUser, kDavPassword);
    run(*a, QStringLiteral("files-on"));
    run(*b, QStringLiteral("files-on"));
    run(*a, QStringLiteral("add t1"));
    run(*a, QStringLiteral("attach t1 讲义.pdf"));
    run(*a, QStringLiteral("attach t1 other.txt"));
    EXPECT_FALSE(a->sync().failed);
    ASSERT_EQ(filePuts(*proxyA).size(), 2);
    const QString lost = QStringLiteral("Miravet/files/") + filePuts(*proxyA).filter(QStringLiteral("讲义")).value(0);
    runSync(direct.remove(lost));

    const DavDevice::Synced pulled = b->sync();
    EXPECT_FALSE(pulled.failed) << pulled.message.toStdString();
    EXPECT_EQ(b->command(QStringLiteral("attached"), QStringLiteral("attached")), QStringLiteral("attached\t2\t讲义.pdf"));

    const DavDevice::Synced resent = a->sync();
    EXPECT_FALSE(resent.failed) << resent.message.toStdString();
    EXPECT_TRUE(resent.message.contains(QStringLiteral("上传 1 个文件"))) << resent.message.toStdString();
    EXPECT_TRUE(QFileInfo(onDisk(lost)).isFile());
    const DavDevice::Synced fetched = b->sync();
    EXPECT_FALSE(fetched.failed) << fetched.message.toStdString();
    EXPECT_EQ(b->command(QStringLiteral("attached"), QStringLiteral("attached")), QStringLiteral("attached\t2\t"));

    const qsizetype sentBefore = filePuts(*proxyA).size() + filePuts(*proxyB).size();
    for (DavDevice* device : {a.get(), b.get(), a.get(), b.get()}) {
        EXPECT_FALSE(device->sync().failed);
    }
    EXPECT_EQ(filePuts(*proxyA).size() + filePuts(*proxyB).size(), sentBefore);
    EXPECT_EQ(filePuts(*proxyA).size(), 3);
}

// A file of "files" damaged where it lies: stored cut short (an upload the server answered as
// stored), or replaced by other bytes. A device that fetched the damaged copy fetches the whole
// file once its sender has sent it again, and never sends its own copy over the sender's; a
// device that fetched it whole before the damage sends it again (its sender may never come
// back). Either way one upload repairs the folder, that of the first device to run that holds
// the file whole, and later runs send nothing. A file changed where it was attached, at another
// size, is not sent over the file as attached (the other device would send that back, and the
// two would take turns for good).
TEST_P(WebDavTwoDevicesTest, AnAttachmentDamagedInTheFolderIsRepairedOnceAndFetchedWhole)
{
    const QString name = QStringLiteral("讲义第一章.pdf");
    const QByteArray whole = name.toUtf8();
    enum class Damage { cutShort, replacedLonger, changedBySender };
    const struct {
        const char* what;
        Damage damage;
        // B fetched the file whole before the damage.
        bool fetchedBefore;
        // A, which sent it, runs again.
        bool senderReturns;
        // The device whose upload repairs the folder.
        char repairs;
    } cases[] = {
        {"cut short, then fetched", Damage::cutShort, false, true, 'A'},
        {"replaced by longer bytes, then fetched", Damage::replacedLonger, false, true, 'A'},
        {"cut short after it was fetched", Damage::cutShort, true, true, 'B'},
        {"cut short after it was fetched, its sender gone", Damage::cutShort, true, false, 'B'},
        {"changed by its sender after it was fetched", Damage::changedBySender, true, true, '-'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->clearData();
        a.reset();
        b.reset();
        homeA = std::make_unique<QTemporaryDir>();
        homeB = std::make_unique<QTemporaryDir>();
        proxyA = std::make_unique<HoldingProxy>(server->port(), GetParam().stripTags);
        proxyB = std::make_unique<HoldingProxy>(server->port(), GetParam().stripTags);
        start(a, *homeA, *proxyA);
        start(b, *homeB, *proxyB);
        run(*a, QStringLiteral("files-on"));
        run(*b, QStringLiteral("files-on"));
        run(*a, QStringLiteral("add t1"));
        run(*a, QStringLiteral("attach t1 ") + name);
        EXPECT_FALSE(a->sync().failed);
        ASSERT_EQ(filePuts(*proxyA).size(), 1);
        const QString stored = onDisk(QStringLiteral("Miravet/files/") + filePuts(*proxyA).first());
        if (c.fetchedBefore) {
            EXPECT_FALSE(b->sync().failed);
            ASSERT_EQ(b->command(QStringLiteral("attached"), QStringLiteral("attached")), QStringLiteral("attached\t1\t"));
        }
        QString damaged = stored;
        if (c.damage == Damage::changedBySender) {
            QDirIterator own(homeA->path(), {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            ASSERT_TRUE(own.hasNext());
            damaged = own.next();
        }
        QSaveFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.damage == Damage::cutShort ? whole.left(3) : whole + QByteArray(40, '#'));
        ASSERT_TRUE(out.commit());
        // lighttpd may list and serve the file it replaced for up to a second.
        QThread::msleep(1100);

        for (DavDevice* device : {b.get(), a.get(), b.get(), a.get(), b.get()}) {
            if (device == a.get() && !c.senderReturns) {
                continue;
            }
            const DavDevice::Synced r = device->sync();
            EXPECT_FALSE(r.failed) << r.message.toStdString();
        }
        EXPECT_EQ(readFile(stored), whole);
        EXPECT_EQ(b->command(QStringLiteral("attached"), QStringLiteral("attached")), QStringLiteral("attached\t1\t"));
        EXPECT_EQ(filePuts(*proxyA).size(), c.repairs == 'A' ? 2 : 1) << filePuts(*proxyA).join('\n').toStdString();
        EXPECT_EQ(filePuts(*proxyB).size(), c.repairs == 'B' ? 1 : 0) << filePuts(*proxyB).join('\n').toStdString();
    }
}

TEST_P(WebDavTwoDevicesTest, ANewAccountAndAnEmptiedFolderGetTheFirstRunsUpload)
{
    run(*a, QStringLiteral("add a1"));
    EXPECT_EQ(a->sync().action, QStringLiteral("push"));
    EXPECT_EQ(a->sync().action, QStringLiteral("upToDate"));

    // Another account: a folder of its own on the same server, still empty.
    WebDavClient direct(server->baseUrl(), kDavUser, kDavPassword);
    runSync(direct.ensureDirectory(QStringLiteral("other")));
    ASSERT_EQ(a->command(QStringLiteral("connect ") + proxyA->baseUrl(QStringLiteral("other/"))), QStringLiteral("ok"));
    const DavDevice::Synced moved = a->sync();
    EXPECT_EQ(moved.action, QStringLiteral("push")) << moved.message.toStdString();
    EXPECT_TRUE(QFileInfo(onDisk(QStringLiteral("other/Miravet/bundle.json"))).isFile());

    // The folder removed on the server: the next run uploads everything again.
    runSync(direct.remove(QStringLiteral("other/Miravet/")));
    ASSERT_FALSE(QFileInfo::exists(onDisk(QStringLiteral("other/Miravet/meta.json"))));
    const DavDevice::Synced again = a->sync();
    EXPECT_EQ(again.action, QStringLiteral("push")) << again.message.toStdString();
    EXPECT_TRUE(QFileInfo(onDisk(QStringLiteral("other/Miravet/meta.json"))).isFile());

    // B, new on that account, takes it in.
    ASSERT_EQ(b->command(QStringLiteral("connect ") + proxyB->baseUrl(QStringLiteral("other/"))), QStringLiteral("ok"));
    b->sync();
    EXPECT_EQ(b->tasks(), a->tasks());
}

TEST_P(WebDavTwoDevicesTest, ARestartWithNothingChangedMovesNoFile)
{
    run(*a, QStringLiteral("add a1"));
    run(*a, QStringLiteral("sub a1 第一步"));
    run(*a, QStringLiteral("focus f1"));
    run(*b, QStringLiteral("add b1"));
    run(*b, QStringLiteral("done b1"));
    settle();
    ASSERT_EQ(a->tasks(), b->tasks());
    // Apache calls the tag of a file written less than a second ago weak: the first round's
    // reads must come after that second, or what they read is still not known by a firm tag and
    // the second round would rightly read it again.
    const QDeadlineTimer writtenSecond(1100);

    start(a, *homeA, *proxyA);
    start(b, *homeB, *proxyB);
    QThread::msleep(static_cast<unsigned long>(writtenSecond.remainingTime()));
    AccessLogWindow window(*server);
    for (int i = 0; i < 2; ++i) {
        const DavDevice::Synced ra = a->sync();
        EXPECT_EQ(ra.action, QStringLiteral("upToDate")) << ra.message.toStdString();
        const DavDevice::Synced rb = b->sync();
        EXPECT_EQ(rb.action, QStringLiteral("upToDate")) << rb.message.toStdString();
        // No upload, and no bundle read (the manifest may be read once where the server's version
        // of it has turned from weak to firm since), but in the first round on Apache: a device
        // whose last look at the bundle came within a second of its writing (Apache's tag still
        // weak, or no tag at all in its reply to an upload) reads its bytes once to know it.
        const QStringList lines = window.take();
        EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("PUT")), 0) << lines.join('\n').toStdString();
        EXPECT_LE(lines.filter(QStringLiteral("GET /dav/Miravet/bundle.json")).size(),
                  i == 0 && GetParam().kind == Kind::Apache ? 2 : 0)
            << lines.join('\n').toStdString();
    }
}

// The files of a device's attachment folder (wherever under its home the profile keeps it).
QStringList attachmentFolderFiles(const QTemporaryDir& home)
{
    QStringList files;
    QDirIterator folders(home.path(), {QStringLiteral("task_attachments")}, QDir::Dirs | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            files << folder + QLatin1Char('/') + name;
        }
    }
    return files;
}

// A task with a file of its own and one on its step, edited in turn on both devices: every edit
// reaches the other device without a file moving, since both hold both files from the first
// exchange on. Each device's attachment folder and the WebDAV folder keep one copy of each.
TEST_P(WebDavTwoDevicesTest, EditsOfATaskWithFilesMoveNoFileOnceBothHoldThem)
{
    run(*a, QStringLiteral("files-on"));
    run(*b, QStringLiteral("files-on"));
    run(*a, QStringLiteral("add t1"));
    run(*a, QStringLiteral("attach t1 讲义.pdf"));
    run(*a, QStringLiteral("attach-step t1 草图.png"));
    const DavDevice::Synced sent = a->sync();
    EXPECT_FALSE(sent.failed) << sent.message.toStdString();
    const DavDevice::Synced fetched = b->sync();
    EXPECT_TRUE(fetched.message.contains(QStringLiteral("取回 2 个文件"))) << fetched.message.toStdString();

    for (int i = 0; i < 4; ++i) {
        for (DavDevice* editor : {a.get(), b.get()}) {
            DavDevice* other = editor == a.get() ? b.get() : a.get();
            // In every other round both type the same title: the second edit is then no news.
            const bool same = i % 2 == 0;
            run(*editor, same ? QStringLiteral("edit t1 第%1次").arg(i) : QStringLiteral("edit t1 %1第%2次").arg(editor == a.get() ? 'A' : 'B').arg(i));
            const DavDevice::Synced pushed = editor->sync();
            EXPECT_FALSE(pushed.failed) << pushed.message.toStdString();
            const DavDevice::Synced pulled = other->sync();
            EXPECT_FALSE(pulled.failed) << pulled.message.toStdString();
            EXPECT_EQ(pulled.action, QStringLiteral("pull")) << pulled.message.toStdString();
            const bool news = !same || editor == a.get();
            EXPECT_TRUE(pulled.message.contains(news ? QStringLiteral("更新 1 条") : QStringLiteral("更新 0 条")))
                << i << (editor == a.get() ? " A" : " B") << " pushed: " << pushed.message.toStdString() << " pulled: " << pulled.message.toStdString();
            EXPECT_FALSE(pulled.message.contains(QRegularExpression(QStringLiteral("(取回|上传) [0-9]+ 个文件"))))
                << pulled.message.toStdString();
        }
    }
    EXPECT_EQ(a->tasks(), b->tasks());
    EXPECT_EQ(attachmentFolderFiles(*homeA).size(), 2) << attachmentFolderFiles(*homeA).join('\n').toStdString();
    EXPECT_EQ(attachmentFolderFiles(*homeB).size(), 2) << attachmentFolderFiles(*homeB).join('\n').toStdString();
    EXPECT_EQ(QDir(onDisk(QStringLiteral("Miravet/files"))).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(filePuts(*proxyB), QStringList()) << filePuts(*proxyB).join('\n').toStdString();
    EXPECT_EQ(b->command(QStringLiteral("attached"), QStringLiteral("attached")), QStringLiteral("attached\t1\t"));
    EXPECT_EQ(a->command(QStringLiteral("attached"), QStringLiteral("attached")), QStringLiteral("attached\t1\t"));
}

// After a restart, a pull that brings one edited task counts that task alone: the tasks both
// devices hold alike are no news, however precisely their stamps were written.
TEST_P(WebDavTwoDevicesTest, APullAfterARestartCountsOnlyTheTaskThatChanged)
{
    for (const char* uid : {"t1", "t2", "t3"}) {
        run(*a, QStringLiteral("add ") + QString::fromLatin1(uid));
        run(*a, QStringLiteral("edit ") + QString::fromLatin1(uid) + QStringLiteral(" 改过"));
    }
    EXPECT_FALSE(a->sync().failed);
    EXPECT_FALSE(b->sync().failed);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        start(b, *homeB, *proxyB);
        run(*a, QStringLiteral("edit t1 第%1次").arg(round));
        EXPECT_FALSE(a->sync().failed);
        const DavDevice::Synced pulled = b->sync();
        EXPECT_FALSE(pulled.failed) << pulled.message.toStdString();
        EXPECT_TRUE(pulled.message.contains(QStringLiteral("新增 0 条，更新 1 条，删除 0 条，保留 3 条")))
            << pulled.message.toStdString();
        // The other way round, from the restarted device.
        start(a, *homeA, *proxyA);
        run(*b, QStringLiteral("edit t2 第%1次").arg(round));
        EXPECT_FALSE(b->sync().failed);
        const DavDevice::Synced back = a->sync();
        EXPECT_TRUE(back.message.contains(QStringLiteral("新增 0 条，更新 1 条，删除 0 条，保留 3 条")))
            << back.message.toStdString();
    }
    EXPECT_EQ(a->tasks(), b->tasks());
}

// The seeds the suite runs; MIRAVET_SYNC_PROPERTY_SEEDS="first count" and
// MIRAVET_SYNC_PROPERTY_STEPS=n run more of them for longer.
struct PropertyRun {
    quint32 firstSeed = 1;
    int seeds = 2;
    int steps = 36;
};

PropertyRun propertyRun()
{
    PropertyRun run;
    const QStringList seeds = QString::fromLocal8Bit(qgetenv("MIRAVET_SYNC_PROPERTY_SEEDS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (seeds.size() == 2) {
        run.firstSeed = seeds[0].toUInt();
        run.seeds = seeds[1].toInt();
    }
    if (const int steps = qEnvironmentVariableIntValue("MIRAVET_SYNC_PROPERTY_STEPS"); steps > 0) {
        run.steps = steps;
    }
    return run;
}

// What both devices must hold once everything has been exchanged: for each living task the form
// it had right after its last edit, wherever that was made; the sessions made anywhere; and no
// task deleted anywhere.
class SyncOracle {
public:
    // The task's form on the device that just edited it.
    static QString formOf(const QString& tasks, const QString& uid)
    {
        for (const QString& part : tasks.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (part.startsWith(uid + QLatin1Char('='))) {
                return part;
            }
        }
        return QString();
    }
    void edited(const QString& uid, const QString& tasksAfter) { last[uid] = formOf(tasksAfter, uid); }
    void deleted(const QString& uid)
    {
        last.erase(uid);
        gone.insert(uid);
    }
    QString expectedTasks() const
    {
        QStringList parts;
        for (const auto& [uid, form] : last) {
            parts << form;
        }
        return parts.join(QLatin1Char(';'));
    }
    QStringList living() const
    {
        QStringList out;
        for (const auto& [uid, form] : last) {
            out << uid;
        }
        return out;
    }

    std::map<QString, QString> last;
    std::set<QString> gone;
    QStringList sessions;
};

TEST_P(WebDavTwoDevicesTest, RandomEditsAndOverlappingRunsEndInOneState)
{
    const PropertyRun plan = propertyRun();
    const QStringList holdable{QStringLiteral("PROPFIND Miravet"), QStringLiteral("GET Miravet/meta.json"),
                               QStringLiteral("GET Miravet/bundle.json"),
                               QStringLiteral("PUT Miravet/bundle.json"), QStringLiteral("PUT Miravet/meta.json")};
    int runs = 0;
    int held = 0;
    int cut = 0;
    for (quint32 seed = plan.firstSeed; seed < plan.firstSeed + quint32(plan.seeds); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (seed != plan.firstSeed) {
            server->clearData();
            a.reset();
            b.reset();
            homeA = std::make_unique<QTemporaryDir>();
            homeB = std::make_unique<QTemporaryDir>();
            start(a, *homeA, *proxyA);
            start(b, *homeB, *proxyB);
        }
        QRandomGenerator random(seed);
        SyncOracle oracle;
        int made = 0;
        int sessions = 0;
        DavDevice* devices[] = {a.get(), b.get()};
        HoldingProxy* proxies[] = {proxyA.get(), proxyB.get()};

        // One random edit on device d.
        auto edit = [&](int d) {
            DavDevice& device = *devices[d];
            const QStringList living = oracle.living();
            const int kind = living.isEmpty() ? 0 : int(random.bounded(8));
            const QString some = living.isEmpty() ? QString() : living[int(random.bounded(living.size()))];
            if (kind == 0 || living.size() < 2) {
                const QString uid = QStringLiteral("t%1").arg(++made);
                run(device, QStringLiteral("add ") + uid);
                oracle.edited(uid, device.tasks());
            } else if (kind == 1) {
                run(device, QStringLiteral("edit %1 改%2").arg(some).arg(random.bounded(1000)));
                oracle.edited(some, device.tasks());
            } else if (kind == 2) {
                run(device, QStringLiteral("done ") + some);
                oracle.edited(some, device.tasks());
            } else if (kind == 3) {
                QStringList batch{some};
                const QString other = living[int(random.bounded(living.size()))];
                if (other != some) {
                    batch << other;
                }
                run(device, QStringLiteral("done ") + batch.join(QLatin1Char(',')));
                const QString tasks = device.tasks();
                for (const QString& uid : batch) {
                    oracle.edited(uid, tasks);
                }
            } else if (kind == 4) {
                run(device, QStringLiteral("delete ") + some);
                oracle.deleted(some);
            } else if (kind == 5) {
                run(device, QStringLiteral("sub %1 步%2").arg(some).arg(random.bounded(1000)));
                oracle.edited(some, device.tasks());
            } else if (kind == 6) {
                run(device, QStringLiteral("attach %1 f%2.txt").arg(some).arg(random.bounded(1000)));
                oracle.edited(some, device.tasks());
            } else {
                const QString uid = QStringLiteral("s%1").arg(++sessions);
                run(device, QStringLiteral("focus ") + uid);
                oracle.sessions << uid;
            }
        };
        // A device may only edit tasks it has: one it never received is not its to edit.
        auto editWhereKnown = [&](int d) {
            const QString tasks = devices[d]->tasks();
            SyncOracle local = oracle;
            for (auto it = local.last.begin(); it != local.last.end();) {
                it = SyncOracle::formOf(tasks, it->first).isEmpty() ? local.last.erase(it) : std::next(it);
            }
            std::swap(oracle.last, local.last);
            edit(d);
            // Put back the tasks this device did not know; keep what the edit changed.
            for (const auto& [uid, form] : local.last) {
                if (!oracle.last.count(uid) && !oracle.gone.count(uid)) {
                    oracle.last[uid] = form;
                }
            }
        };

        for (int step = 0; step < plan.steps && !HasFatalFailure(); ++step) {
            const int d = int(random.bounded(2));
            // The last steps are all overlapping runs, with edits only while a run waits: no
            // later edit then hides a change a run failed to send.
            const bool ending = step >= plan.steps - 8;
            const int choice = int(random.bounded(10));
            if (choice < 5 && !ending) {
                editWhereKnown(d);
                continue;
            }
            ++runs;
            HoldingProxy& proxy = *proxies[d];
            const int mode = ending ? 2 : int(random.bounded(3));
            if (mode == 1) {
                // Cut the run at a random request: from there on, connections close unanswered (a
                // retry of the request included), as when the line drops.
                auto left = std::make_shared<int>(int(random.bounded(1, 9)));
                proxy.setCut([left](const QByteArray&) { return --*left <= 0; });
            }
            QString hold;
            if (mode == 2) {
                hold = holdable[int(random.bounded(holdable.size()))];
                proxy.holdNext(hold.section(QLatin1Char(' '), 0, 0), hold.section(QLatin1Char(' '), 1));
            }
            devices[d]->send(QStringLiteral("sync"));
            std::optional<DavDevice::Synced> result;
            if (mode == 2) {
                QDeadlineTimer deadline(stateWaitMs());
                while (!proxy.holding() && !(result = devices[d]->syncedIfDone()) && !deadline.hasExpired()) {
                    proxy.waitHeld(20);
                }
                if (proxy.holding()) {
                    ++held;
                    // Meanwhile: edits on either side, and perhaps a whole run of the other.
                    for (int n = int(random.bounded(1, 4)); n > 0; --n) {
                        editWhereKnown(int(random.bounded(2)));
                    }
                    if (random.bounded(2) == 0) {
                        const DavDevice::Synced other = devices[1 - d]->sync();
                        EXPECT_TRUE(other.answered);
                    }
                    proxy.release();
                }
                proxy.clearAllHolds();
            }
            if (!result) {
                result = devices[d]->synced();
            }
            proxy.setCut({});
            ASSERT_TRUE(result->answered);
            if (result->failed) {
                ++cut;
                EXPECT_NE(mode, 0) << result->message.toStdString();
            }
        }

        // Both sync twice, in turn: then both hold the same, and it is what the edits made.
        for (int round = 0; round < 2; ++round) {
            for (DavDevice* device : devices) {
                const DavDevice::Synced r = device->sync();
                EXPECT_FALSE(r.failed) << r.message.toStdString();
            }
        }
        const QString tasksA = a->tasks();
        EXPECT_EQ(tasksA, b->tasks());
        EXPECT_EQ(tasksA, oracle.expectedTasks());
        for (const QString& uid : oracle.gone) {
            EXPECT_TRUE(SyncOracle::formOf(tasksA, uid).isEmpty()) << uid.toStdString() << " came back";
        }
        oracle.sessions.sort();
        EXPECT_EQ(a->sessions(), oracle.sessions.join(QLatin1Char(',')));
        EXPECT_EQ(b->sessions(), a->sessions());
    }
    std::cout << "[ property ] " << plan.seeds << " seeds x " << plan.steps << " steps: " << runs << " runs, " << held
              << " held, " << cut << " cut" << std::endl;
}

// A device stopped between its two uploads (its bundle went up, its manifest did not): the
// folder holds its bundle under the manifest of the push before. On every server kind, with
// entity tags and without.
class WebDavStoppedDeviceTest : public WebDavTwoDevicesTest {
protected:
    // The device's next run stops (SIGKILL) while its upload of the manifest waits at the relay,
    // after its bundle has gone up; the manifest never reaches the server.
    void stopBetweenItsUploads(std::unique_ptr<DavDevice>& device, HoldingProxy& proxy)
    {
        const QByteArray before = readFile(onDisk(kBundlePath));
        proxy.holdNext(QStringLiteral("PUT"), kMetaPath);
        device->send(QStringLiteral("sync"));
        ASSERT_TRUE(proxy.waitHeld());
        device->kill();
        proxy.dropHeld();
        ASSERT_NE(readFile(onDisk(kBundlePath)), before) << "the bundle did not go up";
        ASSERT_FALSE(folderProvesItself()) << "the manifest went up";
    }
    // The manifest names the bundle the folder holds.
    bool folderProvesItself() const
    {
        const std::optional<RemoteManifest> manifest = RemoteManifest::decode(readFile(onDisk(kMetaPath)));
        return manifest && manifest->revision == WebDavSync::contentRevision(readFile(onDisk(kBundlePath)));
    }
    // How many uploads of the bundle went through the relay. The network layer sends a request
    // whose line closed before its answer came once more, or twice, as the closing's signals fall:
    // a request sent again right after itself is one upload.
    static qsizetype bundlePuts(const HoldingProxy& relay)
    {
        static const QByteArray put = "PUT /dav/Miravet/bundle.json ";
        const QList<QByteArray>& lines = relay.seen();
        qsizetype n = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            n += lines[i].startsWith(put) && !(i > 0 && lines[i - 1].startsWith(put)) ? 1 : 0;
        }
        return n;
    }
    bool folderHolds(const char* uid) const
    {
        return readFile(onDisk(kBundlePath)).contains(QByteArray("\"uid\": \"") + uid + '"');
    }

    const QString kBundlePath = QStringLiteral("Miravet/bundle.json");
    const QString kMetaPath = QStringLiteral("Miravet/meta.json");
};

// Replies lost after the server did what was asked (a write of a push stored, and the line
// dropped before its answer came; the network layer sends the request once more, or twice as
// the closing's signals fall, which a condition may then refuse, or loses that reply too). However the run ends, the folder holds its
// push whole, or its bundle under the manifest before: the run, or the next one, finds this
// device's data there and writes at most the manifest that names it, never the bundle a second
// time. The other device takes it in once, and idle runs send nothing.
TEST_P(WebDavStoppedDeviceTest, APushWhoseRepliesWereLostIsNotSentAgain)
{
    const struct {
        const char* what;
        QString path;
        // Replies lost: 1, the request sent again passes; 2, its reply is lost too.
        int lost;
    } cases[] = {
        {"the manifest's reply", kMetaPath, 1},
        {"the manifest's replies", kMetaPath, 2},
        {"the device file's replies", QStringLiteral("Miravet/devices/"), 2},
        {"the bundle's reply", kBundlePath, 1},
        {"the bundle's replies", kBundlePath, 2},
    };
    run(*a, QStringLiteral("add a0"));
    settle();
    int step = 0;
    int lostSoFar = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString uid = QStringLiteral("a%1").arg(++step);
        run(*a, QStringLiteral("add ") + uid);
        const qsizetype sentA = bundlePuts(*proxyA);
        const qsizetype sentB = bundlePuts(*proxyB);
        proxyA->loseReplyOfNext(QStringLiteral("PUT"), c.path, c.lost);
        const DavDevice::Synced cut = a->sync();
        lostSoFar += c.lost;
        ASSERT_EQ(proxyA->lostReplies(), lostSoFar) << cut.message.toStdString();
        ASSERT_TRUE(folderHolds(uid.toUtf8().constData()));
        if (!cut.failed) {
            EXPECT_EQ(cut.action, QStringLiteral("push")) << cut.message.toStdString();
        }
        // Its one upload of the bundle (sent again by the network layer where its reply was lost).
        EXPECT_EQ(bundlePuts(*proxyA), sentA + 1);

        const DavDevice::Synced again = a->sync();
        EXPECT_FALSE(again.failed) << again.message.toStdString();
        EXPECT_TRUE(folderProvesItself());
        const DavDevice::Synced taken = b->sync();
        EXPECT_EQ(taken.action, QStringLiteral("pull")) << taken.message.toStdString();
        EXPECT_TRUE(b->tasks().contains(uid + QLatin1Char('='))) << b->tasks().toStdString();
        for (DavDevice* device : {a.get(), b.get()}) {
            const DavDevice::Synced idle = device->sync();
            EXPECT_EQ(idle.action, QStringLiteral("upToDate")) << idle.message.toStdString();
        }
        EXPECT_EQ(bundlePuts(*proxyA), sentA + 1);
        EXPECT_EQ(bundlePuts(*proxyB), sentB);
        EXPECT_EQ(a->tasks(), b->tasks());
    }
}

// The manifest removed from the folder, or replaced by bytes that are no manifest, over the bundle
// both devices hold: the next run of either writes a manifest that names that very bundle, and
// neither device sends the bundle again (the other then has nothing to fetch either).
TEST_P(WebDavStoppedDeviceTest, AManifestLostOverTheBundleBothHoldIsWrittenAloneAgain)
{
    WebDavClient direct(server->baseUrl(), kDavUser, kDavPassword);
    run(*a, QStringLiteral("add a1"));
    run(*b, QStringLiteral("add b1"));
    settle();
    const struct {
        const char* what;
        bool removed;
        bool aRepairs;
    } cases[] = {
        {"the manifest removed", true, true},
        {"the manifest replaced by no manifest", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RemoteManifest> before = RemoteManifest::decode(readFile(onDisk(kMetaPath)));
        ASSERT_TRUE(before);
        if (c.removed) {
            runSync(direct.remove(kMetaPath));
        } else {
            runSync(direct.put(kMetaPath, QByteArray("<html>no manifest</html>")));
        }
        const qsizetype sentA = bundlePuts(*proxyA);
        const qsizetype sentB = bundlePuts(*proxyB);
        DavDevice& repairing = c.aRepairs ? *a : *b;
        DavDevice& other = c.aRepairs ? *b : *a;

        const DavDevice::Synced repair = repairing.sync();
        EXPECT_FALSE(repair.failed) << repair.message.toStdString();
        EXPECT_EQ(repair.action, QStringLiteral("push")) << repair.message.toStdString();
        EXPECT_TRUE(folderProvesItself());
        const std::optional<RemoteManifest> after = RemoteManifest::decode(readFile(onDisk(kMetaPath)));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->revision, before->revision);

        const DavDevice::Synced idle = other.sync();
        EXPECT_EQ(idle.action, QStringLiteral("upToDate")) << idle.message.toStdString();
        for (DavDevice* device : {a.get(), b.get()}) {
            const DavDevice::Synced again = device->sync();
            EXPECT_EQ(again.action, QStringLiteral("upToDate")) << again.message.toStdString();
        }
        EXPECT_EQ(bundlePuts(*proxyA), sentA);
        EXPECT_EQ(bundlePuts(*proxyB), sentB);
        EXPECT_TRUE(folderHolds("a1") && folderHolds("b1"));
        EXPECT_EQ(a->tasks(), b->tasks());
    }
}

// The other device's next idle run takes the stopped device's task in (it used to say "已是最新"
// while the folder held a task it lacked), its edits after that keep the task in the folder, and
// once the stopped device starts again both end alike.
TEST_P(WebDavStoppedDeviceTest, TheOtherDevicesIdleRunTakesTheStrandedBundleIn)
{
    run(*a, QStringLiteral("add a1"));
    settle();
    EXPECT_EQ(a->sync().action, QStringLiteral("upToDate"));
    run(*b, QStringLiteral("add b1"));
    stopBetweenItsUploads(b, *proxyB);
    ASSERT_TRUE(folderHolds("b1"));

    const DavDevice::Synced idle = a->sync();
    EXPECT_FALSE(idle.failed) << idle.message.toStdString();
    EXPECT_NE(idle.action, QStringLiteral("upToDate")) << idle.message.toStdString();
    EXPECT_TRUE(a->tasks().contains(QStringLiteral("b1="))) << a->tasks().toStdString();
    EXPECT_TRUE(folderProvesItself());
    const DavDevice::Synced after = a->sync();
    EXPECT_EQ(after.action, QStringLiteral("upToDate")) << after.message.toStdString();

    run(*a, QStringLiteral("add a2"));
    const DavDevice::Synced pushed = a->sync();
    EXPECT_FALSE(pushed.failed) << pushed.message.toStdString();
    EXPECT_TRUE(folderHolds("b1"));
    EXPECT_TRUE(folderHolds("a2"));

    start(b, *homeB, *proxyB);
    expectBothHoldAfterSettling({"a1", "b1", "a2"});
}

// The other device edits before any run of its own sees the stranded bundle: its push must not
// replace it, but merge it first.
TEST_P(WebDavStoppedDeviceTest, AnEditOfTheOtherDeviceNeverReplacesTheStrandedBundle)
{
    run(*a, QStringLiteral("add a1"));
    settle();
    EXPECT_EQ(a->sync().action, QStringLiteral("upToDate"));
    run(*b, QStringLiteral("add b1"));
    stopBetweenItsUploads(b, *proxyB);

    run(*a, QStringLiteral("edit a1 由A改过"));
    const DavDevice::Synced pushed = a->sync();
    EXPECT_FALSE(pushed.failed) << pushed.message.toStdString();
    EXPECT_EQ(pushed.action, QStringLiteral("merge")) << pushed.message.toStdString();
    EXPECT_TRUE(folderHolds("b1"));
    EXPECT_TRUE(folderProvesItself());
    EXPECT_TRUE(a->tasks().contains(QStringLiteral("b1="))) << a->tasks().toStdString();

    start(b, *homeB, *proxyB);
    expectBothHoldAfterSettling({"a1", "b1"});
    EXPECT_TRUE(b->tasks().contains(QStringLiteral("a1=由A改过/"))) << b->tasks().toStdString();
}

// The stranded bundle has the size of the bundle before it, and the server dates it within the
// second of that one: rclone dates a file by the moment its upload began, so an upload that began
// in the second of the bundle before and ended after the other device had checked that bundle
// looks, by its time and size, like the bundle checked (a tool that restores a file with its old
// time does the same). Only an entity tag or the bytes tell them apart: the other device must not
// take the time and size for the bundle it merged.
TEST_P(WebDavStoppedDeviceTest, AStrandedBundleOfTheSameSizeAndSecondIsNotTakenForTheOneMerged)
{
    run(*a, QStringLiteral("add a1"));
    settle();
    // Every device's time on the server past the second of the last write: A's idle run checks
    // the bundle and knows it from then on.
    const QString bundleFile = onDisk(kBundlePath);
    const qint64 writtenAt = QFileInfo(bundleFile).lastModified().toSecsSinceEpoch();
    QDeadlineTimer settled(3000);
    while (QDateTime::currentSecsSinceEpoch() <= writtenAt + 1 && !settled.hasExpired()) {
        QThread::msleep(20);
    }
    EXPECT_EQ(a->sync().action, QStringLiteral("upToDate"));
    EXPECT_EQ(a->sync().action, QStringLiteral("upToDate"));
    const qint64 size = QFileInfo(bundleFile).size();

    // B renames a1 and stops between its uploads. Its bundle is given the length of the one
    // before (written without its indentation and filled up with spaces).
    run(*b, QStringLiteral("edit a1 任务 b1"));
    stopBetweenItsUploads(b, *proxyB);
    const QByteArray stranded = readFile(bundleFile);
    const std::string compact = Json::parse(stranded.toStdString()).dump();
    ASSERT_LE(qint64(compact.size()), size);
    {
        QFile sameSize(bundleFile);
        ASSERT_TRUE(sameSize.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(sameSize.write(QByteArray::fromStdString(compact) + QByteArray(size - qint64(compact.size()), ' ')), size);
    }
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(writtenAt), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(bundleFile).constData(), times, 0), 0);

    const DavDevice::Synced idle = a->sync();
    EXPECT_FALSE(idle.failed) << idle.message.toStdString();
    EXPECT_NE(idle.action, QStringLiteral("upToDate")) << idle.message.toStdString();
    EXPECT_TRUE(a->tasks().contains(QStringLiteral("a1=任务 b1/"))) << a->tasks().toStdString();

    run(*a, QStringLiteral("add a2"));
    const DavDevice::Synced pushed = a->sync();
    EXPECT_FALSE(pushed.failed) << pushed.message.toStdString();
    EXPECT_TRUE(readFile(bundleFile).contains("任务 b1")) << "A's push replaced B's bundle";
    EXPECT_TRUE(folderHolds("a2"));

    start(b, *homeB, *proxyB);
    expectBothHoldAfterSettling({"a1", "a2"});
    EXPECT_TRUE(b->tasks().contains(QStringLiteral("a1=任务 b1/"))) << b->tasks().toStdString();
}

// A download brings the bundle as it is when it is read, which may be newer than the listing
// before it: the version a device keeps for the bytes it merged is the one the download's reply
// names for them. Here A's pull lists B's first bundle, and B's second push lands before A reads
// the manifest and the bundle; later the folder is restored to that first bundle with its old time
// (as a backup tool restores a file), and the server names it as it did before. A must not take
// it for the bundle it merged.
TEST_P(WebDavStoppedDeviceTest, ABundleRestoredUnderTheVersionAPullListedIsNotTakenForTheOneMerged)
{
    run(*a, QStringLiteral("add a1"));
    settle();
    run(*b, QStringLiteral("add b1"));
    EXPECT_EQ(b->sync().action, QStringLiteral("push"));
    const QString bundleFile = onDisk(kBundlePath);
    const QByteArray first = readFile(bundleFile);
    struct stat firstStat {};
    ASSERT_EQ(::stat(QFile::encodeName(bundleFile).constData(), &firstStat), 0);
    // Past the second of B's write, where Apache's tag is firm.
    QDeadlineTimer firm(3000);
    while (QDateTime::currentSecsSinceEpoch() <= firstStat.st_mtim.tv_sec + 1 && !firm.hasExpired()) {
        QThread::msleep(20);
    }

    proxyA->holdNext(QStringLiteral("GET"), kMetaPath);
    a->send(QStringLiteral("sync"));
    ASSERT_TRUE(proxyA->waitHeld());
    run(*b, QStringLiteral("add b2"));
    EXPECT_EQ(b->sync().action, QStringLiteral("push"));
    proxyA->release();
    const DavDevice::Synced pulled = a->synced();
    EXPECT_FALSE(pulled.failed) << pulled.message.toStdString();
    EXPECT_TRUE(a->tasks().contains(QStringLiteral("b2="))) << a->tasks().toStdString();

    {
        // Written beside it and renamed over it, as a backup tool restores a file.
        QSaveFile restored(bundleFile);
        ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
        ASSERT_EQ(restored.write(first), first.size());
        ASSERT_TRUE(restored.commit());
    }
    const timespec times[2] = {{0, UTIME_OMIT}, firstStat.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(bundleFile).constData(), times, 0), 0);
    // lighttpd goes on serving the file it had open for a moment.
    WebDavClient direct(server->baseUrl(), kDavUser, kDavPassword);
    QDeadlineTimer served(stateWaitMs());
    while (!served.hasExpired() && runSync(direct.get(kBundlePath)) != first) {
        QThread::msleep(50);
    }
    ASSERT_EQ(runSync(direct.get(kBundlePath)), first) << "the server never served the restored bundle";

    const DavDevice::Synced idle = a->sync();
    EXPECT_FALSE(idle.failed) << idle.message.toStdString();
    EXPECT_NE(idle.action, QStringLiteral("upToDate")) << idle.message.toStdString();
    EXPECT_TRUE(folderHolds("b2"));
    expectBothHoldAfterSettling({"a1", "b1", "b2"});
}

// The bundle is replaced where it lies by bytes of the same length that are no bundle (a disk
// that lost it, a tool that wrote over it), and the server goes on serving the bytes it had open
// for a moment, while its listing already names the new file. A run that reads the bundle then
// must not take the new file's version for the bytes it merged: it would know the damaged bundle
// by its version from then on, and say "已是最新" over it for good.
TEST_P(WebDavStoppedDeviceTest, ABundleReplacedWhileTheServerStillServesTheOldBytesIsRepaired)
{
    run(*a, QStringLiteral("add a1"));
    settle();
    const QString bundleFile = onDisk(kBundlePath);
    const auto pastTheSecondOf = [&bundleFile] {
        // Apache calls a file's tag firm once it is more than a second old.
        const qint64 writtenAt = QFileInfo(bundleFile).lastModified().toSecsSinceEpoch();
        QDeadlineTimer firm(3000);
        while (QDateTime::currentSecsSinceEpoch() <= writtenAt + 1 && !firm.hasExpired()) {
            QThread::msleep(20);
        }
    };
    pastTheSecondOf();
    EXPECT_EQ(a->sync().action, QStringLiteral("upToDate"));
    const QByteArray good = readFile(bundleFile);
    {
        QSaveFile damaged(bundleFile);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        ASSERT_EQ(damaged.write(QByteArray(good.size(), '#')), good.size());
        ASSERT_TRUE(damaged.commit());
    }
    pastTheSecondOf();
    proxyA->serveNextGetAs(kBundlePath, good);

    const DavDevice::Synced first = a->sync();
    EXPECT_FALSE(first.failed) << first.message.toStdString();
    EXPECT_FALSE(proxyA->earlierGetArmed()) << "the run did not read the bundle";
    if (!GetParam().stripTags) {
        // The listing's tag is no proof of the bytes: they are read again a second later.
        EXPECT_NE(first.action, QStringLiteral("upToDate")) << first.message.toStdString();
    }
    const DavDevice::Synced second = a->sync();
    EXPECT_FALSE(second.failed) << second.message.toStdString();
    EXPECT_TRUE(folderHolds("a1")) << readFile(bundleFile).left(200).toStdString();
    EXPECT_TRUE(folderProvesItself());
    expectBothHoldAfterSettling({"a1"});
}

// Each server a suite of its own, so CTest runs them side by side (on Apache a run that writes
// within a second of another write first waits for firm tags). The suite above relies on servers
// that keep to the conditions of a write, which rclone ignores.
INSTANTIATE_TEST_SUITE_P(Lighttpd, WebDavTwoDevicesTest, ::testing::Values(DavVariant{Kind::Lighttpd}), variantName);
INSTANTIATE_TEST_SUITE_P(Apache, WebDavTwoDevicesTest, ::testing::Values(DavVariant{Kind::Apache}), variantName);

INSTANTIATE_TEST_SUITE_P(Lighttpd, WebDavStoppedDeviceTest, ::testing::Values(DavVariant{Kind::Lighttpd}), variantName);
INSTANTIATE_TEST_SUITE_P(Apache, WebDavStoppedDeviceTest, ::testing::Values(DavVariant{Kind::Apache}), variantName);
INSTANTIATE_TEST_SUITE_P(Rclone, WebDavStoppedDeviceTest, ::testing::Values(DavVariant{Kind::Rclone}), variantName);
INSTANTIATE_TEST_SUITE_P(LighttpdNoTags, WebDavStoppedDeviceTest, ::testing::Values(DavVariant{Kind::Lighttpd, true}),
                         variantName);
INSTANTIATE_TEST_SUITE_P(ApacheNoTags, WebDavStoppedDeviceTest, ::testing::Values(DavVariant{Kind::Apache, true}),
                         variantName);
INSTANTIATE_TEST_SUITE_P(RcloneNoTags, WebDavStoppedDeviceTest, ::testing::Values(DavVariant{Kind::Rclone, true}),
                         variantName);

}  // namespace
