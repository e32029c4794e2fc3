// Files handed to the desktop through the real path: the task page's attachment card, the
// desktop's FileOpener, the URL launcher plug-in's channel and, in place of the desktop's
// launcher, an `xdg-open` of the test's own on PATH that writes down what it was given and
// answers as the real one does (0 opened, 3 no application for the type). Without any launcher
// on PATH the student reads where the file is.

#include "common/test_support.h"
#include "database/db_test_env.h"
#include "design/desktop_share_sheet.h"
#include "mod/task/attachment_helper.h"
#include "model/task_attachment_path.h"
#include "page/task/attachment_card_page.h"
#include "platform/url_launcher.h"
#include "services/file_opener.h"
#include "quick/root_navigator_window.h"
#include "url_launcher_channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <gtest/gtest.h>

namespace {

// The attachment card of a page that stays open and writes down its alerts.
class CardPage final : public AttachmentCardPage {
public:
    CardPage() : AttachmentCardPage(MissingPicture::alert) {}
    bool isOpen() const override { return true; }
    void edited() override {}
    void alert(const QString& text) override { alerts.append(text); }
    TaskAttachmentList& attachmentList() override { return attachments; }

    TaskAttachmentList attachments;
    QStringList alerts;
};

class FileOpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        m_savedPath = qgetenv("PATH");
        qputenv("HOME", home.path().toUtf8());
        channels.setHandler(UrlLauncherChannel::kName, UrlLauncherChannel::handler());
        UrlLauncher::setChannels(&channels);
        FileOpener::install(&DesktopFileOpener::instance());
        QDir().mkpath(launcherDir.path());
    }
    void TearDown() override
    {
        FileOpener::install(nullptr);
        UrlLauncher::setChannels(nullptr);
        qputenv("PATH", m_savedPath);
        qputenv("HOME", m_savedHome);
    }

    // An xdg-open on an otherwise empty PATH that appends each argument to the log and exits
    // with `exitCode`; none at all when `exitCode` is negative.
    void useLauncher(int exitCode)
    {
        const QString launcher = launcherDir.file(QStringLiteral("xdg-open"));
        QFile::remove(launcher);
        if (exitCode >= 0) {
            QFile script(launcher);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nexit %2\n")
                             .arg(log(), QString::number(exitCode))
                             .toUtf8());
            script.close();
            ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        qputenv("PATH", launcherDir.path().toUtf8());
    }
    QString log() const { return launcherDir.file(QStringLiteral("launched.log")); }
    QStringList launched() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // A file in this device's attachment folder, as a copy made by the picker would be.
    TaskAttachmentRef attachment(const QString& stored, const QString& name)
    {
        const QString folder = taskAttachmentFolder();
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + stored);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK\x03\x04 a document");
        return TaskAttachment::make(name, file.fileName(), file.size());
    }

    ScratchDir home;
    ScratchDir launcherDir;
    ChannelRegistry channels;

private:
    QByteArray m_savedHome;
    QByteArray m_savedPath;
};

TEST_F(FileOpeningTest, ADocumentOpensWithTheDesktopsApplicationOrTheStudentLearnsWhereItIs)
{
    CardPage page;
    page.attachments = {attachment(QStringLiteral("1_实验报告 (终稿).docx"), QStringLiteral("实验报告 (终稿).docx"))};
    const TaskAttachment record = *page.attachments[0];
    const QString path = *resolveTaskAttachmentPath(record.path);
    const QString notOpened = QStringLiteral("这台电脑上没有能打开这种文件的应用。文件在：") + path;

    const struct {
        const char* what;
        int exitCode;
        QStringList launched;
        std::optional<QString> failure;
    } cases[] = {
        {"an application takes it", 0, {path}, std::nullopt},
        {"no application for its type", 3, {path}, notOpened},
        {"no launcher at all", -1, {}, notOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(log());
        useLauncher(c.exitCode);
        QSignalSpy handed(UrlLauncher::instance(), &UrlLauncher::launched);
        std::optional<QString> failure;
        try {
            runTask(openAttachment({}, record));
        } catch (const FileSystemException& e) {
            failure = e.message();
            EXPECT_EQ(e.path(), path);
        }
        EXPECT_EQ(launched(), c.launched);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(handed.count(), 1);
    }

    // A tap on the card's row: the student reads the failure in the page's alert.
    page.openAttachment(0);
    ASSERT_TRUE(waitForState([&] { return !page.alerts.isEmpty(); }));
    EXPECT_EQ(page.alerts, QStringList{QStringLiteral("打开附件失败：") + notOpened});
    EXPECT_EQ(page.attachments.size(), 1) << "the attachment stays";
    EXPECT_TRUE(QFileInfo::exists(path));
}

// An export shows its file's folder in the file manager; without one the caller hears so and
// says where the file is.
TEST_F(FileOpeningTest, AnExportsFolderOpensOrTheCallerIsTold)
{
    const QString exported = home.file(QStringLiteral("Documents/velkaro_backup/miravet_backup.json"));
    QDir().mkpath(QFileInfo(exported).absolutePath());
    QFile(exported).open(QIODevice::WriteOnly);
    const QStringList files{exported};
    const QString subject = QStringLiteral("Miravet 备份");

    useLauncher(0);
    EXPECT_TRUE(runTask(DesktopShareSheet::instance()->offerFiles(files, subject)));
    EXPECT_EQ(launched(), QStringList{QFileInfo(exported).absolutePath()});

    useLauncher(-1);
    EXPECT_FALSE(runTask(DesktopShareSheet::instance()->offerFiles(files, subject)));
    EXPECT_EQ(FileOpener::folderNotOpenedText(exported),
              QStringLiteral("这台电脑上没有能打开文件夹的应用。文件在：") + exported);
}

}  // namespace
