// The attachment picker's sheet over a real root navigator: it opens in the home folder, then in
// the folder of the last pick; with the mouse a click opens a folder and marks files, and "打开"
// answers the marked files in the order they were marked. Qt's own dialogs (the data and image
// files' pickers) speak Chinese through the distribution's translations.

#include "boot/ui_setup.h"
#include "common/test_support.h"
#include "design/design_kit.h"
#include "design/desktop_attachment_picker.h"
#include "design/modal_kit.h"
#include "design/modal_request.h"
#include "platform/qt_translations.h"
#include "utils/locator.h"

#include "root_navigator_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Every text shown by an item in the window, the pop-ups' included.
void collectTexts(QQuickItem* item, QStringList& out)
{
    if (!item || !item->isVisible()) {
        return;
    }
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty()) {
        out.append(text.toString());
    }
    for (QQuickItem* child : item->childItems()) {
        collectTexts(child, out);
    }
}

class AttachmentPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        Locator::reset();
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(900, 700), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        while (ModalKit::instance()->closeTop()) {
        }
        QTest::qWait(20);
        root.reset();
        window.reset();
        Locator::reset();
        qputenv("HOME", m_savedHome);
    }

    // The open picker and the request it answers.
    QObject* fileDialog() const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal && modal->objectName() == QLatin1String("attachmentPicker") ? modal : nullptr;
    }
    QQuickItem* shown(const QString& name) const
    {
        QQuickItem* item = findItem(window->contentItem(), name);
        return item && item->isVisible() ? item : nullptr;
    }
    void click(const QString& name)
    {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (item = shown(name)) != nullptr; })) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        QTest::qWait(30);
    }
    ModalRequest* request() const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal ? modal->property("request").value<ModalRequest*>() : nullptr;
    }
    QString openFolder() const
    {
        QObject* dialog = fileDialog();
        return dialog ? dialog->property("folder").toUrl().toLocalFile() : QStringLiteral("<no dialog>");
    }
    QString file(const QString& relative)
    {
        const QString path = home.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("notes");
        return path;
    }

    ScratchDir home;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;

private:
    QByteArray m_savedHome;
};

TEST_F(AttachmentPickerTest, OpensAtHomeThenWhereTheLastFilesWereAndPicksWithTheMouse)
{
    EXPECT_EQ(QtTranslations::installChinese(), (QStringList{QStringLiteral("qtbase_zh_CN"), QStringLiteral("qtdeclarative_zh_CN")}));
    DesktopAttachmentPicker picker;
    const QString notes = file(QStringLiteral("课程/第三周/笔记.txt"));
    const QString slides = file(QStringLiteral("课程/第三周/讲义.pdf"));
    file(QStringLiteral("课程/第三周/作业.docx"));

    QCoro::Task<QList<PickedFile>> first = picker.pickFiles();
    ASSERT_TRUE(QTest::qWaitFor([this] { return fileDialog() != nullptr; }));
    EXPECT_EQ(QDir(openFolder()), QDir(home.path()));
    QStringList texts;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        texts.clear();
        collectTexts(window->contentItem(), texts);
        return texts.contains(QStringLiteral("课程"));
    })) << texts.join(QLatin1Char('|')).toStdString();
    for (const QString& text : {QStringLiteral("添加附件"), QStringLiteral("上一级"), QStringLiteral("取消"), QStringLiteral("打开")}) {
        EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();
    }

    // The student opens the course's folder, marks the slides, then the notes, and opens both.
    click(QStringLiteral("pickerRow_课程"));
    click(QStringLiteral("pickerRow_第三周"));
    click(QStringLiteral("pickerRow_讲义.pdf"));
    click(QStringLiteral("pickerRow_作业.docx"));
    click(QStringLiteral("pickerRow_作业.docx"));  // and changes their mind
    click(QStringLiteral("pickerRow_笔记.txt"));
    click(QStringLiteral("pickerOpen"));
    const QList<PickedFile> picked = QCoro::waitFor(std::move(first));
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[0].path, QFileInfo(slides).absoluteFilePath());
    EXPECT_EQ(picked[1].name, QStringLiteral("笔记.txt"));
    EXPECT_EQ(picked[1].path, QFileInfo(notes).absoluteFilePath());

    // The next dialog opens there; a cancelled one changes nothing.
    QCoro::Task<QList<PickedFile>> second = picker.pickFiles();
    ASSERT_TRUE(QTest::qWaitFor([this] { return fileDialog() != nullptr; }));
    EXPECT_EQ(QDir(openFolder()), QDir(home.path() + QStringLiteral("/课程/第三周")));
    request()->complete();
    EXPECT_TRUE(QCoro::waitFor(std::move(second)).isEmpty());
    QTest::qWait(20);
    EXPECT_EQ(QDir(picker.startFolder()), QDir(home.path() + QStringLiteral("/课程/第三周")));

    // A folder that is gone leaves the home folder.
    QDir(home.path() + QStringLiteral("/课程")).removeRecursively();
    EXPECT_EQ(picker.startFolder(), QDir::homePath());
}

}  // namespace
