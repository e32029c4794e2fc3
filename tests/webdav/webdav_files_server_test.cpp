#include "common/file_modes.h"
#include "common/refused_port.h"
#include "common/qt_print.h"
#include "dav_account.h"
#include "dav_server.h"
#include "mod/course_mount_store.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_files.h"
#include "sync_profile.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <map>

void PrintTo(DavServer::Kind kind, std::ostream* os);

namespace {

using Kind = DavServer::Kind;

constexpr std::int64_t kMiB = 1024 * 1024;

Task filesTaskWith(const QString& uid, const QStringList& paths)
{
    Task t = taskNamed(uid);
    for (const QString& p : paths) {
        t.attachments.append(TaskAttachment::make(QFileInfo(p).fileName(), p, QFileInfo(p).size()));
    }
    return t;
}

QCoro::Task<void> countCall(int* calls)
{
    ++*calls;
    co_return;
}

// Attachment files of one installation against a real server.
class WebDavFilesServerTest : public ::testing::TestWithParam<Kind> {
protected:
    static void TearDownTestSuite() { s_servers.clear(); }

    void SetUp() override
    {
        if (const std::optional<QString> why = DavServer::unavailable(GetParam())) {
            GTEST_SKIP() << why->toStdString();
        }
        QString error;
        m_server = s_servers.get(GetParam(), &error);
        ASSERT_NE(m_server, nullptr) << error.toStdString();
        m_server->clearData();
        m_savedHome = qgetenv("HOME");
        Clock::install(&clock);
        profile = std::make_unique<SyncProfile>();
        profile->activate();
        client = std::make_unique<WebDavClient>(m_server->baseUrl(), kDavUser, kDavPassword);
        files = std::make_unique<WebDavFiles>(*client);
    }
    void TearDown() override
    {
        files.reset();
        if (profile) {
            profile->deactivate();
        }
        profile.reset();
        Clock::install(nullptr);
        if (!m_savedHome.isEmpty()) {
            qputenv("HOME", m_savedHome);
        }
    }

    DatabaseHelper& db() { return *profile->run.db; }
    QList<Task> tasks() const { return QList<Task>(profile->list.items().cbegin(), profile->list.items().cend()); }
    WebDavFileResult upload(std::int64_t monthUploaded = 0)
    {
        return runSync(files->uploadMissing(db(), tasks(), index, origin, monthUploaded));
    }
    WebDavFileResult download()
    {
        return runSync(files->downloadMissing(db(), tasks(), [this] { return countCall(&afterDownloads); }, origin));
    }
    QString remote(const QString& name) const { return m_server->dataPath() + QStringLiteral("/Miravet/files/") + name; }

    ManualClock clock{DateTime::local(2026, 12, 14, 9, 30, 0, 0, 1)};
    DavServer* m_server = nullptr;
    std::unique_ptr<SyncProfile> profile;
    std::unique_ptr<WebDavClient> client;
    std::unique_ptr<WebDavFiles> files;
    WebDavFiles::Index index;
    WebDavFiles::StringMap origin;
    int afterDownloads = 0;

private:
    QByteArray m_savedHome;
    static inline DavServerPool s_servers;
};

TEST_P(WebDavFilesServerTest, UploadsStopAtBothCapsAndSkipEmptyFiles)
{
    const QString a = profile->attachmentFile(QStringLiteral("a.pdf"), QByteArray(10 * 1024, 'a'));
    const QString b = profile->attachmentFile(QStringLiteral("b.zip"), QByteArray());
    {
        QFile big(b);
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(60 * kMiB));  // sparse: never read
    }
    const QString empty = profile->attachmentFile(QStringLiteral("empty.txt"), QByteArray());
    const QString two = profile->attachmentFile(QStringLiteral("two.bin"), QByteArray(2 * kMiB, 't'));
    profile->setTasks({filesTaskWith(QStringLiteral("t1"), {a}), filesTaskWith(QStringLiteral("t2"), {b, empty})});

    EXPECT_EQ(upload(), (WebDavFileResult{1, 10 * 1024, 1}));
    EXPECT_EQ(readFile(remote(WebDavFiles::remoteNameOf(a))).size(), 10 * 1024);
    EXPECT_FALSE(QFileInfo::exists(remote(WebDavFiles::remoteNameOf(b))));
    EXPECT_FALSE(QFileInfo::exists(remote(WebDavFiles::remoteNameOf(empty))));
    EXPECT_EQ(index.value(WebDavFiles::remoteNameOf(a)), 10 * 1024);
    // The next step sends nothing and still counts the large file.
    EXPECT_EQ(upload(), (WebDavFileResult{0, 0, 1}));

    // 899 MiB sent this month: a 2 MiB file waits for the next month's first transfer.
    profile->setTasks({filesTaskWith(QStringLiteral("t3"), {two})});
    EXPECT_EQ(upload(899 * kMiB), (WebDavFileResult{0, 0, 1}));
    EXPECT_EQ(upload(0), (WebDavFileResult{1, 2 * kMiB, 0}));
}

TEST_P(WebDavFilesServerTest, AMissingFileReturnsOnceAndEveryRecordIsRePointed)
{
    const QString d = profile->attachmentFile(QStringLiteral("报告 d.txt"), "report");
    // A course mount holding the same file, with a member the write-back drops.
    const Json mount = Json::parse(R"({"attachments":[{"name":"报告 d.txt","path":")" + d.toStdString() +
                                   R"(","size":6},"not a map"],"comments":[],"extra":1})");
    runSync(DatabaseHelper::putAndWait(db().courseMountBox(), QStringLiteral("CS101"), courseMountJsonToValue(mount)));
    profile->setTasks({filesTaskWith(QStringLiteral("t1"), {d}), filesTaskWith(QStringLiteral("t2"), {d})});
    EXPECT_EQ(upload().files, 1);

    // Gone here, present there; a second record whose file never reached the server stays.
    ASSERT_TRUE(QFile::remove(d));
    const QString never = profile->attachmentFolder() + QStringLiteral("/never.txt");
    Task t2 = filesTaskWith(QStringLiteral("t2"), {d});
    t2.attachments.append(TaskAttachment::make(QStringLiteral("never.txt"), never, 3));
    profile->setTasks({filesTaskWith(QStringLiteral("t1"), {d}), t2});

    AccessLogWindow window(*m_server);
    // The one whose file the folder does not hold did not come: it is counted.
    EXPECT_EQ(download(), (WebDavFileResult{1, 6, 0, 1}));
    const QStringList lines = window.take();
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("GET")), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(AccessLogWindow::count(lines, QStringLiteral("PROPFIND")), 1);
    EXPECT_EQ(afterDownloads, 1);

    const QString arrived = profile->attachmentFolder() + QLatin1Char('/') +
                            QString::number(clock.current().microsecondsSinceEpoch()) + QLatin1Char('_') +
                            WebDavFiles::remoteNameOf(d);
    EXPECT_EQ(readFile(arrived), QByteArray("report"));
    EXPECT_EQ(fileMode(arrived), 0600) << "the user's alone, as everything in the data folder";
    const std::vector<Task>& items = profile->list.items();
    EXPECT_EQ(items[0].attachments[0]->path, arrived);
    EXPECT_EQ(items[1].attachments[0]->path, arrived);
    EXPECT_EQ(items[1].attachments[1]->path, never);
    EXPECT_EQ(origin.value(arrived), WebDavFiles::remoteNameOf(d));

    runSync(files->flushCourseMounts(db()));
    const auto stored = DatabaseHelper::read(db().courseMountBox(), QStringLiteral("CS101"));
    ASSERT_TRUE(stored);
    const Json written = courseMountValueToJson(*stored);
    EXPECT_EQ(written.size(), 2u) << written.dump();
    EXPECT_EQ(written["attachments"][0]["path"], arrived.toStdString());
    EXPECT_EQ(written["attachments"][1], "not a map");

    // The folder lists the downloaded file at its size: a device whose index never held it sends
    // nothing, and its index holds it from then on.
    EXPECT_EQ(upload(), (WebDavFileResult{0, 0, 0}));
    index.clear();
    EXPECT_EQ(upload(), (WebDavFileResult{0, 0, 0}));
    EXPECT_EQ(index.value(WebDavFiles::remoteNameOf(d)), 6);
    // Lost from the folder (a restore of it from before the upload), it is sent again under the
    // name it came from, though the index still says it is there.
    ASSERT_TRUE(QFile::remove(remote(WebDavFiles::remoteNameOf(d))));
    EXPECT_EQ(upload(), (WebDavFileResult{1, 6, 0}));
    EXPECT_TRUE(QFileInfo(remote(WebDavFiles::remoteNameOf(d))).isFile());
    EXPECT_EQ(upload(), (WebDavFileResult{0, 0, 0}));
}

TEST_P(WebDavFilesServerTest, AFolderThatCannotBeListedCountsTheMissingFilesAsNotMoved)
{
    // Two files missing here, one named by two records; the folder cannot be reached.
    const QString a = profile->attachmentFolder() + QStringLiteral("/1_a.pdf");
    const QString b = profile->attachmentFolder() + QStringLiteral("/2_b.pdf");
    profile->setTasks({filesTaskWith(QStringLiteral("t1"), {a, b}), filesTaskWith(QStringLiteral("t2"), {a})});
    const RefusedPort port;
    WebDavClient refused(QStringLiteral("http://127.0.0.1:%1/dav/").arg(port.port()), kDavUser, kDavPassword);
    WebDavFiles unreachable(refused);
    const WebDavFileResult result = runSync(unreachable.downloadMissing(db(), tasks(), {}, origin));
    EXPECT_EQ(result, (WebDavFileResult{0, 0, 0, 2}));
    EXPECT_EQ(profile->list.items()[0].attachments[0]->path, a);
}

TEST_P(WebDavFilesServerTest, ListedNamesMatchWhateverTheServersEscapes)
{
    // The origin map says where the record came from; the server lists the name escaped (Apache
    // in lower-case hex), or not at all.
    const QString name = QStringLiteral("ae1e997d_报告.pdf");
    runSync(client->ensureDirectory(QStringLiteral("Miravet/files")));
    runSync(client->put(QStringLiteral("Miravet/files/") + name, "pdf!"));
    const QString missing = profile->attachmentFolder() + QStringLiteral("/old/报告.pdf");
    origin.insert(missing, name);
    profile->setTasks({filesTaskWith(QStringLiteral("t1"), {missing})});

    EXPECT_EQ(download(), (WebDavFileResult{1, 4, 0}));
    EXPECT_EQ(readFile(profile->list.items()[0].attachments[0]->path), QByteArray("pdf!"));
    EXPECT_TRUE(profile->list.items()[0].attachments[0]->path.endsWith(QStringLiteral("_报告.pdf")));

    // A record whose remote file is not listed keeps its path, and the file counts as not come;
    // an empty file is never sent, so a record of one (or of no size) is not counted.
    const QString absent = profile->attachmentFolder() + QStringLiteral("/absent.pdf");
    const QString emptyThere = profile->attachmentFolder() + QStringLiteral("/empty.txt");
    Task t2 = taskNamed(QStringLiteral("t2"));
    t2.attachments = {TaskAttachment::make(QStringLiteral("absent.pdf"), absent, 4),
                      TaskAttachment::make(QStringLiteral("empty.txt"), emptyThere, 0)};
    profile->setTasks({t2});
    EXPECT_EQ(download(), (WebDavFileResult{0, 0, 0, 1}));
    EXPECT_EQ(profile->list.items()[0].attachments[0]->path, absent);
}

// A record of a copy that another device downloaded, come back in that device's bundle: its path
// lies in that device's folder, and its remote name is not the one the folder holds the file
// under; the name its path ends with is.
TEST_P(WebDavFilesServerTest, ACopyDownloadedElsewhereIsFetchedUnderTheNameItCameFrom)
{
    const QString original = profile->attachmentFile(QStringLiteral("讲义.pdf"), "slides");
    profile->setTasks({filesTaskWith(QStringLiteral("t1"), {original})});
    ASSERT_EQ(upload().files, 1);
    const QString elsewhere = QStringLiteral("/home/other/.local/share/Miravet/task_attachments/1765698000000000_") +
                              WebDavFiles::remoteNameOf(original);
    Task t = taskNamed(QStringLiteral("t1"));
    t.attachments.append(TaskAttachment::make(QStringLiteral("讲义.pdf"), elsewhere, 6));
    profile->setTasks({t});

    EXPECT_EQ(download(), (WebDavFileResult{1, 6, 0}));
    const QString arrived = profile->list.items()[0].attachments[0]->path;
    EXPECT_NE(arrived, elsewhere);
    EXPECT_EQ(readFile(arrived), QByteArray("slides"));
    // Nothing new goes up: the folder holds it under the name it came from.
    EXPECT_EQ(upload(), (WebDavFileResult{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Servers, WebDavFilesServerTest, ::testing::Values(Kind::Lighttpd, Kind::Apache),
                         [](const auto& info) { return DavServer::nameOf(info.param).toStdString(); });

}  // namespace
