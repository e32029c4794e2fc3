// Which stored attachment paths may be treated as files of this device.

#include "model/task_attachment_path.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>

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

TEST(TaskAttachmentFolderTest, LivesInTheDocumentsFolder)
{
    EXPECT_TRUE(taskAttachmentFolder().endsWith(QStringLiteral("/task_attachments")));
    EXPECT_FALSE(resolveTaskAttachmentPath(QStringLiteral("/etc/passwd")));
}

}  // namespace
