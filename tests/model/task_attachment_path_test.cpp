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
        QStringLiteral("task_attachments/1_report.pdf"),
        QStringLiteral("C:\\Users\\me\\Documents\\task_attachments\\1_report.pdf"),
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
        m_dir.file(QStringLiteral("Documents/task_attachments_other/1_report.pdf")),
    };
    for (const QString& path : rejected) {
        EXPECT_FALSE(resolveOld(path)) << path.toStdString();
    }
    // A link left in the old folder leads nowhere outside the new one.
    ASSERT_TRUE(QFile::link(m_dir.file(QStringLiteral("outside.txt")), m_folder + QStringLiteral("/escape.txt")));
    EXPECT_FALSE(resolveOld(legacy + QStringLiteral("/escape.txt")));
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
