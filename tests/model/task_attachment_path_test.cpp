// Which stored attachment paths may be treated as files of this device.

#include "model/task_attachment_path.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

class TaskAttachmentPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_TRUE(QDir().mkpath(m_dir.file(QStringLiteral("task_attachments_other"))));
        touch(m_folder + QStringLiteral("/1_report.pdf"));
        touch(m_dir.file(QStringLiteral("task_attachments_other/secret.txt")));
        touch(m_dir.file(QStringLiteral("outside.txt")));
    }

    static void touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    std::optional<QString> resolve(const QString& path) const { return resolveTaskAttachmentPath(path, m_folder); }

    ScratchDir m_dir;
    QString m_folder = m_dir.file(QStringLiteral("task_attachments"));
};

TEST_F(TaskAttachmentPathTest, AcceptsOnlyPathsInsideTheFolder)
{
    const QString inside = m_folder + QStringLiteral("/1_report.pdf");
    EXPECT_EQ(resolve(inside), QFileInfo(inside).canonicalFilePath());
    EXPECT_TRUE(resolve(m_folder + QStringLiteral("/2_not_yet_copied.png"))) << "judged by its folder";
    EXPECT_TRUE(resolve(m_folder + QStringLiteral("//./1_report.pdf")));

    const QString rejected[] = {
        QString(),
        m_folder,
        m_folder + QLatin1Char('/'),
        m_dir.file(QStringLiteral("task_attachments_other/secret.txt")),  // shares the text prefix only
        m_dir.file(QStringLiteral("outside.txt")),
        m_folder + QStringLiteral("/../outside.txt"),
        m_folder + QStringLiteral("/sub/../../outside.txt"),
        QStringLiteral("task_attachments/2_elsewhere.pdf"),
        QStringLiteral("C:\\Users\\me\\Documents\\task_attachments\\2_elsewhere.pdf"),
        QStringLiteral("/nonexistent-root-xyz/task_attachments/a"),
    };
    for (const QString& path : rejected) {
        EXPECT_FALSE(resolve(path)) << path.toStdString();
    }
}

TEST_F(TaskAttachmentPathTest, ResolvesSymbolicLinksBeforeComparing)
{
    // A link inside the folder that points outside is refused.
    const QString escape = m_folder + QStringLiteral("/escape.txt");
    ASSERT_TRUE(QFile::link(m_dir.file(QStringLiteral("outside.txt")), escape));
    EXPECT_FALSE(resolve(escape));
    const QString escapeDir = m_folder + QStringLiteral("/up");
    ASSERT_TRUE(QFile::link(m_dir.path(), escapeDir));
    EXPECT_FALSE(resolve(escapeDir + QStringLiteral("/outside.txt")));
    EXPECT_FALSE(resolve(escapeDir + QStringLiteral("/missing.txt")));

    // A link elsewhere that leads into the folder names a file inside it.
    const QString alias = m_dir.file(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(m_folder, alias));
    EXPECT_EQ(resolve(alias + QStringLiteral("/1_report.pdf")),
              QFileInfo(m_folder + QStringLiteral("/1_report.pdf")).canonicalFilePath());
}

// Records written by an earlier build name the attachment in Documents, where the store was; the
// file moved with it to the same place in the data folder, and opens from there only.
TEST_F(TaskAttachmentPathTest, RecordsOfTheEarlierFolderOpenTheMovedFile)
{
    const QString legacy = m_dir.file(QStringLiteral("Documents/task_attachments"));
    ASSERT_TRUE(QDir().mkpath(legacy + QStringLiteral("/../MiravetLogs")));
    touch(m_dir.file(QStringLiteral("Documents/MiravetLogs/report.txt")));
    const auto resolveOld = [&](const QString& path) { return resolveTaskAttachmentPath(path, m_folder, legacy); };

    EXPECT_EQ(resolveOld(legacy + QStringLiteral("/1_report.pdf")),
              QFileInfo(m_folder + QStringLiteral("/1_report.pdf")).canonicalFilePath());
    // Through a link to Documents as well.
    const QString link = m_dir.file(QStringLiteral("docs-link"));
    ASSERT_TRUE(QFile::link(m_dir.file(QStringLiteral("Documents")), link));
    EXPECT_EQ(resolveOld(link + QStringLiteral("/task_attachments/1_report.pdf")),
              QFileInfo(m_folder + QStringLiteral("/1_report.pdf")).canonicalFilePath());

    const QString rejected[] = {
        legacy,
        m_dir.file(QStringLiteral("Documents/MiravetLogs/report.txt")),
        legacy + QStringLiteral("/../MiravetLogs/report.txt"),
        m_dir.file(QStringLiteral("Documents/task_attachments_other/2_report.pdf")),
    };
    for (const QString& path : rejected) {
        EXPECT_FALSE(resolveOld(path)) << path.toStdString();
    }
    // A link left in the old folder leads nowhere outside the new one.
    ASSERT_TRUE(QFile::link(m_dir.file(QStringLiteral("outside.txt")), m_folder + QStringLiteral("/escape.txt")));
    EXPECT_FALSE(resolveOld(legacy + QStringLiteral("/escape.txt")));
}

// A data folder copied to another computer, home or user keeps its files under their names, but
// its records name the folder where it was: another home, or the Windows build's "C:\Users\…". The
// file is found by its name in this folder, and nothing outside the folder ever is.
TEST_F(TaskAttachmentPathTest, ARecordOfAnotherComputerFindsItsFileByName)
{
    touch(m_folder + QStringLiteral("/3_a\\b.txt"));
    touch(m_folder + QStringLiteral("/4_笔记 (终稿).docx"));
    const QString report = QFileInfo(m_folder + QStringLiteral("/1_report.pdf")).canonicalFilePath();
    const struct {
        const char* stored;
        QString found;
    } cases[] = {
        {"/home/li/.local/share/Miravet/task_attachments/1_report.pdf", report},
        {"/Users/li/Library/Application Support/Miravet/task_attachments/1_report.pdf", report},
        {"C:\\Users\\li\\AppData\\Roaming\\Miravet\\task_attachments\\1_report.pdf", report},
        {"C:/Users/li/AppData/Roaming/Miravet/task_attachments/1_report.pdf", report},
        {"\\\\server\\home\\li\\Documents\\task_attachments\\4_笔记 (终稿).docx",
         QFileInfo(m_folder + QStringLiteral("/4_笔记 (终稿).docx")).canonicalFilePath()},
        {"task_attachments/1_report.pdf", report},
        // On Linux a backslash may be part of the name the file was copied under.
        {"/home/li/.local/share/Miravet/task_attachments/3_a\\b.txt",
         QFileInfo(m_folder + QStringLiteral("/3_a\\b.txt")).canonicalFilePath()},
        {"/home/li/x/../task_attachments/1_report.pdf", report},
    };
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf8(c.stored);
        EXPECT_EQ(resolve(stored), c.found) << c.stored;
        EXPECT_EQ(movedTaskAttachmentPath(stored, m_folder, QString()), c.found) << c.stored;
    }

    // The name of a file that is not in the folder, a folder's own name, or a link in the folder
    // that leads out of it: nothing.
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(m_dir.file(QStringLiteral("outside.txt")), m_folder + QStringLiteral("/5_escape.txt")));
    const char* refused[] = {
        "/home/li/.local/share/Miravet/task_attachments/outside.txt",
        "C:\\Users\\li\\outside.txt",
        "/home/li/.local/share/Miravet/task_attachments/sub",
        "/home/li/.local/share/Miravet/task_attachments/5_escape.txt",
        "/home/li/.local/share/Miravet/task_attachments/..",
        "C:\\Users\\li\\..",
        "/home/li/.local/share/Miravet/task_attachments/",
    };
    for (const char* stored : refused) {
        EXPECT_FALSE(resolve(QString::fromUtf8(stored))) << stored;
        EXPECT_FALSE(movedTaskAttachmentPath(QString::fromUtf8(stored), m_folder, QString())) << stored;
    }

    // A record that names its file as it stands keeps its path.
    EXPECT_FALSE(movedTaskAttachmentPath(m_folder + QStringLiteral("/1_report.pdf"), m_folder, QString()));
}

// A merge resolves the paths of every record through one resolver, which keeps what it learned of
// the disk: each path, asked in any order after its neighbours and folders, gives what it gives
// alone.
TEST_F(TaskAttachmentPathTest, OneResolverForManyPathsGivesWhatEachGivesAlone)
{
    const QString legacy = m_dir.file(QStringLiteral("Documents/task_attachments"));
    ASSERT_TRUE(QDir().mkpath(legacy + QStringLiteral("/../MiravetLogs")));
    touch(m_dir.file(QStringLiteral("Documents/MiravetLogs/report.txt")));
    touch(m_folder + QStringLiteral("/3_a\\b.txt"));
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(m_dir.file(QStringLiteral("outside.txt")), m_folder + QStringLiteral("/escape.txt")));
    ASSERT_TRUE(QFile::link(m_dir.path(), m_folder + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(m_folder, m_dir.file(QStringLiteral("alias"))));
    ASSERT_TRUE(QFile::link(m_dir.file(QStringLiteral("Documents")), m_dir.file(QStringLiteral("docs-link"))));

    const QString paths[] = {
        m_folder + QStringLiteral("/2_not_yet_copied.png"),
        m_folder + QStringLiteral("/1_report.pdf"),
        m_folder + QStringLiteral("/sub/deeper/missing.txt"),
        m_folder + QStringLiteral("/sub/missing.txt"),
        m_folder + QStringLiteral("//./1_report.pdf"),
        m_folder,
        m_folder + QStringLiteral("/up/outside.txt"),
        m_folder + QStringLiteral("/up/missing.txt"),
        m_folder + QStringLiteral("/escape.txt"),
        m_dir.file(QStringLiteral("alias/1_report.pdf")),
        m_dir.file(QStringLiteral("alias/missing/1_report.pdf")),
        m_dir.file(QStringLiteral("outside.txt")),
        m_dir.file(QStringLiteral("task_attachments_other/secret.txt")),
        legacy + QStringLiteral("/1_report.pdf"),
        legacy + QStringLiteral("/escape.txt"),
        legacy + QStringLiteral("/sub/2_moved.pdf"),
        m_dir.file(QStringLiteral("docs-link/task_attachments/1_report.pdf")),
        m_dir.file(QStringLiteral("Documents/MiravetLogs/report.txt")),
        QStringLiteral("/home/li/.local/share/Miravet/task_attachments/1_report.pdf"),
        QStringLiteral("/home/li/.local/share/Miravet/task_attachments/2_gone.pdf"),
        QStringLiteral("/home/li/.local/share/Miravet/task_attachments/3_a\\b.txt"),
        QStringLiteral("C:\\Users\\li\\AppData\\Roaming\\Miravet\\task_attachments\\1_report.pdf"),
        QStringLiteral("/home/li/.local/share/Miravet/task_attachments/sub"),
        QStringLiteral("/nonexistent-root-xyz/task_attachments/a"),
        QStringLiteral("task_attachments/1_report.pdf"),
        QString(),
    };
    TaskAttachmentResolver resolver(m_folder, legacy);
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& path : paths) {
            EXPECT_EQ(resolver.resolve(path), resolveTaskAttachmentPath(path, m_folder, legacy)) << path.toStdString();
        }
    }
}

TEST(TaskAttachmentFileNamesTest, SplitAtBothSeparators)
{
    EXPECT_EQ(attachmentFileNames(QStringLiteral("/a/b/1_x.pdf")), QStringList{QStringLiteral("1_x.pdf")});
    EXPECT_EQ(attachmentFileNames(QStringLiteral("C:\\a\\1_x.pdf")),
              (QStringList{QStringLiteral("C:\\a\\1_x.pdf"), QStringLiteral("1_x.pdf")}));
    EXPECT_EQ(attachmentFileNames(QStringLiteral("/a/1_x\\y.pdf")),
              (QStringList{QStringLiteral("1_x\\y.pdf"), QStringLiteral("y.pdf")}));
    EXPECT_EQ(attachmentFileNames(QStringLiteral("1_x.pdf")), QStringList{QStringLiteral("1_x.pdf")});
    for (const char* none : {"", "/a/", "/a/..", "."}) {
        EXPECT_TRUE(attachmentFileNames(QString::fromUtf8(none)).isEmpty()) << none;
    }
}

TEST(TaskAttachmentFolderTest, LivesInTheDataFolder)
{
    EXPECT_EQ(taskAttachmentFolder(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/task_attachments"));
    EXPECT_EQ(legacyTaskAttachmentFolder(),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/task_attachments"));
    EXPECT_FALSE(resolveTaskAttachmentPath(QStringLiteral("/etc/passwd")));
}

}  // namespace
