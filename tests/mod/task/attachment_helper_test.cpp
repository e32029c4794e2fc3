/*
 * Checks attachment handling on real files: copyToAttachments puts a time-stamped copy into the
 * attachment folder, pickAttachments does so for the files a picker returns, and openAttachment
 * hands a stored copy to the desktop. The fixture points HOME at a scratch directory, freezes the
 * clock that names the copies, and installs an opener and a picker that the test scripts. The
 * helpers are coroutines, so runTask drives them to their end. HOME must change before the folder
 * is asked for, and the installed objects must be taken out before they are destroyed.
 */
#include "mod/task/attachment_helper.h"
#include "model/task_attachment_path.h"
#include "services/file_opener.h"
#include "task_test_support.h"
#include "common/test_time_scale.h"

#include <QDir>
#include <QTextBoundaryFinder>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The path is noted before the answer is given, so an attempt that answers false is counted too.
class RecordingOpener final : public FileOpener {
public:
    QCoro::Task<bool> openFile(QString path) override
    {
        opened.append(path);
        co_return answer;
    }
    QStringList opened;
    bool answer = true;
};

// It hands out copies of its lists, so a test can pick again after changing or clearing them.
class ScriptedPicker final : public AttachmentPicker {
public:
    QCoro::Task<PickedFiles> pickFiles() override { co_return PickedFiles{files, notTaken}; }
    QList<PickedFile> files;
    QList<FileNotTaken> notTaken;
};

// Each test gets its own home, so the Documents folder and the attachment folder are fresh.
class AttachmentHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        // The attachment folder is derived from HOME, so this has to come before
        // taskAttachmentFolder().
        qputenv("HOME", home.path().toUtf8());
        folder = taskAttachmentFolder();
        // Ends the test before anything is written if the folder lies outside the scratch home,
        // which keeps the copies out of the user's own Documents.
        ASSERT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
        Clock::install(&clock);
        FileOpener::install(&opener);
        AttachmentPicker::install(&picker);
    }
    void TearDown() override
    {
        // The three globals point at members of the fixture and must be cleared while those still
        // exist.
        AttachmentPicker::install(nullptr);
        FileOpener::install(nullptr);
        Clock::install(nullptr);
        qputenv("HOME", m_savedHome);
    }
    // Each call uses a numbered directory of its own, so sources can share a name: a first "a.txt"
    // lies under 0/, a second under 1/. The file is closed when f goes out of scope, so the
    // content is on disk for the caller.
    QString source(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(sources.path() + QStringLiteral("/") + QString::number(m_sourceDirs));
        const QString path = sources.path() + QStringLiteral("/") + QString::number(m_sourceDirs++) + QStringLiteral("/") + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // A file that cannot be opened reads as empty, so a comparison with non-empty content also
    // proves that the file is there.
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ScratchDir home;
    ScratchDir sources;
    QString folder;
    // The time runs down to 27.123456 seconds, so a name stamped more coarsely than in
    // microseconds would not match.
    const DateTime frozen = DateTime::local(2025, 3, 4, 9, 41, 27, 123, 456);
    ManualClock clock{frozen};
    RecordingOpener opener;
    ScriptedPicker picker;

private:
    QByteArray m_savedHome;
    int m_sourceDirs = 0;
};

// Zero and negative sizes give no text at all. MB is the largest unit, so 5 GB shows as 5 * 1024 =
// "5120.0 MB", and 1048575, one byte short of a megabyte, rounds to "1024.0 KB" within its unit.
TEST(FormatFileSize, Table)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, ""},           {0, ""},
        {1, "1 B"},         {1023, "1023 B"},
        {1024, "1.0 KB"},   {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
        {5LL * 1024 * 1024 * 1024, "5120.0 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formatFileSize(bytes), QString::fromUtf8(text)) << bytes;
    }
}

TEST_F(AttachmentHelperTest, CopyIsNamedByTheMicrosecondTimeAndKeepsItsContent)
{
    const auto copy = runTask(copyToAttachments(source(QStringLiteral("讲义.pdf"), "pdf!"), QStringLiteral("讲义.pdf")));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, QStringLiteral("讲义.pdf"));
    // The stamp belongs to the stored file name; the record's own name stays as the user knows it.
    EXPECT_EQ(copy->path, folder + QStringLiteral("/") + QString::number(frozen.microsecondsSinceEpoch()) +
                              QStringLiteral("_讲义.pdf"));
    EXPECT_EQ(copy->size, 4);
    EXPECT_EQ(bytes(copy->path), QByteArray("pdf!"));
}

TEST_F(AttachmentHelperTest, SameNamedFilesWithinOneClockTickGetCopiesOfTheirOwn)
{
    const auto first = runTask(copyToAttachments(source(QStringLiteral("a.txt"), "first"), QStringLiteral("a.txt")));
    const auto second = runTask(copyToAttachments(source(QStringLiteral("a.txt"), "second"), QStringLiteral("a.txt")));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path, second->path);
    EXPECT_EQ(bytes(first->path), QByteArray("first"));
    EXPECT_EQ(bytes(second->path), QByteArray("second"));
    // The clock stands still, so both copies start from the same stamp. The second moves on by one
    // microsecond instead of overwriting the first.
    EXPECT_TRUE(second->path.endsWith(QString::number(frozen.microsecondsSinceEpoch() + 1) + QStringLiteral("_a.txt")));

    // Two files of one name in a single pick must stay apart too: they come from different
    // directories, but their copies share one folder.
    picker.files = {{QStringLiteral("b.txt"), source(QStringLiteral("b.txt"), "one"), 3},
                    {QStringLiteral("b.txt"), source(QStringLiteral("b.txt"), "two!"), 4}};
    const QList<TaskAttachment> picked = runTask(pickAttachments({})).attachments;
    ASSERT_EQ(picked.size(), 2);
    EXPECT_NE(picked[0].path, picked[1].path);
    EXPECT_EQ(bytes(picked[0].path), QByteArray("one"));
    EXPECT_EQ(bytes(picked[1].path), QByteArray("two!"));
    EXPECT_EQ(picked[1].size, 4);
}

// The copy runs beside the event loop: a source that delivers its bytes slowly (a pipe whose
// writer waits for the window's next turn) never holds up the loop, and the copy still lands
// whole.
TEST_F(AttachmentHelperTest, CopyingLeavesTheEventLoopRunning)
{
    // Opening a pipe for reading waits until somebody opens it for writing, so the copy is held up
    // from its first step until the thread below writes.
    const QString fifo = sources.file(QStringLiteral("slow.bin"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Set on the loop's thread and read by the writer's, hence atomic.
    std::atomic<bool> loopTurned{false};
    std::thread writer([&] {
        // Waits for the loop to turn while the copy is reading, then writes. A copy that holds
        // the loop up would wait for these bytes for ever: after a minute they come regardless
        // and the test fails rather than hangs.
        const auto giveUp = std::chrono::steady_clock::now() + 60s * testTimeScale();
        while (!loopTurned && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(10ms);
        }
        QFile out(fifo);
        if (out.open(QIODevice::WriteOnly)) {
            // 256 KiB is more than a Linux pipe holds by default (64 KiB), so the copy has to read
            // in several goes while the writer waits for room.
            out.write(QByteArray(256 * 1024, 'x'));
        }
    });
    // This fires only if the loop turns while runTask waits for the copy.
    QTimer::singleShot(50, [&] { loopTurned = true; });
    const auto copy = runTask(copyToAttachments(fifo, QStringLiteral("slow.bin")));
    // Joined before a check can end the test: the thread uses locals by reference, and destroying
    // a std::thread that is still joinable terminates the program.
    writer.join();
    EXPECT_TRUE(loopTurned) << "the loop turned while the copy waited for its bytes";
    ASSERT_TRUE(copy);
    // A pipe has no size to ask for in advance, so the recorded size must come from what was
    // copied.
    EXPECT_EQ(copy->size, 256 * 1024);
}

TEST_F(AttachmentHelperTest, OutsideNamesAreReducedToTheirBaseNameOrRefused)
{
    // What follows the last slash or backslash is kept. "dir/" leaves nothing and "dir/.." leaves
    // "..", and since neither can name a file, both are refused rather than given a substitute
    // name.
    const struct {
        const char* given;
        const char* kept;  // nullptr: refused
    } cases[] = {
        {"../x", "x"}, {"a/b", "b"}, {"../../etc/passwd", "passwd"}, {"a\\..\\c", "c"},
        {"..", nullptr}, {".", nullptr}, {"", nullptr}, {"dir/", nullptr}, {"dir/..", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const QString given = QString::fromUtf8(c.given);
        const auto copy = runTask(copyToAttachments(source(QStringLiteral("src"), "data"), given));
        if (!c.kept) {
            EXPECT_FALSE(copy);
            continue;
        }
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->name, QString::fromUtf8(c.kept));
        // The parent must be the folder itself, which rules out a climb upwards as well as a new
        // subfolder.
        EXPECT_EQ(QFileInfo(copy->path).dir().path(), folder);
        EXPECT_TRUE(copy->path.endsWith(QStringLiteral("_") + QString::fromUtf8(c.kept)));
    }
    // Nothing landed outside the attachment folder.
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/Documents/x")));
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/x")));
}

// A copy that fails is nothing (copyToAttachments); in a pick it is named with why, the files
// before and after it are still copied, and what the picker itself could not take is passed on.
TEST_F(AttachmentHelperTest, APickCopiesWhatItCanAndNamesEveryFileItCouldNot)
{
    EXPECT_FALSE(runTask(copyToAttachments(sources.file(QStringLiteral("missing")), QStringLiteral("m.txt"))));

    // A directory does exist at its path, so it is reported with a reason of its own and not as a
    // missing file.
    const QString folderSource = sources.file(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(folderSource));
    picker.files = {{QStringLiteral("ok.txt"), source(QStringLiteral("ok.txt"), "ok"), 2},
                    {QStringLiteral("gone.txt"), sources.file(QStringLiteral("gone.txt")), 9},
                    {QStringLiteral("a folder"), folderSource, 0},
                    {QStringLiteral("after.txt"), source(QStringLiteral("after.txt"), "after"), 5}};
    picker.notTaken = {{QStringLiteral("moved.txt"), QStringLiteral("文件已经不在了")}};
    const AttachmentPick pick = runTask(pickAttachments({}));
    QStringList names;
    for (const TaskAttachment& a : pick.attachments) {
        // Joining name and content shows in one comparison that the order was kept and that the
        // right bytes went with each name.
        names << a.name + u'=' + QString::fromUtf8(bytes(a.path));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("ok.txt=ok"), QStringLiteral("after.txt=after")}));
    // What the picker itself refused comes first, then the failed copies in the order they were
    // picked.
    EXPECT_EQ(pick.notTaken, (QList<FileNotTaken>{{QStringLiteral("moved.txt"), QStringLiteral("文件已经不在了")},
                                                  {QStringLiteral("gone.txt"), QStringLiteral("文件已经不在了")},
                                                  {QStringLiteral("a folder"), QStringLiteral("这是一个文件夹，不是文件")}}));
    // A failed copy must not leave an empty or partial file behind either.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << "no copy of what was not taken";

    // A pick of nothing gives two empty lists and is no error.
    picker.files.clear();
    picker.notTaken.clear();
    const AttachmentPick nothing = runTask(pickAttachments({}));
    EXPECT_TRUE(nothing.attachments.isEmpty() && nothing.notTaken.isEmpty());
}

// Legal names longer than the file system takes with the time in front (255 bytes on the usual
// Linux file systems): the copy's name is cut at a character boundary, the extension kept and
// the record keeping the whole name; the copy holds the file's bytes.
TEST_F(AttachmentHelperTest, ALongNameIsCutToWhatTheFileSystemTakes)
{
    // pathconf returns -1 when it has no limit to give, which the next check turns into a failure.
    const long limit = ::pathconf(QFile::encodeName(sources.path()).constData(), _PC_NAME_MAX);
    ASSERT_GE(limit, 200);
    const QString e = QStringLiteral("e\u0301");  // e and a combining acute accent: one character shown
    // The stamp is 16 digits and "_", so 17 bytes go in front. The first name's 253 bytes would
    // make 270, and with a limit of 255 at most 255 - 17 - 4 = 234 a's fit before ".pdf". Even the
    // shortest name, 80 * 3 + 4 = 244 bytes, would come to 261.
    const struct {
        const char* what;
        QString name;
        // Empty where no ending has to survive: the name has no extension, or what follows its dot
        // is too long to keep whole.
        const char* suffix;
    } cases[] = {
        {"253 bytes of ASCII", QString(249, u'a') + QStringLiteral(".pdf"), ".pdf"},
        {"Chinese, three bytes each", QString(83, QChar(0x8BFE)) + QStringLiteral(".docx"), ".docx"},
        {"combining accents", e.repeated(80) + QStringLiteral(".txt"), ".txt"},
        {"emoji outside the BMP", QString::fromUtf8("\xF0\x9F\x93\x9A").repeated(62) + QStringLiteral(".md"), ".md"},
        {"no extension", QString(255, u'x'), ""},
        {"a long extension only", QStringLiteral("a.") + QString(250, u'z'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // source() creates a file under this very name, so it has to be legal as it stands; the
        // stamp alone makes it too long.
        ASSERT_LE(QFile::encodeName(c.name).size(), limit) << "a name the file system takes as it is";
        const QString path = source(c.name, "content");
        picker.files = {{c.name, path, 7}};
        const AttachmentPick pick = runTask(pickAttachments({}));
        ASSERT_EQ(pick.attachments.size(), 1) << (pick.notTaken.isEmpty() ? "" : pick.notTaken[0].reason.toStdString());
        const TaskAttachment& copy = pick.attachments[0];
        EXPECT_EQ(copy.name, c.name) << "the record keeps the whole name";
        EXPECT_EQ(bytes(copy.path), QByteArray("content"));
        const QString stored = QFileInfo(copy.path).fileName();
        EXPECT_LE(QFile::encodeName(stored).size(), limit);
        EXPECT_TRUE(stored.endsWith(QString::fromUtf8(c.suffix)));
        // Whole characters only: the stored name, without its time and extension, begins the
        // original name and ends at a boundary a reader would see.
        const QString kept = stored.section(u'_', 1).chopped(int(qstrlen(c.suffix)));
        EXPECT_TRUE(c.name.startsWith(kept));
        // The boundaries are those of the original name. An "e" with its accent and an emoji take
        // two units each, so in those rows an odd length would mean a cut through the middle.
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, c.name);
        boundaries.setPosition(kept.size());
        EXPECT_TRUE(boundaries.isAtBoundary()) << kept.size();
    }
}

TEST_F(AttachmentHelperTest, OpenHandsTheCopyToTheDesktopOrNamesItsPlace)
{
    const auto copy = runTask(copyToAttachments(source(QStringLiteral("周报.docx"), "docx"), QStringLiteral("周报.docx")));
    ASSERT_TRUE(copy);
    // The opener is expected to get the resolved path of the stored copy.
    const QString stored = *resolveTaskAttachmentPath(copy->path);
    runTask(openAttachment({}, *copy));
    EXPECT_EQ(opener.opened, QStringList{stored});

    // Nothing on the desktop takes the type: the failure says where the file is kept.
    opener.answer = false;
    try {
        runTask(openAttachment({}, *copy));
        // Reached only if no exception came.
        ADD_FAILURE() << "opened";
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("这台电脑上没有能打开这种文件的应用。文件在：") + stored);
        EXPECT_EQ(e.path(), stored);
    }
    // The second attempt did get as far as the opener, so the failure comes from its answer and
    // not from an earlier check.
    EXPECT_EQ(opener.opened.size(), 2);
}

TEST_F(AttachmentHelperTest, MissingOrForeignFilesFailAndNothingIsOpened)
{
    // This file exists and can be read, so its refusal shows that being present is not enough: it
    // must lie in the attachment folder.
    const QString foreign = source(QStringLiteral("secret.txt"), "not an attachment");
    QDir().mkpath(folder);
    const QString deleted = folder + QStringLiteral("/1_deleted.txt");
    const QString other = QStringLiteral("/storage/emulated/0/Documents/task_attachments/1_a.txt");
    // The fourth path begins with the folder's own text and yet points outside it.
    for (const QString& path : {foreign, deleted, other, folder + QStringLiteral("/../x"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        TaskAttachment attachment(QStringLiteral("a.txt"), path, 3);
        try {
            runTask(openAttachment({}, attachment));
            ADD_FAILURE() << "opened";
        } catch (const FileSystemException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("附件文件已不存在"));
            // This failure names no path, unlike the one for a missing application, which says
            // where the copy lies.
            EXPECT_TRUE(e.path().isEmpty());
        }
        // A failed open leaves the record's path as it was.
        EXPECT_EQ(attachment.path, path);
    }
    EXPECT_TRUE(opener.opened.isEmpty());
}

}  // namespace
