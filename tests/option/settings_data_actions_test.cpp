// The alerts of the settings page's data actions over a real root navigator: the texts of the
// iCalendar preview and of the backup preview, and the renders of both import dialogs in light
// and dark (<build>/screens/settings_data/).
#include "boot/ui_setup.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/system_colors.h"
#include "page/option/settings_data_actions.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include "root_navigator_window.h"
#include "screen_render.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using SettingsDataActions::Paragraph;

// The parameters are taken by value so that the coroutine owns its texts while the dialog is open;
// references could dangle once open() has returned.
QCoro::Task<void> askImport(QString title, QList<Paragraph> paragraphs)
{
    const QStringList actions{QStringLiteral("取消"), QStringLiteral("导入")};
    // The answer is dropped, as the tests look only at the dialog and not at what follows a
    // choice.
    const std::optional<int> answer = co_await SettingsDataActions::ask(title, paragraphs, actions, 1);
    Q_UNUSED(answer);
}

class SettingsDataAlertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Locator::reset();
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        // An empty text means success; otherwise it says what went wrong and becomes the failure
        // message. The call also fills window and root.
        const QString shown = showRootNavigator(engine, QSize(480, 860), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        // Closes the whole stack, one dialog per call, until closeTop() reports that none was
        // left. This comes before the root item and the window go, and settle() still needs that
        // window to draw a frame.
        while (ModalKit::instance()->closeTop()) {
        }
        settle();
        root.reset();
        window.reset();
        // The colour scheme belongs to the process, so dark must not leak into the next test.
        SystemColors::instance()->setDark(false);
        Locator::reset();
    }

    QObject* topModal() const { return ModalKit::instance()->topModal(); }
    void open(const QString& title, QList<Paragraph> paragraphs)
    {
        // Started without waiting for an answer, so the test can look at the open dialog. The
        // texts are captured by copy, because the work may outlive this call.
        runDetached([title, paragraphs] { return askImport(title, paragraphs); });
        EXPECT_TRUE(waitForState([&] { return !(!topModal()); }));
        ASSERT_TRUE(topModal());
        settle();
    }
    void save(const QString& name)
    {
        const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("settings_data")));
        ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
        // One picture in each scheme, light first; settle() after the switch makes sure the
        // grabbed frame already has the new colours.
        for (const bool dark : {false, true}) {
            SystemColors::instance()->setDark(dark);
            settle();
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            const QString png = dir.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
            EXPECT_TRUE(image.save(png)) << png.toStdString();
        }
        SystemColors::instance()->setDark(false);
    }

    // Declared before window and root and so destroyed after them, as the items shown depend on
    // their engine.
    QQmlEngine engine;
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

}  // namespace

TEST(SettingsDataTexts, IcalPreviewAndDone)
{
    // Seven titles are two more than the preview lists, so five lines are followed by a line for
    // the remaining 7 - 5 = 2.
    QStringList seven;
    for (int i = 1; i <= 7; ++i) {
        seven.append(QStringLiteral("日程 %1").arg(i));
    }
    const QList<Paragraph> p = SettingsDataActions::icalPreview(QStringLiteral("识别到 7 条日程"), seven);
    // An assertion that stops the test, since the checks below index up to p[2].
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0].text, QStringLiteral("识别到 7 条日程"));
    EXPECT_EQ(p[0].pointSize, 14);
    EXPECT_EQ(p[1].text, QStringLiteral("· 日程 1\n· 日程 2\n· 日程 3\n· 日程 4\n· 日程 5\n…… 还有 2 条"));
    EXPECT_EQ(p[1].pointSize, 13);
    EXPECT_EQ(p[2].text, QStringLiteral("有起止的会导入成活动，只有一个时刻的按提醒或截止，都没有的按备忘。重复导入同一个文件不会产生重复待办。"));
    EXPECT_EQ(p[2].pointSize, 12);
    // The edge case: exactly five titles give five lines joined by four line breaks. A needless
    // remainder line would add a fifth.
    EXPECT_EQ(SettingsDataActions::icalPreview(QStringLiteral("s"), seven.mid(0, 5))[1].text.count(u'\n'), 4);

    // With nothing skipped the second clause is left out entirely, instead of reporting a zero.
    EXPECT_EQ(SettingsDataActions::icalDoneMessage(3, 0), QStringLiteral("新增 3 条待办。"));
    EXPECT_EQ(SettingsDataActions::icalDoneMessage(3, 2), QStringLiteral("新增 3 条待办，跳过 2 条已存在的。"));
    EXPECT_EQ(SettingsDataActions::backupPreview(QStringLiteral("2026 年 5 月 6 日 14:03"), 12, 3,
                                                 QStringLiteral("新增 0 条，更新 0 条，删除 0 条，保留 12 条")),
              QStringLiteral("备份导出时间：2026 年 5 月 6 日 14:03\n包含 12 条待办、3 个标签\n\n"
                             "新增 0 条，更新 0 条，删除 0 条，保留 12 条\n\n导入前会自动在本地留一份备份。"));
    // A shortage text adds a paragraph of its own between the change counts and the closing line,
    // followed by what it means for the attachments: the import goes on, but none of their files
    // are put back.
    EXPECT_EQ(SettingsDataActions::backupPreview(QStringLiteral("2026 年 5 月 6 日 14:03"), 12, 3, QStringLiteral("保留 12 条"), {},
                                                 QStringLiteral("磁盘空间不够：放回备份的附件需要 5.0 MB，磁盘上只剩 3.2 MB")),
              QStringLiteral("备份导出时间：2026 年 5 月 6 日 14:03\n包含 12 条待办、3 个标签\n\n保留 12 条\n\n"
                             "磁盘空间不够：放回备份的附件需要 5.0 MB，磁盘上只剩 3.2 MB。不腾出空间的话，导入照常进行，"
                             "但备份里的附件文件一个也不会放回。\n\n导入前会自动在本地留一份备份。"));
}

TEST_F(SettingsDataAlertTest, RendersOfBothImportDialogs)
{
    // A title from a file shows as written, markup and all.
    QStringList titles{QStringLiteral("高等数学"), QStringLiteral("课题组周会"), QStringLiteral("<b>不是粗体</b>"),
                       QStringLiteral("校运会"), QStringLiteral("清明假期"), QStringLiteral("开题答辩"),
                       QStringLiteral("Lunch; then walk")};
    // The preview lists the first five titles, so the one with markup stands third to be visible
    // in the picture; the last two fall under the remainder line.
    open(QStringLiteral("导入 iCal 日程"), SettingsDataActions::icalPreview(QStringLiteral("识别到 7 条日程；1 条已存在，将跳过"), titles));
    EXPECT_EQ(topModal()->property("title").toString(), QStringLiteral("导入 iCal 日程"));
    EXPECT_EQ(topModal()->property("actions").toStringList(), (QStringList{QStringLiteral("取消"), QStringLiteral("导入")}));
    save(QStringLiteral("ical-import"));
    // The first dialog has to be gone before the next open(), whose wait ends as soon as there is
    // a top dialog and would otherwise accept this one.
    ModalKit::instance()->closeTop();
    settle();

    // The backup text is one string, so it goes in as a single paragraph of size 14. Its sample
    // counts agree with each other: 2 added, 1 updated and 9 kept make the 12 items.
    open(QStringLiteral("导入备份"),
         {Paragraph{SettingsDataActions::backupPreview(QStringLiteral("2026 年 5 月 6 日 14:03"), 12, 3,
                                                       QStringLiteral("新增 2 条，更新 1 条，删除 0 条，保留 9 条")),
                    14}});
    // This dialog is left open on purpose for TearDown(), which closes whatever is still on the
    // stack.
    save(QStringLiteral("backup-import"));
}
